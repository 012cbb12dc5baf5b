#include "tool/files/OutputFile.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// Written by the handler and read by every worker thread: a volatile
// sig_atomic_t serves one thread only, a lock-free atomic serves both.
std::atomic<int> gSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void OnInterrupt(int signal) {
    const int savedErrno = errno;  // the handler may run between a failed call and its errno check
    gSignal = signal;
    errno = savedErrno;
}

#if defined(_WIN32)
int OpenExclusive(const std::string& path) {
    return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}
int WriteSome(int fd, const uint8_t* bytes, size_t size) {
    return _write(fd, bytes, static_cast<unsigned>(size < 0x40000000u ? size : 0x40000000u));
}
int Flush(int fd) { return _commit(fd); }
int Close(int fd) { return _close(fd); }
#else
int OpenExclusive(const std::string& path) { return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); }
ssize_t WriteSome(int fd, const uint8_t* bytes, size_t size) { return write(fd, bytes, size); }
int Flush(int fd) { return fsync(fd); }
int Close(int fd) { return close(fd); }
#endif

std::string Cause(int code) { return std::strerror(code); }

#if defined(_WIN32)
int ProcessId() { return static_cast<int>(GetCurrentProcessId()); }
#else
int ProcessId() { return static_cast<int>(getpid()); }
#endif

// This machine's name as temporaries carry it: letters, digits and '.'
// only, so that the name still parses.
const std::string& HostName() {
    static const std::string name = [] {
        char raw[256] = {};
#if defined(_WIN32)
        DWORD size = sizeof(raw);
        if (!GetComputerNameA(raw, &size)) raw[0] = 0;
#else
        if (gethostname(raw, sizeof(raw) - 1) != 0) raw[0] = 0;
#endif
        std::string out;
        for (const char* c = raw; *c != 0; ++c) {
            if (std::isalnum(static_cast<unsigned char>(*c)) || *c == '.') out += *c;
        }
        return out.empty() ? std::string("host") : out;
    }();
    return name;
}

// ".NAME.HOST-PID-RANDOM-COUNT.tmp": who wrote it, so that a later run can
// tell whether its writer is gone.
std::string TemporaryName(const std::string& target, unsigned random, unsigned count) {
    return "." + target + "." + HostName() + "-" + std::to_string(ProcessId()) + "-" + std::to_string(random) + "-" +
           std::to_string(count) + ".tmp";
}

// The writer's process id when `name` is a temporary of this machine, else 0.
int TemporaryWriter(const std::string& name) {
    const std::string suffix = ".tmp";
    if (name.size() < 2 + suffix.size() || name[0] != '.' ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return 0;
    std::string rest = name.substr(0, name.size() - suffix.size());
    long long numbers[3] = {};  // count, random, pid
    for (long long& number : numbers) {
        const size_t dash = rest.rfind('-');
        const std::string digits = dash == std::string::npos ? "" : rest.substr(dash + 1);
        if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos)
            return 0;
        number = std::stoll(digits);
        rest.erase(dash);
    }
    const std::string host = "." + HostName();
    if (rest.size() <= host.size() + 1 || rest.compare(rest.size() - host.size(), host.size(), host) != 0) return 0;
    return numbers[2] > 0 && numbers[2] <= 0x7FFFFFFF ? static_cast<int>(numbers[2]) : 0;
}

bool ProcessIsGone(int pid) {
#if defined(_WIN32)
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
    const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
#else
    return kill(pid, 0) != 0 && errno == ESRCH;
#endif
}

// A name beside the target that no other writer uses: opened with O_EXCL,
// retried on a clash.
int CreateTemporary(const std::string& path, std::string& temporary) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = (target.parent_path() / TemporaryName(target.filename().string(), random(), counter++)).string();
        const int fd = OpenExclusive(temporary);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool WriteAll(int fd, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        const auto written = WriteSome(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// 0, or the errno-style cause; EEXIST when the target is there and may not
// be replaced.
int MoveIntoPlace(const std::string& temporary, const std::string& path, bool overwrite) {
#if defined(_WIN32)
    if (MoveFileExA(temporary.c_str(), path.c_str(), overwrite ? MOVEFILE_REPLACE_EXISTING : 0)) return 0;
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return EEXIST;
    if (code == ERROR_ACCESS_DENIED) return EACCES;
    return EIO;
#else
    if (overwrite) return rename(temporary.c_str(), path.c_str()) == 0 ? 0 : errno;
    // link() fails with EEXIST instead of replacing.
    if (link(temporary.c_str(), path.c_str()) != 0) return errno;
    unlink(temporary.c_str());
    return 0;
#endif
}

#if defined(_WIN32)
// Windows syncs each file as it is written (_commit): it has no way to
// start the writing early and wait for it later.
constexpr bool kSyncsLater = false;
#else
constexpr bool kSyncsLater = true;

// Starts writing the file's data to the disk without waiting for it, so
// that little is left to write when the group is synced.
void StartWriteBack(int fd) {
#if defined(__linux__)
    sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
#endif
}

std::string FolderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

int SyncData(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
#if defined(__APPLE__)
    int cause = fsync(fd) == 0 ? 0 : errno;
#else
    int cause = fdatasync(fd) == 0 ? 0 : errno;
#endif
    close(fd);
    return cause;
}

// Each file's data on the disk, its cause in `causes` (0 when synced).
// The syncs run side by side, so that the file system serves them with
// few journal commits instead of one each.
void SyncAll(const std::vector<StagedFile>& files, std::vector<int>& causes) {
    constexpr size_t kSyncThreads = 8;
    causes.assign(files.size(), 0);
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < files.size(); i = next++) causes[i] = SyncData(files[i].temporary);
    };
    std::vector<std::thread> threads;
    for (size_t t = 1; t < std::min(kSyncThreads, files.size()); ++t) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
}

// The folders' entries on the disk: the moves are durable. 0, or the
// cause of the first that failed.
int SyncFolders(const std::vector<StagedFile>& files, const std::vector<std::string>& errors) {
    std::set<std::string> folders;
    for (size_t i = 0; i < files.size(); ++i) {
        if (errors[i].empty()) folders.insert(FolderOf(files[i].path));
    }
    int cause = 0;
    for (const std::string& folder : folders) {
        const int fd = open(folder.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        if (fsync(fd) != 0 && cause == 0) cause = errno;
        close(fd);
    }
    return cause;
}
#endif

// The bytes in a fresh temporary beside `path`, synced when `sync`: 0, or
// the errno-style cause with no temporary left behind.
int WriteTemporary(const std::string& path, const uint8_t* bytes, size_t size, bool sync, std::string& temporary) {
    const int fd = CreateTemporary(path, temporary);
    if (fd < 0) {
        const int cause = errno != 0 ? errno : EIO;
        temporary.clear();
        return cause;
    }
    int cause = 0;
    errno = 0;
    if (!WriteAll(fd, bytes, size)) cause = errno != 0 ? errno : EIO;
    if (cause == 0 && sync && Flush(fd) != 0) cause = errno;
#if !defined(_WIN32)
    if (cause == 0 && !sync) StartWriteBack(fd);
#endif
    if (Close(fd) != 0 && cause == 0) cause = errno;
    if (cause != 0) {
        std::remove(temporary.c_str());
        temporary.clear();
    }
    return cause;
}

std::string WriteError(int cause) {
    if (cause == EEXIST) return kAlreadyExists;
    if (cause == EINTR) return "not written: interrupted";
    return "cannot be written: " + Cause(cause);
}

// Found before any byte is written: a full disk would hide it otherwise.
bool RefusedAsExisting(const std::string& path, bool overwrite, std::string& error) {
    std::error_code exists;
    if (overwrite || !std::filesystem::exists(path, exists)) return false;
    error = kAlreadyExists;
    return true;
}

}  // namespace

bool WriteOutputFile(const std::string& path, const uint8_t* bytes, size_t size, bool overwrite, std::string& error,
                     bool evenIfInterrupted) {
    if (RefusedAsExisting(path, overwrite, error)) return false;
    std::string temporary;
    int cause = WriteTemporary(path, bytes, size, true, temporary);
    if (cause == 0 && gSignal != 0 && !evenIfInterrupted) cause = EINTR;
    if (cause == 0) cause = MoveIntoPlace(temporary, path, overwrite);
    if (cause == 0) return true;
    if (!temporary.empty()) std::remove(temporary.c_str());
    error = WriteError(cause);
    return false;
}

bool StageOutputFile(const std::string& path, const uint8_t* bytes, size_t size, bool overwrite, StagedFile& staged,
                     std::string& error) {
    if (RefusedAsExisting(path, overwrite, error)) return false;
    staged = StagedFile();
    int cause = WriteTemporary(path, bytes, size, !kSyncsLater, staged.temporary);
    if (cause == 0 && gSignal != 0) cause = EINTR;
    if (cause != 0) {
        if (!staged.temporary.empty()) std::remove(staged.temporary.c_str());
        error = WriteError(cause);
        return false;
    }
    staged.path = path;
    staged.overwrite = overwrite;
    return true;
}

void CommitStaged(const std::vector<StagedFile>& files, std::vector<std::string>& errors) {
    errors.assign(files.size(), "");
    std::vector<int> causes(files.size(), 0);
#if !defined(_WIN32)
    SyncAll(files, causes);
#endif
    bool moved = false;
    for (size_t i = 0; i < files.size(); ++i) {
        if (causes[i] == 0) causes[i] = MoveIntoPlace(files[i].temporary, files[i].path, files[i].overwrite);
        if (causes[i] != 0) {
            std::remove(files[i].temporary.c_str());
            errors[i] = WriteError(causes[i]);
        }
        moved = moved || causes[i] == 0;
    }
#if !defined(_WIN32)
    const int cause = moved ? SyncFolders(files, errors) : 0;
    if (cause == 0) return;
    for (std::string& error : errors) {
        if (error.empty()) error = "in place, but its folder could not be synced: " + Cause(cause);
    }
#endif
}

size_t RemoveStaleTemporaries(const std::string& folder) {
    namespace fs = std::filesystem;
    size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const int writer = TemporaryWriter(it->path().filename().string());
        std::error_code gone;
        if (writer != 0 && writer != ProcessId() && ProcessIsGone(writer) && fs::remove(it->path(), gone)) ++removed;
    }
    return removed;
}

void CatchInterrupts() {
#if defined(_WIN32)
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
#else
    // Without SA_RESTART, so that a read waiting on a terminal or a pipe
    // returns instead of waiting on for more input.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

int InterruptSignal() { return gSignal; }

int InterruptExitCode() { return 128 + gSignal; }
