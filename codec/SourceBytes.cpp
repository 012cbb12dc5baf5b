/*
 * Gives a decoder one view of its input, either borrowed from the caller or read from a file into
 * a block held in owned_; Release deletes only owned_, which stays null for a borrowed block.
 */
#include "codec/SourceBytes.h"

#include <new>

#include "host/QmFile.h"
#include "plugin/Records.h"

int SourceBytes::Load(const void* source, int size) {
    // Dropping the earlier load first means a failure leaves no stale bytes.
    Release();
    if (size != 0) {
        data_ = static_cast<const uint8_t*>(source);
        size_ = size > 0 ? static_cast<size_t>(size) : 0;
        return kDecodeOk;
    }
    QmFile file;
    file.Open(static_cast<const char*>(source), OpenRead);
    if (!file.IsValid()) return kDecodeUnreadable;
    uint32_t length = file.Size();
    if (length == 0) return kDecodeUnreadable;
    owned_ = new (std::nothrow) uint8_t[length];
    if (owned_ == nullptr) return kDecodeUnreadable;
    uint32_t got = file.Read(owned_, length);
    file.Close();
    if (got == 0) {
        Release();
        return kDecodeUnreadable;
    }
    data_ = owned_;
    size_ = length;
    return kDecodeOk;
}

void SourceBytes::Release() {
    delete[] owned_;
    owned_ = nullptr;
    data_ = nullptr;
    size_ = 0;
}
