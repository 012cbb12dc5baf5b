#pragma once

#include <cstddef>
#include <cstdint>

// A named file read whole with one read, for a decoder to work on.
class SourceBytes {
public:
    SourceBytes() = default;
    SourceBytes(const SourceBytes&) = delete;
    SourceBytes& operator=(const SourceBytes&) = delete;
    ~SourceBytes() { delete[] data_; }

    // Returns 0, or 2 when the file does not open, is empty or does not read.
    // The file is closed after a read attempt; the file object never outlives the call.
    int Load(const char* name);

    const uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// Writes `length` bytes to the named file. Returns `length`, or 5 when the
// file does not open or write.
int WriteWholeFile(const char* name, const uint8_t* data, size_t length);
