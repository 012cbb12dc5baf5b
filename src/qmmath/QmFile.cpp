/*
 * Wraps a stdio stream held as an untyped pointer; its methods report failure as 0. Open closes an
 * earlier file first, and the destructor closes one still open. Read and Write are all or nothing:
 * a short transfer returns 0.
 */
#include "host/QmFile.h"

#include <cstdint>
#include <cstdio>

namespace {

// 64-bit offsets, so that a file past 4 GiB is seen as too large rather than
// as a wrapped small size.
int64_t FileLength(std::FILE* file) {
#if defined(_WIN32)
    if (_fseeki64(file, 0, SEEK_END) != 0) return -1;
    int64_t length = _ftelli64(file);
    // Size therefore leaves the stream at its start, wherever it stood before.
    if (_fseeki64(file, 0, SEEK_SET) != 0) return -1;
#else
    if (fseeko(file, 0, SEEK_END) != 0) return -1;
    int64_t length = static_cast<int64_t>(ftello(file));
    if (fseeko(file, 0, SEEK_SET) != 0) return -1;
#endif
    return length;
}

std::FILE* Stream(void* file) { return static_cast<std::FILE*>(file); }

}  // namespace

QmFile::QmFile() : file_(nullptr) {}

QmFile::~QmFile() { Close(); }

int QmFile::Open(const char* name, OpenMode mode) {
    Close();
    if (name == nullptr) return 0;
    const char* how = nullptr;
    if (mode == OpenRead) how = "rb";
    if (mode == OpenWrite) how = "wb";
    if (how == nullptr) return 0;
    file_ = std::fopen(name, how);
    return file_ != nullptr;
}

int QmFile::IsValid() const { return file_ != nullptr; }

uint32_t QmFile::Size() {
    if (file_ == nullptr) return 0;
    int64_t length = FileLength(Stream(file_));
    // An error, an empty file and one too long for 32 bits all give 0.
    if (length < 0 || length > static_cast<int64_t>(UINT32_MAX)) return 0;
    return static_cast<uint32_t>(length);
}

uint32_t QmFile::Read(void* buffer, uint32_t count) {
    if (file_ == nullptr || buffer == nullptr || count == 0) return 0;
    size_t got = std::fread(buffer, 1, count, Stream(file_));
    return got == count ? count : 0;
}

uint32_t QmFile::Write(const void* buffer, uint32_t count) {
    if (file_ == nullptr || buffer == nullptr || count == 0) return 0;
    size_t put = std::fwrite(buffer, 1, count, Stream(file_));
    // Flushing here makes a full disk show up in this result instead of only at Close.
    if (put != count || std::fflush(Stream(file_)) != 0) return 0;
    return count;
}

int QmFile::Close() {
    if (file_ == nullptr) return 0;
    int result = std::fclose(Stream(file_));
    // Cleared even when fclose fails, because the stream may not be used again either way.
    file_ = nullptr;
    return result == 0;
}
