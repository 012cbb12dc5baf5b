// Decodes any bytes as a TGA held in memory. A decoded image must be
// readable whole, Height rows of BytesPerLine bytes: one byte of every page
// and the last byte are touched, so a short buffer meets the sanitizer.
#include <cstddef>
#include <cstdint>
#include <climits>

#include "tga/TgaCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > INT_MAX) return 0;  // size 0 would name a file
    TgaProperties record{};
    record.Base.Size = sizeof(record);
    if (DecodeTga(data, size, record.Base) != kDecodeOk) return 0;
    const QmImageDescEx& f = record.Base.Format;
    const size_t bytes = static_cast<size_t>(f.BytesPerLine) * static_cast<size_t>(f.Height);
    volatile uint8_t sink = 0;
    for (size_t i = 0; i < bytes; i += 4096) sink = static_cast<uint8_t>(sink ^ record.Base.Data[i]);
    if (bytes > 0) sink = static_cast<uint8_t>(sink ^ record.Base.Data[bytes - 1]);
    delete[] record.Base.Data;
    return 0;
}
