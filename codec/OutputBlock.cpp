/*
 * Allocates an encoder's output array and passes it on, either by handing over the pointer or by
 * writing the bytes to the named file.
 */
#include "codec/OutputBlock.h"

#include <new>

#include "host/QmFile.h"
#include "plugin/Records.h"

bool OutputBlock::Allocate(uint64_t capacity, bool zeroed) {
    delete[] data_;
    data_ = nullptr;
    capacity_ = 0;
    if (capacity == 0 || capacity > SIZE_MAX) return false;
    const size_t n = static_cast<size_t>(capacity);
    data_ = zeroed ? new (std::nothrow) uint8_t[n]() : new (std::nothrow) uint8_t[n];
    if (data_ == nullptr) return false;
    capacity_ = static_cast<size_t>(capacity);
    return true;
}

int OutputBlock::Deliver(void** target, size_t length) {
    int result = static_cast<int>(length);
    if (*target == nullptr) {
        *target = data_;
        // The slot's owner must now free the array with delete[]; clearing the members stops the
        // destructor from freeing it too.
        data_ = nullptr;
        capacity_ = 0;
        return result;
    }
    QmFile file;
    file.Open(static_cast<const char*>(*target), OpenWrite);
    if (!file.IsValid()) return kEncodeFileError;
    uint32_t written = file.Write(data_, static_cast<uint32_t>(length));
    file.Close();
    return written == 0 ? kEncodeFileError : result;
}
