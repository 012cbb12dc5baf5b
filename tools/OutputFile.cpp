#include "tools/OutputFile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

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

// A name beside the target that no other writer uses: opened with O_EXCL,
// retried on a clash.
int CreateTemporary(const std::string& path, std::string& temporary) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string suffix = std::to_string(random()) + "-" + std::to_string(counter++);
        temporary = (target.parent_path() / ("." + target.filename().string() + "." + suffix + ".tmp")).string();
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

}  // namespace

bool WriteOutputFile(const std::string& path, const uint8_t* bytes, size_t size, bool overwrite, std::string& error) {
    std::string temporary;
    const int fd = CreateTemporary(path, temporary);
    if (fd < 0) {
        error = "cannot be written: " + Cause(errno);
        return false;
    }
    int cause = 0;
    errno = 0;
    if (!WriteAll(fd, bytes, size)) cause = errno != 0 ? errno : EIO;
    if (cause == 0 && Flush(fd) != 0) cause = errno;
    if (Close(fd) != 0 && cause == 0) cause = errno;
    if (cause == 0 && gSignal != 0) cause = EINTR;
    if (cause == 0) cause = MoveIntoPlace(temporary, path, overwrite);
    if (cause == 0) return true;
    std::remove(temporary.c_str());
    if (cause == EEXIST) {
        error = "already exists (use --force to overwrite)";
    } else if (cause == EINTR) {
        error = "not written: interrupted";
    } else {
        error = "cannot be written: " + Cause(cause);
    }
    return false;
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
