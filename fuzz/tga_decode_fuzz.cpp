// Decodes any bytes as a TGA held in memory. A decoded image must be
// readable whole, Height rows of BytesPerLine bytes, and hold exactly what a
// pixel-at-a-time walk of the file gives, so that a fast path that drops or
// misplaces a pixel stops the run as a crash would.
#include <cstddef>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "support/TgaPacketWalker.h"
#include "codecs/tga/TgaCodec.h"
#include "codecs/tga/TgaHeader.h"
#include "plugin/DecodeStatus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > INT_MAX) return 0;  // size 0 would name a file
    TgaProperties record{};
    record.Base.Size = sizeof(record);
    // The decoder's counting walk stays inside the packets and below the image's end.
    TgaHeader header;
    if (ReadTgaHeader(data, size, header).Ok() && TgaRowsReached(data, size, header) > header.height) std::abort();
    if (DecodeStatus(DecodeTga(data, size, record.Base)) != kDecodeOk) return 0;
    const QmImageDescEx& f = record.Base.Format;
    const size_t bytes = static_cast<size_t>(f.BytesPerLine) * static_cast<size_t>(f.Height);
    const std::vector<uint8_t> want = tgawalker::Walk(data, size);
    if (want.size() != bytes || (bytes > 0 && std::memcmp(want.data(), record.Base.Data, bytes) != 0)) std::abort();
    delete[] record.Base.Data;
    return 0;
}
