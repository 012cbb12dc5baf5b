#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tool/batch/BatchPlan.h"

enum class JobResult { NotStarted, Converted, Skipped, Failed, Interrupted };

// "not started", "converted", "skipped", "failed", "interrupted".
const char* JobResultName(JobResult result);

// What became of one job.
struct Outcome {
    JobResult result = JobResult::NotStarted;
    std::string message;   // a failure as standard error shows it: "path: sentence"
    std::string cause;     // a failure's short name: "too-short", "exists", "too-many-pixels" ...
    std::string sentence;  // a failure's cause in words, without the path
    std::string warning;   // converted, but "path: its data ends after 23 of 43 rows; ..."
    double seconds = 0;    // from its start to its end
    uintmax_t bytesIn = 0;
    uintmax_t bytesOut = 0;
};

// A report's line for a job that finished: the keys name, file, output,
// result, cause (a short name; null when nothing went wrong), message (the
// cause in words, or null), warning (null, or what a converted file lacked)
// and seconds; a name or path that is not UTF-8 adds its bytes as
// name_bytes, file_bytes or output_bytes. --files-from reads it back.
std::string ReportLine(const Job& job, const Outcome& outcome);
// The line a batch writes for each job before it starts: result "planned",
// seconds null, so that a run killed outright leaves every file it did not
// finish in its report.
std::string PlannedLine(const Job& job);

// A report written as the batch goes: each Append reaches the file before
// it returns, so a run killed outright loses no line it wrote.
class ReportFile {
public:
    ReportFile() = default;
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;
    ~ReportFile();
    // Replaces `path`; false with `error` when it cannot be written.
    bool Open(const std::string& path, std::string& error);
    bool IsOpen() const { return file_ != nullptr; }
    // False once a write has failed.
    bool Append(const std::string& lines);
    bool Failed() const { return failed_; }

private:
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};
