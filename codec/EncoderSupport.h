#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "host/QmImageDesc.h"
#include "plugin/Records.h"

// The result of an encoder is a byte count in an int.
constexpr uint64_t kMaxEncodedBytes = INT32_MAX;

// Room for run-length data: up to a third larger than the plain bytes it
// replaces, 133% rounded down.
inline uint64_t RunLengthRoom(uint64_t plainBytes) { return 133 * plainBytes / 100; }

// The output layout at `bitsPerPixel` 16, 24 or 32, with the default masks.
QmImageDescEx DirectColourLayout(const QmImageDescEx& source, int32_t bitsPerPixel, int32_t bytesPerLine);

// Whether pixels in layout `a` can be read as layout `b`; the colour map and
// the pixels themselves are not compared.
bool SameLayout(const QmImageDescEx& a, const QmImageDescEx& b);

// The record's pixels in the layout `output` describes: its own rows when
// they already are in it, else a copy that QmDoBlit converts into
// `converted`. Null when that copy cannot be allocated.
const uint8_t* PixelsInLayout(BitmapProperties& record, QmImageDescEx& output, std::unique_ptr<uint8_t[]>& converted);

// Eight bytes read little-endian whatever the machine, so that the lowest set
// bit of a comparison of two such words names the first byte that differs:
// the run-length packers find run ends a word at a time with it.
inline uint64_t LoadEightLittle(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w;
}
