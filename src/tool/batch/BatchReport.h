#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tool/batch/BatchPlan.h"

enum class JobResult { NotStarted, Converted, Skipped, Failed, Interrupted };

// "not started", "converted", "skipped", "failed", "interrupted".
const char* JobResultName(JobResult result);

// What became of one job.
struct Outcome {
    JobResult result = JobResult::NotStarted;
    std::string message;  // a failure as standard error shows it: "path: cause"
    std::string cause;    // a failure's cause alone
    std::string warning;  // converted, but "path: its data ends in row 23 of 43; ..."
    double seconds = 0;   // from its start to its end
    uintmax_t bytesIn = 0;
    uintmax_t bytesOut = 0;
};

// One JSON object a line for each job, in the batch's order, with the keys
// name, file, output, result, cause (null when nothing went wrong),
// warning (null, or what a converted file lacked) and seconds; a
// name or path that is not UTF-8 adds its bytes as name_bytes, file_bytes
// or output_bytes. --files-from reads it back.
std::string ReportText(const std::vector<Job>& jobs, const std::vector<Outcome>& outcomes);
