#include "tool/batch/BatchPlan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/TestFiles.h"
#include "tool/batch/BatchReport.h"

namespace {

// The documented split, worked by hand: 1 + (high 32 bits of the 64-bit
// FNV-1a hash) mod N. The hashes of "", "a" and "foobar" are the published
// FNV-1a test vectors; "\xff" shows that bytes count as unsigned.
TEST(BatchPlanTest, ShardsFollowTheDocumentedFormula) {
    const struct {
        std::string name;
        uint32_t high;  // of the 64-bit hash
        int shards;
        int shard;
    } cases[] = {
        {"", 0xcbf29ce4, 1, 1},                                      // cbf29ce484222325
        {"", 0xcbf29ce4, 3, 2},                                      // 3421674724 = 3 × 1140558241 + 1
        {"", 0xcbf29ce4, 7, 7},                                      // 3421674724 = 7 × 488810674 + 6
        {"a", 0xaf63dc4c, 3, 1},                                     // af63dc4c8601ec8c; 2942557260 = 3 × 980852420
        {"a", 0xaf63dc4c, 7, 7},                                     // 2942557260 = 7 × 420365322 + 6
        {"foobar", 0x85944171, 2, 2},                                // 85944171f73967e8; 2241085809 is odd
        {"foobar", 0x85944171, 10, 10}, {"\xff", 0xaf64724c, 7, 5},  // af64724c8602eb6e; 2942595660 = 7 × 420370808 + 4
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<int>(c.high % static_cast<uint32_t>(c.shards)) + 1, c.shard) << "the table itself";
        EXPECT_EQ(ShardOf(c.name, c.shards), c.shard) << "'" << c.name << "' of " << c.shards;
    }
}

// A report read back as a list gives the files that neither converted nor
// were skipped by their last line, under their names, with the bytes of
// names that are not UTF-8: every file is planned first, and one killed
// before its end has no later line.
TEST(BatchPlanTest, AReportReadsBackAsItsUnfinishedFiles) {
    const std::vector<Job> jobs = {
        {"in/a.bmp", "a.bmp", "out/a.tga", ""},
        {"in/s/b\xff.bmp", "s/b\xff.bmp", "out/s/b\xff.tga", ""},
        {"in/c.bmp", "c.bmp", "out/c.tga", ""},
        {"in/d.bmp", "d.bmp", "out/d.tga", ""},
        {"in/e \"q\".bmp", "e \"q\".bmp", "out/e \"q\".tga", ""},
    };
    std::vector<Outcome> outcomes(jobs.size());
    outcomes[0].result = JobResult::Converted;
    outcomes[1].result = JobResult::Failed;
    outcomes[1].cause = "unknown-format";
    outcomes[1].sentence = "not a file of any format this library reads";
    outcomes[2].result = JobResult::Skipped;
    outcomes[3].result = JobResult::Interrupted;
    std::string text;
    for (const Job& job : jobs) text += PlannedLine(job);
    for (size_t i : {2, 0, 3, 1}) text += ReportLine(jobs[i], outcomes[i]);  // as they finished
    const std::string path = testfiles::ScratchPath("report.jsonl");
    testfiles::WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
    std::vector<BatchInput> inputs;
    std::string error;
    ASSERT_TRUE(ReadFileList(path, inputs, error)) << error << "\n" << text;
    ASSERT_EQ(inputs.size(), 3u) << text;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const Job& job = jobs[i == 0 ? 1 : i + 2];
        EXPECT_EQ(inputs[i].path, job.in);
        EXPECT_EQ(inputs[i].name, job.name);
    }
}

}  // namespace
