#include "tool/batch/BatchReport.h"

#include <cstdio>

#include "tool/stored/Json.h"

const char* JobResultName(JobResult result) {
    switch (result) {
        case JobResult::Converted: return "converted";
        case JobResult::Skipped: return "skipped";
        case JobResult::Failed: return "failed";
        case JobResult::Interrupted: return "interrupted";
        case JobResult::NotStarted: break;
    }
    return "not started";
}

std::string ReportText(const std::vector<Job>& jobs, const std::vector<Outcome>& outcomes) {
    std::string text;
    for (size_t i = 0; i < jobs.size() && i < outcomes.size(); ++i) {
        const Outcome& outcome = outcomes[i];
        char seconds[32];
        std::snprintf(seconds, sizeof(seconds), "%.3f", outcome.seconds);
        text += "{" + JsonNameField("name", jobs[i].name) + ", " + JsonNameField("file", jobs[i].in) + ", " +
                JsonNameField("output", jobs[i].out) + ", \"result\": \"" + JobResultName(outcome.result) +
                "\", \"cause\": " + (outcome.cause.empty() ? "null" : JsonString(outcome.cause)) +
                ", \"warning\": " + (outcome.warning.empty() ? "null" : JsonString(outcome.warning)) +
                ", \"seconds\": " + seconds + "}\n";
    }
    return text;
}
