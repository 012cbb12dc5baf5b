#pragma once

#include <cstddef>
#include <cstdint>

// The bytes a decoder reads: the caller's block in place (size > 0), or a
// named file read whole with one read (size 0). A negative size counts as an
// empty block, so each decoder's own short-data test answers it.
class SourceBytes {
public:
    SourceBytes() = default;
    SourceBytes(const SourceBytes&) = delete;
    SourceBytes& operator=(const SourceBytes&) = delete;
    ~SourceBytes() { Release(); }

    // Returns 0, or 2 when the file does not open, is empty or does not read.
    // The file is closed after a read attempt; the file object never outlives the call.
    int Load(const void* source, int size);

    const uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }
    // Frees a file buffer early; a caller's block is never freed.
    void Release();

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    uint8_t* owned_ = nullptr;
};
