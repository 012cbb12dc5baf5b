/*
 * Builds a batch's report, one flat JSON object a line, and writes it to disk. Planned and
 * finished files share one layout, so ReadFileList can parse both and let a file's last line
 * decide. Append writes nothing until Open has succeeded.
 */
#include "tool/batch/BatchReport.h"

#include <cerrno>
#include <cstring>

#include "tool/stored/Json.h"

// ReadFileList compares these words: "converted" and "skipped" mark a file done, any other result
// brings it back as an input.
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

namespace {

std::string OrNull(const std::string& text) { return text.empty() ? "null" : JsonString(text); }

// `rest` goes in verbatim, so it must be finished JSON members without the closing brace.
std::string Line(const Job& job, const char* result, const std::string& rest) {
    return "{" + JsonNameField("name", job.name) + ", " + JsonNameField("file", job.in) + ", " +
           JsonNameField("output", job.out) + ", \"result\": \"" + result + "\", " + rest + "}\n";
}

}  // namespace

std::string ReportLine(const Job& job, const Outcome& outcome) {
    char seconds[32];
    std::snprintf(seconds, sizeof(seconds), "%.3f", outcome.seconds);
    return Line(job, JobResultName(outcome.result),
                "\"cause\": " + OrNull(outcome.cause) + ", \"message\": " + OrNull(outcome.sentence) +
                    ", \"warning\": " + OrNull(outcome.warning) + ", \"seconds\": " + seconds);
}

std::string PlannedLine(const Job& job) {
    return Line(job, "planned", "\"cause\": null, \"message\": null, \"warning\": null, \"seconds\": null");
}

ReportFile::~ReportFile() {
    if (file_ != nullptr) std::fclose(file_);
}

bool ReportFile::Open(const std::string& path, std::string& error) {
    // "wb" empties an existing report and keeps "\n" one byte on Windows.
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) error = std::string("cannot be written: ") + std::strerror(errno);
    return file_ != nullptr;
}

bool ReportFile::Append(const std::string& lines) {
    // A failure is final: a short write may leave half a line, which later lines would run on
    // from.
    if (file_ == nullptr || failed_) return false;
    // fflush hands the lines to the system: a SIGKILL after it loses none.
    failed_ = std::fwrite(lines.data(), 1, lines.size(), file_) != lines.size() || std::fflush(file_) != 0;
    return !failed_;
}
