/*
 * Reads inputs into memory and writes results to standard output. ReadInputFile takes just the
 * head and tail of a large regular file and the whole of anything else; View presents both forms
 * alike, and ReadWholeInput later turns the first into the second. Waiting for input also watches
 * the interrupt flag, which ends a read as a failure with EINTR.
 */
#include "tool/files/InputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tool/files/OutputFile.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <poll.h>
#endif

namespace {

// Enough for every header the tool reads, a PNG's chunks before its pixels
// included; the tail holds a PCX end palette and a TGA footer.
constexpr size_t kHeadBytes = 64 * 1024;
constexpr size_t kTailBytes = 1024;

// A failed read need not set errno, as when a file turns out shorter than its size said; hence the
// fallback text.
std::string Cause(int code) { return code != 0 ? std::strerror(code) : "read error"; }

// A signal that lands just before a read starts does not end that read, so
// a pipe is waited on in short slices, with a look at the flag between them.
bool WaitForInput(std::FILE* file) {
#if !defined(_WIN32)
    pollfd wanted{fileno(file), POLLIN, 0};
    for (;;) {
        if (InterruptSignal() != 0) {
            errno = EINTR;
            return false;
        }
        // The 50 ms slice bounds how long a signal can go unnoticed while no data comes. A result
        // of 0 means the slice ran out, and the loop looks at the flag again.
        const int ready = poll(&wanted, 1, 50);
        if (ready > 0 || (ready < 0 && errno != EINTR)) return true;  // readable, at its end, or an error
    }
#else
    (void)file;
    return true;
#endif
}

bool ReadAll(std::FILE* file, std::vector<uint8_t>& out) {
    uint8_t chunk[64 * 1024];
    for (;;) {
        if (!WaitForInput(file)) return false;
        const size_t n = std::fread(chunk, 1, sizeof(chunk), file);
        out.insert(out.end(), chunk, chunk + n);
        // A short count means the end or an error, and ferror tells which. Input of exactly 128
        // KiB takes two full chunks and a third read of 0 bytes.
        if (n < sizeof(chunk)) return std::ferror(file) == 0;
    }
}

bool ReadStream(std::FILE* file, const std::string& shown, InputFile& out, std::string& error) {
    // Cleared so that Cause does not report an error left over from an earlier call.
    errno = 0;
    if (!ReadAll(file, out.bytes)) {
        error = shown + "cannot be read: " + Cause(errno);
        return false;
    }
    out.whole = true;
    out.size = out.bytes.size();
    return true;
}

}  // namespace

std::string ShownName(const std::string& path) { return path == "-" ? "standard input" : path; }

// The view points into this object's vectors, so it must be taken again after ReadWholeInput
// replaces them.
FileBytes InputFile::View() const {
    FileBytes view;
    view.head = bytes.data();
    view.headSize = bytes.size();
    view.size = size;
    if (whole) {
        // Here the tail overlaps the head: a 300-byte file is its own tail, a longer one gives its
        // last 1024 bytes.
        const size_t tailSize = bytes.size() < kTailBytes ? bytes.size() : kTailBytes;
        view.tail = bytes.data() + bytes.size() - tailSize;
        view.tailSize = tailSize;
    } else {
        view.tail = tail.data();
        view.tailSize = tail.size();
    }
    return view;
}

bool ReadInputFile(const std::string& path, InputFile& out, std::string& error) {
    namespace fs = std::filesystem;
    out = InputFile();
    out.path = path;
    if (out.IsStandardInput()) {
#if defined(_WIN32)
        // Text mode would translate line ends and take Ctrl-Z for the end of the data.
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        if (!ReadStream(stdin, "standard input ", out, error)) return false;
        if (out.size == 0) error = "the input is empty";
        return out.size != 0;
    }
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) {
        error = "no such file";
        return false;
    }
    if (status.type() == fs::file_type::directory) {
        error = "is a folder, not a file";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot be opened: " + Cause(errno);
        return false;
    }
    bool ok = true;
    if (status.type() != fs::file_type::regular) {
        ok = ReadStream(file, "", out, error);
    } else {
        out.size = fs::file_size(path, ec);
        out.bytes.resize(out.size < kHeadBytes ? static_cast<size_t>(out.size) : kHeadBytes);
        ok = !ec && std::fread(out.bytes.data(), 1, out.bytes.size(), file) == out.bytes.size();
        out.whole = out.bytes.size() == out.size;
        if (ok && !out.whole) {
            // The tail covers only bytes the head missed: a file 100 bytes longer than 64 KiB gets
            // a tail of 100, not 1024.
            const size_t tailSize = out.size - out.bytes.size() < kTailBytes ? out.size - out.bytes.size() : kTailBytes;
            out.tail.resize(tailSize);
            ok = std::fseek(file, -static_cast<long>(tailSize), SEEK_END) == 0 &&
                 std::fread(out.tail.data(), 1, tailSize, file) == tailSize;
        }
        if (!ok) error = "cannot be read: " + Cause(errno);
    }
    std::fclose(file);
    if (ok && out.size == 0) {
        error = "the file is empty";
        return false;
    }
    return ok;
}

// Starts over from the first byte into a separate buffer, so on failure `input` keeps its head and
// tail.
bool ReadWholeInput(InputFile& input, std::string& error) {
    if (input.whole) return true;
    std::FILE* file = std::fopen(input.path.c_str(), "rb");
    std::vector<uint8_t> bytes;
    errno = 0;
    const bool ok = file != nullptr && ReadAll(file, bytes);
    if (file != nullptr) std::fclose(file);
    if (!ok) {
        error = "cannot be read: " + Cause(errno);
        return false;
    }
    input.bytes = std::move(bytes);
    input.tail.clear();
    input.size = input.bytes.size();
    input.whole = true;
    return true;
}

bool WriteStandardOutput(const uint8_t* bytes, size_t size, std::string& error) {
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    // Checked before the first byte, so an interrupted run sends nothing down a pipe.
    if (InterruptSignal() != 0) {
        error = "not written: interrupted";
        return false;
    }
    errno = 0;
    // Output is buffered, so a full disk or closed pipe may show only at the flush.
    if (std::fwrite(bytes, 1, size, stdout) != size || std::fflush(stdout) != 0) {
        error = "standard output cannot be written: " + Cause(errno);
        return false;
    }
    return true;
}
