// Decodes the input as a PCX memory block. On success the ends of every pixel
// row and every colour-map entry the record describes are read, so the
// sanitizers see any size the decoder got wrong; on failure the record must
// be unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "codecs/pcx/PcxCodec.h"
#include "codecs/pcx/PcxHeader.h"
#include "plugin/DecodeStatus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Size 0 would name a file.
    if (size == 0 || size > 0x7FFFFFFF) return 0;
    PcxProperties record;
    std::memset(&record, 0xA5, sizeof(record));
    record.Base.Format.ColorMap = nullptr;
    record.Base.Data = nullptr;
    const PcxProperties before = record;

    // The decoder's counting walk stays inside the stream and below the image's end.
    PcxHeader header;
    if (ReadPcxHeader(data, size, header).Ok() &&
        PcxRowsReached(data, size, header) > static_cast<uint64_t>(header.layout.height))
        std::abort();

    int status = DecodeStatus(DecodePcx(data, size, record.Base));
    if (status != kDecodeOk) {
        if (std::memcmp(&record, &before, sizeof(record)) != 0) std::abort();
        return 0;
    }
    const QmImageDescEx& f = record.Base.Format;
    if (f.Width < 0 || f.Height < 0 || f.BytesPerLine < 0) std::abort();
    if (static_cast<int64_t>(f.BytesPerLine) * 8 < static_cast<int64_t>(f.Width) * f.BitsPerPixel) std::abort();
    uint8_t* pixels = record.Base.Data;
    uint8_t* map = f.ColorMap;
    unsigned sum = 0;
    const size_t stride = static_cast<size_t>(f.BytesPerLine);
    for (size_t y = 0; stride != 0 && y < static_cast<size_t>(f.Height); ++y) {
        sum += pixels[y * stride] + pixels[y * stride + stride - 1];
    }
    if (map != nullptr) {
        for (size_t i = 0; i < static_cast<size_t>(f.ColorMapEntries) * f.BytesPerColorEntry; ++i) sum += map[i];
    }
    volatile unsigned sink = sum;
    (void)sink;
    delete[] pixels;
    delete[] map;
    return 0;
}
