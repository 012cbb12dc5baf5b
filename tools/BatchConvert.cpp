// The batch form of convert: many files on all cores.
#include "tools/BatchConvert.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "tools/BatchPlan.h"
#include "tools/ConvertFile.h"
#include "tools/OutputFile.h"
#include "tools/SaveOptions.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

bool IsTerminal(std::FILE* stream) {
#if defined(_WIN32)
    (void)stream;
    return false;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

// Each file of a batch takes a few image-sized buffers (the file, the
// pixels, the encoded output). glibc serves buffers that large with fresh
// mappings, faulted in page by page and unmapped again at free; kept in the
// heap, they serve the next file without the kernel. 32 MiB is the largest
// threshold glibc takes on 64-bit systems (32-bit ones refuse it and keep
// their defaults).
void ReuseMemoryAcrossFiles() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

void DrawProgress(size_t done, size_t total, double seconds) {
    constexpr int kWidth = 40;
    const int filled = total == 0 ? kWidth : static_cast<int>(kWidth * done / total);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(kWidth, '.');
    std::fprintf(stderr, "\r[%s] %zu/%zu  %.1f s", bar.c_str(), done, total, seconds);
    std::fflush(stderr);
}

double MiB(uintmax_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// "120 files/s", "2.5 files/s", or "3.2 s a file" below one a second.
std::string RateText(size_t files, double seconds) {
    char text[64];
    const double rate = seconds > 0 ? static_cast<double>(files) / seconds : 0.0;
    if (rate >= 10 || seconds <= 0) {
        std::snprintf(text, sizeof(text), "%.0f files/s", rate);
    } else if (rate >= 1) {
        std::snprintf(text, sizeof(text), "%.1f files/s", rate);
    } else {
        std::snprintf(text, sizeof(text), "%.1f s a file", seconds / static_cast<double>(files));
    }
    return text;
}

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Redraws the bar every 100 ms on a thread of its own until stopped.
class ProgressBar {
public:
    ProgressBar(const std::atomic<size_t>& done, size_t total, Clock::time_point start)
        : done_(done), total_(total), start_(start) {}
    void Start() {
        thread_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            while (!finished_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopped_; })) {
                DrawProgress(done_.load(), total_, SecondsSince(start_));
            }
            DrawProgress(done_.load(), total_, SecondsSince(start_));
            std::fputs("\n", stderr);
        });
    }
    void Stop() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        finished_.notify_one();
        thread_.join();
    }

private:
    const std::atomic<size_t>& done_;
    size_t total_;
    Clock::time_point start_;
    std::mutex mutex_;
    std::condition_variable finished_;
    bool stopped_ = false;
    std::thread thread_;
};

// The jobs to run, with their folders made; a job whose output exists
// under --skip-existing is skipped. False when a folder cannot be made.
bool PrepareOutputs(const Batch& batch, const std::vector<Job>& jobs, std::vector<Outcome>& outcomes,
                    std::vector<size_t>& pending) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (batch.skipExisting && outcomes[i].error.empty() && fs::exists(jobs[i].out, ec)) {
            outcomes[i].skipped = true;
            continue;
        }
        pending.push_back(i);
        fs::create_directories(fs::path(jobs[i].out).parent_path(), ec);
        if (ec) {
            std::fprintf(stderr, "imagereader: %s: cannot create the folder: %s\n",
                         fs::path(jobs[i].out).parent_path().string().c_str(), ec.message().c_str());
            return false;
        }
    }
    return true;
}

int ThreadCount(int asked, size_t jobs) {
    size_t threads = asked > 0 ? static_cast<size_t>(asked) : std::max(1u, std::thread::hardware_concurrency());
    return static_cast<int>(std::min(threads, std::max<size_t>(jobs, 1)));
}

// Runs the pending jobs on `threads` threads, one reader per format and
// thread, until they are done or an interrupt comes.
void RunJobs(const Tool& tool, const Batch& batch, const Target& target, const std::vector<Job>& jobs,
             const std::vector<size_t>& pending, int threads, std::vector<Outcome>& outcomes,
             std::atomic<size_t>& done) {
    namespace fs = std::filesystem;
    std::atomic<size_t> next{0};
    auto work = [&] {
        ReaderSet readers(tool.plugin);
        for (size_t p = next++; p < pending.size() && InterruptSignal() == 0; p = next++) {
            const size_t i = pending[p];
            Outcome& outcome = outcomes[i];
            outcome.started = true;
            if (outcome.error.empty()) {
                std::string detail;
                outcome.ok = ConvertFile(tool.catalogue, readers, jobs[i].in, jobs[i].out, target, batch.force,
                                         batch.strict, detail, outcome.warning, outcome.error);
                std::error_code sizeError;
                outcome.bytesIn = fs::file_size(jobs[i].in, sizeError);
                if (outcome.ok) outcome.bytesOut = fs::file_size(jobs[i].out, sizeError);
            }
            ++done;
        }
    };
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();
}

// What a run did, summed over its outcomes.
struct Totals {
    size_t converted = 0, started = 0, skipped = 0;
    uintmax_t bytesIn = 0, bytesOut = 0;
};

Totals Sum(const std::vector<Outcome>& outcomes) {
    Totals totals;
    for (const Outcome& outcome : outcomes) {
        totals.converted += outcome.ok ? 1 : 0;
        totals.started += outcome.started ? 1 : 0;
        totals.skipped += outcome.skipped ? 1 : 0;
        totals.bytesIn += outcome.bytesIn;
        totals.bytesOut += outcome.bytesOut;
    }
    return totals;
}

// The failures on standard error, the summary on standard output; returns
// the exit code.
int PrintSummary(const Batch& batch, const Target& target, const std::vector<Outcome>& outcomes, size_t planned,
                 size_t pending, double seconds, int threads) {
    const Totals totals = Sum(outcomes);
    const size_t failed = totals.started - totals.converted;
    for (const Outcome& outcome : outcomes) {
        if (!outcome.warning.empty()) std::fprintf(stderr, "imagereader: %s\n", outcome.warning.c_str());
        if (outcome.started && !outcome.ok) std::fprintf(stderr, "imagereader: %s\n", outcome.error.c_str());
    }
    if (InterruptSignal() != 0) {
        std::printf("interrupted by %s: %zu files not started\n", InterruptSignal() == SIGINT ? "SIGINT" : "SIGTERM",
                    pending - totals.started);
    }
    if (batch.shards > 0)
        std::printf("shard %d/%d: %zu of %zu files\n", batch.shard, batch.shards, outcomes.size(), planned);
    std::printf("converted %zu of %zu files to %s", totals.converted, outcomes.size(), target.name.c_str());
    // A speed only for work done: a rerun that skips or refuses every file has none.
    if (totals.converted > 0) {
        std::printf(" in %.3f s with %d thread%s (%s, %.1f MiB read, %.1f MiB written)", seconds, threads,
                    threads == 1 ? "" : "s", RateText(totals.started, seconds).c_str(), MiB(totals.bytesIn),
                    MiB(totals.bytesOut));
    }
    std::printf("\n");
    if (totals.skipped > 0) std::printf("skipped %zu whose output exists\n", totals.skipped);
    if (failed > 0) std::printf("failed %zu (causes above, on standard error)\n", failed);
    if (InterruptSignal() != 0) return InterruptExitCode();
    return failed == 0 ? kExitOk : kExitFailure;
}

}  // namespace

int BatchConvert(const Tool& tool, const Batch& batch, const std::vector<std::string>& inputs) {
    Target target;
    std::string error;
    {
        ReaderSet readers(tool.plugin);
        if (!ResolveTarget(tool.catalogue, readers, batch.to, batch.depth, batch.rle, target, error))
            return UsageError("convert", error);
    }
    std::vector<Outcome> outcomes;
    std::vector<Job> jobs = PlanJobs(tool.catalogue, inputs, batch.dir, target.extension, outcomes);
    const size_t planned = jobs.size();
    if (batch.shards > 0) KeepShard(batch.shard, batch.shards, jobs, outcomes);
    std::vector<size_t> pending;
    if (!PrepareOutputs(batch, jobs, outcomes, pending)) return kExitFailure;
    const int threads = ThreadCount(batch.threads, pending.size());

    ReuseMemoryAcrossFiles();
    CatchInterrupts();
    const Clock::time_point start = Clock::now();
    std::atomic<size_t> done{0};
    ProgressBar progress(done, pending.size(), start);
    if (!batch.quiet && IsTerminal(stderr)) progress.Start();
    RunJobs(tool, batch, target, jobs, pending, threads, outcomes, done);
    const double seconds = SecondsSince(start);
    progress.Stop();
    return PrintSummary(batch, target, outcomes, planned, pending.size(), seconds, threads);
}
