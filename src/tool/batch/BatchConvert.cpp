// The batch form of convert: many files on all cores.
#include "tool/batch/BatchConvert.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "tool/batch/BatchPlan.h"
#include "tool/batch/BatchReport.h"
#include "tool/files/ConvertFile.h"
#include "tool/files/OutputFile.h"
#include "tool/files/SaveOptions.h"
#include "tool/host/ReaderSet.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sched.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

bool IsTerminal(std::FILE* stream) {
#if defined(_WIN32)
    (void)stream;
    // The answer is false here, so BatchConvert does not start the progress bar on Windows.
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
    // Keeps up to 256 MiB of free memory at the top of the heap; with a low threshold, free would
    // return it to the kernel and the next file would fault it in again.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

void DrawProgress(size_t done, size_t total, double seconds) {
    constexpr int kWidth = 40;
    // Multiplying before dividing keeps the fraction: 3 of 8 gives 120 / 8 = 15 marks. An empty
    // total draws a full bar instead of dividing by zero.
    const int filled = total == 0 ? kWidth : static_cast<int>(kWidth * done / total);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(kWidth, '.');
    // The carriage return redraws the same line; the newline comes only when the bar's thread
    // ends.
    std::fprintf(stderr, "\r[%s] %zu/%zu  %.1f s", bar.c_str(), done, total, seconds);
    std::fflush(stderr);
}

double MiB(uintmax_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// "120 files/s", "2.5 files/s", or "3.2 s a file" below one a second.
std::string RateText(size_t files, double seconds) {
    char text[64];
    // 5 files in 2 s give "2.5 files/s"; 5 files in 16 s give a rate of 0.31 and so "3.2 s a
    // file". That last form divides by `files`, so the count must not be zero once time has
    // passed.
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
    // The thread works on this object through `this`, so Stop must run before the object goes:
    // destroying a std::thread that is still joinable ends the program.
    void Start() {
        thread_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            // wait_for gives up the mutex while it waits and returns the value of stopped_: false
            // after 100 ms leads to a redraw, true ends the loop at once.
            while (!finished_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopped_; })) {
                DrawProgress(done_.load(), total_, SecondsSince(start_));
            }
            // One last drawing shows the final count, which may have changed since the last tick.
            DrawProgress(done_.load(), total_, SecondsSince(start_));
            std::fputs("\n", stderr);
        });
    }
    void Stop() {
        // Without a call to Start there is no thread, and Stop does nothing.
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        finished_.notify_one();
        thread_.join();
    }

private:
    // A reference to the caller's counter, which must outlive the thread.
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
        // A refused job goes to `pending` even when its output exists, so that RunJob records the
        // refusal as a failure instead of a skip.
        if (batch.skipExisting && jobs[i].refusal.empty() && fs::exists(jobs[i].out, ec)) {
            outcomes[i].result = JobResult::Skipped;
            continue;
        }
        pending.push_back(i);
        fs::create_directories(fs::path(jobs[i].out).parent_path(), ec);
        // A folder that is there already is no error: create_directories then clears `ec`.
        if (ec) {
            std::fprintf(stderr, "imagereader: %s: cannot create the folder: %s\n",
                         fs::path(jobs[i].out).parent_path().string().c_str(), ec.message().c_str());
            return false;
        }
    }
    return true;
}

// The temporaries that killed runs of this machine left in the folders
// the batch writes to.
size_t ClearStaleTemporaries(const std::vector<Job>& jobs) {
    // A set, so that a folder shared by many jobs is searched once. An output without a folder
    // part gives an empty name, which stands for the current folder below.
    std::set<std::string> folders;
    for (const Job& job : jobs) folders.insert(std::filesystem::path(job.out).parent_path().string());
    size_t removed = 0;
    for (const std::string& folder : folders) removed += RemoveStaleTemporaries(folder.empty() ? "." : folder);
    return removed;
}

// Zero or less asks for one thread per usable CPU. The count is held to the number of jobs but is
// at least 1: 8 CPUs and 3 jobs give 3 threads, and no jobs give 1.
int ThreadCount(int asked, size_t jobs) {
    const size_t threads = static_cast<size_t>(asked > 0 ? asked : UsableCpus());
    return static_cast<int>(std::min(threads, std::max<size_t>(jobs, 1)));
}

JobResult ResultOf(ConvertResult result, bool skipExisting) {
    switch (result) {
        case ConvertResult::Converted: return JobResult::Converted;
        case ConvertResult::OutputExists:
            // It appeared after the batch looked: another run wrote it.
            return skipExisting ? JobResult::Skipped : JobResult::Failed;
        case ConvertResult::Interrupted: return JobResult::Interrupted;
        default: return JobResult::Failed;
    }
}

// `cause` is a short fixed word that code can compare, `sentence` is the text for people, and
// `message` puts the file concerned in front of it.
void SetFailure(Outcome& outcome, const std::string& subject, const std::string& cause, const std::string& sentence) {
    outcome.cause = cause;
    outcome.sentence = sentence;
    outcome.message = subject + ": " + sentence;
}

// A job converted as far as its temporary.
struct Finished {
    // The position in the full job list, not in `pending`; Commit uses it to find both the job and
    // its outcome.
    size_t index = 0;
    Outcome outcome;
    StagedFile staged;  // `path` empty when nothing waits
    // Set when RunJob begins. Commit measures the job's seconds from here, so they include the
    // wait for its group and the move into place.
    Clock::time_point start;
};

// Runs on a worker thread with that worker's own readers. A refused job fails here without being
// converted, so that its refusal reaches the report and the summary on the same path as other
// failures.
Finished RunJob(const Tool& tool, ReaderSet& readers, const Batch& batch, const Target& target, const Job& job) {
    Finished finished;
    finished.start = Clock::now();
    Outcome& outcome = finished.outcome;
    if (!job.refusal.empty()) {
        outcome.result = JobResult::Failed;
        SetFailure(outcome, job.in, "output-clash", job.refusal);
        return finished;
    }
    ConvertRules rules;
    rules.force = batch.force;
    rules.strict = batch.strict;
    rules.maxPixels = batch.maxPixels;
    // Asks for the output as a staged file, which the Committer moves into place together with its
    // group.
    rules.stage = true;
    const Conversion conversion = ConvertFile(tool.catalogue, readers, job.in, job.out, target, rules);
    outcome.result = ResultOf(conversion.result, batch.skipExisting);
    outcome.warning = conversion.warning;
    if (outcome.result == JobResult::Failed || outcome.result == JobResult::Interrupted)
        SetFailure(outcome, conversion.subject, conversion.causeName, conversion.cause);
    // For other results the staged path stays empty, which tells Commit that there is nothing to
    // move.
    if (outcome.result == JobResult::Converted) finished.staged = conversion.staged;
    std::error_code sizeError;
    outcome.bytesIn = std::filesystem::file_size(job.in, sizeError);
    return finished;
}

// Finished jobs on their way to the report. On a thread of its own it
// takes all that wait, moves their outputs into place with one sync for
// the group (CommitStaged), and only then reports them: a line in the
// report means a file on the disk. The next group gathers meanwhile.
class Committer {
public:
    Committer(const Batch& batch, const std::vector<Job>& jobs, std::vector<Outcome>& outcomes, ReportFile& report,
              std::atomic<size_t>& done)
        : batch_(batch), jobs_(jobs), outcomes_(outcomes), report_(report), done_(done) {
        // Started in the body, when the mutex, the queue and the flag that Run uses are all
        // constructed.
        thread_ = std::thread([this] { Run(); });
    }
    ~Committer() { Stop(); }
    // Called by several workers at once. It must not be called after Stop, because no thread would
    // then take the job from the queue.
    void Add(Finished finished) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            waiting_.push_back(std::move(finished));
        }
        wake_.notify_one();
    }
    // Commits what waits, then ends the thread.
    void Stop() {
        // RunJobs calls Stop and the destructor calls it again; the second call finds the thread
        // joined and returns.
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            // Waking with an empty queue means that stopping_ is set. Testing the queue and not
            // the flag makes the thread commit what was added before Stop.
            if (waiting_.empty()) return;
            std::vector<Finished> group;
            // Swapping takes the whole queue in one step. The lock is then dropped for the slow
            // commit, so that workers can go on adding jobs.
            group.swap(waiting_);
            lock.unlock();
            Commit(group);
            lock.lock();
        }
    }

    void Commit(std::vector<Finished>& group) {
        std::vector<StagedFile> files;
        // staged[k] is the place in `group` of files[k]. If the first and third of three jobs have
        // outputs, it holds 0 and 2, and errors[1] belongs to group[2].
        std::vector<size_t> staged;  // in group
        for (size_t i = 0; i < group.size(); ++i) {
            if (group[i].staged.path.empty()) continue;
            files.push_back(group[i].staged);
            staged.push_back(i);
        }
        std::vector<std::string> errors;
        // The loop below reads errors[k] for each file, so there must be one entry per file in the
        // same order, empty on success.
        CommitStaged(files, errors);
        for (size_t k = 0; k < staged.size(); ++k) {
            Outcome& outcome = group[staged[k]].outcome;
            std::error_code sizeError;
            if (errors[k].empty()) {
                outcome.bytesOut = std::filesystem::file_size(files[k].path, sizeError);
            } else if (errors[k] == kAlreadyExists) {
                // It appeared after the batch looked: another run wrote it.
                outcome.result = batch_.skipExisting ? JobResult::Skipped : JobResult::Failed;
                // PrintSummary counts failures by the word "exists" to print its hint, so the two
                // must stay the same.
                if (!batch_.skipExisting) SetFailure(outcome, files[k].path, "exists", errors[k]);
            } else {
                outcome.result = JobResult::Failed;
                SetFailure(outcome, files[k].path, "write-failed", errors[k]);
            }
        }
        std::string lines;
        for (Finished& finished : group) {
            finished.outcome.seconds = SecondsSince(finished.start);
            // The line is built first, because the next statement moves the outcome's strings
            // away.
            lines += ReportLine(jobs_[finished.index], finished.outcome);
            // Written without a lock: while the workers run, only this thread touches the
            // outcomes, and BatchConvert reads them after the thread is joined.
            outcomes_[finished.index] = std::move(finished.outcome);
        }
        if (report_.IsOpen()) report_.Append(lines);
        // Counts failures and interrupted jobs as well as conversions, so the bar moves on by a
        // whole group at a time.
        done_ += group.size();
    }

    const Batch& batch_;
    const std::vector<Job>& jobs_;
    std::vector<Outcome>& outcomes_;
    ReportFile& report_;
    std::atomic<size_t>& done_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Finished> waiting_;
    bool stopping_ = false;
    std::thread thread_;
};

// Runs the pending jobs on `threads` threads, one reader per format and
// thread, until they are done or an interrupt comes.
void RunJobs(const Tool& tool, const Batch& batch, const Target& target, const std::vector<Job>& jobs,
             const std::vector<size_t>& pending, int threads, Committer& committer) {
    std::atomic<size_t> next{0};
    auto work = [&] {
        ReaderSet readers(tool.plugin);
        // The atomic increment gives each position to one thread only. An interrupt is checked
        // before each job, and jobs not yet taken keep the outcomes they began with.
        for (size_t p = next++; p < pending.size() && InterruptSignal() == 0; p = next++) {
            Finished finished = RunJob(tool, readers, batch, target, jobs[pending[p]]);
            finished.index = pending[p];
            committer.Add(std::move(finished));
        }
    };
    std::vector<std::thread> workers;
    // Starts at 1 because the calling thread works too: 4 threads mean 3 new ones.
    for (int t = 1; t < threads; ++t) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();
    // Comes after the workers are joined, so nothing can be added any more. On return the last
    // group is committed and the outcomes are final.
    committer.Stop();
}

// What a run did, summed over its outcomes.
struct Totals {
    // The enumerator's value is the index, so each JobResult must lie between 0 and 4.
    size_t counts[5] = {};  // by JobResult
    uintmax_t bytesIn = 0, bytesOut = 0;

    size_t Of(JobResult result) const { return counts[static_cast<int>(result)]; }
};

Totals Sum(const std::vector<Outcome>& outcomes) {
    Totals totals;
    for (const Outcome& outcome : outcomes) {
        ++totals.counts[static_cast<int>(outcome.result)];
        totals.bytesIn += outcome.bytesIn;
        totals.bytesOut += outcome.bytesOut;
    }
    return totals;
}

// What a run found before and around its conversions.
struct RunNotes {
    size_t planned = 0;       // jobs of every shard
    size_t insideOutput = 0;  // inputs left alone
    size_t staleRemoved = 0;  // temporaries of killed runs
    double seconds = 0;
    int threads = 1;
};

void PrintInterruption(const Totals& totals) {
    // Prints nothing for a run that no signal cut short.
    if (InterruptSignal() == 0) return;
    std::printf("interrupted by %s: %zu file%s cut short, %zu not started\n",
                InterruptSignal() == SIGINT ? "SIGINT" : "SIGTERM", totals.Of(JobResult::Interrupted),
                totals.Of(JobResult::Interrupted) == 1 ? "" : "s", totals.Of(JobResult::NotStarted));
}

// The failures on standard error, the summary on standard output; returns
// the exit code.
int PrintSummary(const Batch& batch, const Target& target, const std::vector<Outcome>& outcomes,
                 const RunNotes& notes) {
    const Totals totals = Sum(outcomes);
    for (const Outcome& outcome : outcomes) {
        // A warning is printed whatever the result, so a converted file can have one too.
        if (!outcome.warning.empty()) std::fprintf(stderr, "imagereader: %s\n", outcome.warning.c_str());
        if (outcome.result == JobResult::Failed) std::fprintf(stderr, "imagereader: %s\n", outcome.message.c_str());
    }
    PrintInterruption(totals);
    size_t existing = 0;
    for (const Outcome& outcome : outcomes)
        existing += outcome.result == JobResult::Failed && outcome.cause == "exists";
    if (existing > 0)
        std::fprintf(
            stderr, "imagereader: %s: --skip-existing leaves %s as %s, --force replaces %s\n",
            existing == 1 ? "1 output exists already" : (std::to_string(existing) + " outputs exist already").c_str(),
            existing == 1 ? "it" : "them", existing == 1 ? "it is" : "they are", existing == 1 ? "it" : "them");
    if (batch.shards > 0)
        std::printf("shard %d/%d: %zu of %zu files\n", batch.shard, batch.shards, outcomes.size(), notes.planned);
    if (notes.insideOutput > 0)
        std::printf("left %zu file%s inside the output folder alone\n", notes.insideOutput,
                    notes.insideOutput == 1 ? "" : "s");
    if (notes.staleRemoved > 0)
        std::printf("removed %zu temporar%s of runs that were killed\n", notes.staleRemoved,
                    notes.staleRemoved == 1 ? "y" : "ies");
    const size_t converted = totals.Of(JobResult::Converted), failed = totals.Of(JobResult::Failed);
    std::printf("converted %zu of %zu files to %s", converted, outcomes.size(), target.name.c_str());
    // A speed only for work done: a rerun that skips or refuses every file has none.
    if (converted > 0) {
        // Failed and interrupted jobs count as work; skipped and unstarted ones do not. Of 10
        // outcomes, 3 skipped and 1 not started leave 6. At least one file was converted here, so
        // RateText does not get a zero count.
        const size_t worked = outcomes.size() - totals.Of(JobResult::NotStarted) - totals.Of(JobResult::Skipped);
        std::printf(" in %.3f s with %d thread%s (%s, %.1f MiB read, %.1f MiB written)", notes.seconds, notes.threads,
                    notes.threads == 1 ? "" : "s", RateText(worked, notes.seconds).c_str(), MiB(totals.bytesIn),
                    MiB(totals.bytesOut));
    }
    std::printf("\n");
    if (totals.Of(JobResult::Skipped) > 0)
        std::printf("skipped %zu whose output exists\n", totals.Of(JobResult::Skipped));
    if (failed > 0) std::printf("failed %zu (causes above, on standard error)\n", failed);
    // An interrupt decides the exit code even when some files failed.
    if (InterruptSignal() != 0) return InterruptExitCode();
    return failed == 0 ? kExitOk : kExitFailure;
}

// Each job as NAME, OUTPUT, SHARD and what a run would do, tab-separated.
int PrintDryRun(const Batch& batch, const Plan& plan) {
    bool refused = false;
    for (const Job& job : plan.jobs) {
        std::error_code ec;
        const bool exists = std::filesystem::exists(job.out, ec);
        // The order of the tests matters: a refusal wins over everything, and --force wins over
        // --skip-existing. An existing output with neither option gives "exists", which makes the
        // exit code a failure, as a refusal does.
        const char* action = !job.refusal.empty()     ? "refused"
                             : !exists || batch.force ? "convert"
                             : batch.skipExisting     ? "skip"
                                                      : "exists";
        refused = refused || !job.refusal.empty() || std::string(action) == "exists";
        // A run without shards is listed as a single one.
        const int shards = batch.shards > 0 ? batch.shards : 1;
        std::printf("%s\t%s\t%d/%d\t%s\n", job.name.c_str(), job.out.c_str(), ShardOf(job.name, shards), shards,
                    action);
        if (!job.refusal.empty()) std::fprintf(stderr, "imagereader: %s: %s\n", job.in.c_str(), job.refusal.c_str());
    }
    if (plan.insideOutput > 0)
        std::fprintf(stderr, "imagereader: left %zu files inside the output folder alone\n", plan.insideOutput);
    return refused ? kExitFailure : kExitOk;
}

// Every job as planned, then those already skipped as such.
bool StartReport(const Batch& batch, const std::vector<Job>& jobs, const std::vector<Outcome>& outcomes,
                 ReportFile& report) {
    // Without --report the file stays closed, and Commit tests IsOpen before it appends.
    if (batch.report.empty()) return true;
    std::string error;
    if (!report.Open(batch.report, error)) {
        std::fprintf(stderr, "imagereader: --report %s: %s\n", batch.report.c_str(), error.c_str());
        return false;
    }
    std::string lines;
    for (const Job& job : jobs) lines += PlannedLine(job);
    for (size_t i = 0; i < jobs.size(); ++i) {
        // Skipped jobs are not in `pending` and so do not reach the Committer; their result lines
        // have to be written here.
        if (outcomes[i].result == JobResult::Skipped) lines += ReportLine(jobs[i], outcomes[i]);
    }
    return report.Append(lines);
}

}  // namespace

// Counts the CPUs this process may run on, which can be fewer than the machine has, for instance
// under taskset. If the system call gives no answer, hardware_concurrency is used, and its
// possible 0 is raised to 1.
int UsableCpus() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#elif defined(_WIN32)
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        int count = 0;
        // Each step clears the lowest set bit, so the loop runs once per CPU: binary 1011 becomes
        // 1010, then 1000, then 0, and gives 3.
        for (; process != 0; process &= process - 1) ++count;
        return count;
    }
#endif
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Usage errors and a dry run return before folders are made or the report is opened. Then come the
// folders, the report, the conversions and the summary, in that order, since each step uses what
// the one before it left.
int BatchConvert(const Tool& tool, const Batch& batch, const std::vector<BatchInput>& inputs) {
    Target target;
    Plan plan;
    std::string error;
    {
        // These readers serve only to resolve the target and are gone at the end of the block;
        // each worker makes its own set later.
        ReaderSet readers(tool.plugin);
        if (!ResolveTarget(tool.catalogue, readers, batch.to, batch.depth, batch.rle, target, error))
            return UsageError("convert", error);
    }
    target.pngToSrgb = batch.srgb;
    target.storedAlpha = batch.storedAlpha;
    if (!PlanJobs(tool.catalogue, inputs, {batch.base, batch.dir, target.extension}, plan, error))
        return UsageError("convert", error);
    RunNotes notes;
    // Taken before KeepShard drops the jobs of other shards, so that the summary can print both
    // numbers.
    notes.planned = plan.jobs.size();
    notes.insideOutput = plan.insideOutput;
    if (batch.shards > 0) KeepShard(batch.shard, batch.shards, plan.jobs);
    if (batch.dryRun) return PrintDryRun(batch, plan);
    // Runs parallel to plan.jobs, one outcome per job. Neither may change size from here on,
    // because the Committer keeps references to both and indexes them alike.
    std::vector<Outcome> outcomes(plan.jobs.size());
    std::vector<size_t> pending;
    if (!PrepareOutputs(batch, plan.jobs, outcomes, pending)) return kExitFailure;
    // Placed after the folders are made and before a worker stages its first output.
    notes.staleRemoved = ClearStaleTemporaries(plan.jobs);
    // Based on the pending jobs, so a rerun that skips nearly all files does not start idle
    // threads.
    notes.threads = ThreadCount(batch.threads, pending.size());

    ReportFile report;
    if (!StartReport(batch, plan.jobs, outcomes, report)) return kExitFailure;

    ReuseMemoryAcrossFiles();
    // From here an interrupt stops the handing out of jobs, while finished ones are still
    // committed and the summary is still printed.
    CatchInterrupts();
    const Clock::time_point start = Clock::now();
    std::atomic<size_t> done{0};
    // The total is the pending jobs, since skipped ones do not add to `done`.
    ProgressBar progress(done, pending.size(), start);
    if (!batch.quiet && IsTerminal(stderr)) progress.Start();
    {
        // The block ends the Committer, and with it its thread, before the time is taken and the
        // outcomes are read.
        Committer committer(batch, plan.jobs, outcomes, report, done);
        RunJobs(tool, batch, target, plan.jobs, pending, notes.threads, committer);
    }
    notes.seconds = SecondsSince(start);
    // Ends the bar's line before the summary prints, so that the two do not mix on a terminal.
    progress.Stop();
    if (report.Failed()) std::fprintf(stderr, "imagereader: --report %s: a write failed\n", batch.report.c_str());
    const int code = PrintSummary(batch, target, outcomes, notes);
    // A failed report turns success into failure but leaves another code, such as that of an
    // interrupt, as it is.
    return !report.Failed() || code != kExitOk ? code : kExitFailure;
}
