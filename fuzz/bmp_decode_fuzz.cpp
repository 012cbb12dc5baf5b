// Decodes arbitrary bytes as a BMP block in memory, and reads every byte of
// what comes back, so that a buffer smaller than its description shows.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "codecs/bmp/BmpCodec.h"
#include "codecs/bmp/BmpHeader.h"
#include "plugin/DecodeStatus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Size 0 would name a file.
    if (size == 0 || size > INT_MAX) return 0;
    BmpProperties record{};
    record.Base.Size = sizeof(record);
    record.Base.Format.Size = kQmImageDescSize;
    // The decoder's counting walk stays inside the data and below the image's end.
    BmpHeader header;
    if (ReadBmpHeader(data, size, header).Ok() && BmpRowsReached(data, size, header) > header.outHeight) std::abort();
    if (DecodeStatus(DecodeBmp(data, size, record.Base)) != kDecodeOk) {
        if (record.Base.Data != nullptr) std::abort();  // a refusal leaves the record alone
        return 0;
    }
    const QmImageDescEx& f = record.Base.Format;
    uint8_t* pixels = record.Base.Data;
    if (pixels == nullptr || f.Width < 0 || f.Height < 0 || f.BytesPerLine != f.Width * (f.BitsPerPixel / 8))
        std::abort();
    unsigned sum = 0;
    const size_t bytes = static_cast<size_t>(f.BytesPerLine) * static_cast<size_t>(f.Height);
    for (size_t i = 0; i < bytes; ++i) sum += pixels[i];
    volatile unsigned sink = sum;
    (void)sink;
    delete[] pixels;
    return 0;
}
