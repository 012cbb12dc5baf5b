#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Every file the tool writes goes through here: the bytes go to a temporary
// file beside the target, are flushed to disk, and the temporary is then
// moved into place in one step. A failure, or an interrupt that came before
// the move, leaves the old file as it was and no temporary behind.
// Without `overwrite` the move refuses an existing target (atomically: no
// check-then-write window).
// An existing target without `overwrite` is refused before anything is
// written, with `error` kAlreadyExists. After SIGINT or SIGTERM a write is
// given up, unless `evenIfInterrupted` (a record of the interrupted run).
bool WriteOutputFile(const std::string& path, const uint8_t* bytes, size_t size, bool overwrite, std::string& error,
                     bool evenIfInterrupted = false);
constexpr const char* kAlreadyExists = "already exists (use --force to overwrite)";

// A file whose bytes are in its temporary beside `path`, not yet in place.
struct StagedFile {
    std::string path;
    std::string temporary;
    bool overwrite = false;
};

// The first half of WriteOutputFile: the bytes go to a temporary beside
// `path` and are not yet synced where the file system can sync them all at
// once (elsewhere each is synced here). Found and refused as there.
bool StageOutputFile(const std::string& path, const uint8_t* bytes, size_t size, bool overwrite, StagedFile& staged,
                     std::string& error);
// The second half, for many files at once: their data reaches the disk,
// then each is moved into place, then their folders reach the disk. A file
// is in place and durable when its `errors` entry is empty; else its
// temporary is gone. One sync for all is what makes a batch as fast on a
// disk as on memory; no existing file is replaced by one not yet synced.
void CommitStaged(const std::vector<StagedFile>& files, std::vector<std::string>& errors);

// A temporary is named ".NAME.HOST-PID-RANDOM-COUNT.tmp". Removes those in
// `folder` that a process of this machine left when it was killed (its PID
// is gone); returns how many.
size_t RemoveStaleTemporaries(const std::string& folder);

// SIGINT and SIGTERM only raise a flag from here on: a batch stops taking
// new files and writes in flight finish or clean up.
void CatchInterrupts();
// The signal caught, or 0.
int InterruptSignal();
// The exit code for an interrupted run: 128 + the signal, as shells report it.
int InterruptExitCode();
