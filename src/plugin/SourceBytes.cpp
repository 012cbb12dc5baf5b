/*
 * Reads a named file into an owned heap buffer and writes a finished buffer out, both through
 * QmFile. Load fills a fresh buffer first and replaces the held one only after the read succeeds,
 * so a failed load keeps the earlier bytes.
 */
#include "plugin/SourceBytes.h"

#include <new>

#include "host/QmFile.h"
#include "plugin/Records.h"

int SourceBytes::Load(const char* name) {
    QmFile file;
    file.Open(name, OpenRead);
    if (!file.IsValid()) return kDecodeUnreadable;
    const uint32_t length = file.Size();
    if (length == 0) return kDecodeUnreadable;
    uint8_t* data = new (std::nothrow) uint8_t[length];
    if (data == nullptr) return kDecodeUnreadable;
    const uint32_t got = file.Read(data, length);
    file.Close();
    if (got == 0) {
        delete[] data;
        return kDecodeUnreadable;
    }
    delete[] data_;
    data_ = data;
    size_ = length;
    return kDecodeOk;
}

int WriteWholeFile(const char* name, const uint8_t* data, size_t length) {
    QmFile file;
    file.Open(name, OpenWrite);
    if (!file.IsValid()) return kEncodeFileError;
    // Write returns 0 for a count of zero too, so an empty buffer yields kEncodeFileError.
    const uint32_t written = file.Write(data, static_cast<uint32_t>(length));
    file.Close();
    return written == 0 ? kEncodeFileError : static_cast<int>(length);
}
