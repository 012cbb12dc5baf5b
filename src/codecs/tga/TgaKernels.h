#pragma once

// The inner loops of the TGA decoder's run-length packets. PutPacket4 has a
// portable form and an SSE2 form; the decoder takes the one host/internal/Simd.h
// chooses, and the tests run both.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codecs/common/PixelSpans.h"
#include "simd/Simd.h"

namespace tgakernels {

template <size_t Bytes>
void FillPixels(uint8_t* dst, const uint8_t* value, size_t count) {
    uint8_t pixel[Bytes];
    std::memcpy(pixel, value, Bytes);
    for (size_t k = 0; k < count; ++k) std::memcpy(dst + k * Bytes, pixel, Bytes);
}

inline void FillPixels(uint8_t* dst, const uint8_t* value, size_t bytes, size_t count) {
    switch (bytes) {
        case 2: FillPixels<2>(dst, value, count); break;
        case 3: FillPixels<3>(dst, value, count); break;
        default: pixelspans::Fill(dst, value, count); break;
    }
}

// A stored pixel, or a table entry, `count` times where the row has room
// for it; `room` pixels are free to write from `out` on.
template <size_t kOut>
void PutRun(uint8_t* out, const uint8_t* value, size_t count, size_t room) {
    if constexpr (kOut == 4) {
        if (count + 7 <= room) return pixelspans::FillPairBlocks<8>(out, value, value, count);
        return pixelspans::Fill(out, value, count);
    }
    FillPixels<kOut>(out, value, count);
}

// `bytes` bytes in 16-byte blocks when both sides have room for the last
// block, else exactly.
inline void CopyBlocks(uint8_t* out, const uint8_t* in, size_t bytes, size_t outRoom, size_t inRoom) {
    const size_t blocks = (bytes + 15) & ~size_t{15};
    if (blocks > outRoom || blocks > inRoom) return static_cast<void>(std::memcpy(out, in, bytes));
    for (size_t i = 0; i < blocks; i += 16) std::memcpy(out + i, in + i, 16);
}

// One packet of 4-byte pixels, run or raw. Both forms write `count` pixels
// exactly as the packet gives them, and may write up to 8 pixels; the caller
// has room for count + 8 pixels at `out` and 4 × count + 32 bytes at `in`.
inline void PutPacket4Portable(uint8_t* out, const uint8_t* in, size_t count, bool run) {
    if (run) pixelspans::FillPairPortable(out, in, in, count);
    else std::memcpy(out, in, 4 * count);
}

#if IMAGEREADER_SSE2
// The same stores for both kinds: which one comes next is what photos leave
// to chance, and a branch on it would guess wrong half the time. Writes at
// least 8 pixels.
inline void PutPacket4Sse2(uint8_t* out, const uint8_t* in, size_t count, bool run) {
    int32_t first;
    std::memcpy(&first, in, 4);
    const __m128i repeated = _mm_set1_epi32(first);
    const __m128i runMask = _mm_set1_epi32(run ? -1 : 0);
    auto block = [&](size_t pixel) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * pixel));
        return _mm_or_si128(_mm_and_si128(runMask, repeated), _mm_andnot_si128(runMask, raw));
    };
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block(0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), block(4));
    for (size_t i = 8; i < count; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), block(i));
}
#endif

inline void PutPacket4(uint8_t* out, const uint8_t* in, size_t count, bool run) {
#if IMAGEREADER_SSE2
    PutPacket4Sse2(out, in, count, run);
#else
    PutPacket4Portable(out, in, count, run);
#endif
}

// Packets of 4-byte pixels, one after another while each lies in the row
// with 8 pixels to spare and the input holds a longest packet and the
// stores' overreach: no packet is checked against either end, and which
// kind comes next steers no branch (photos leave it to chance). Returns the
// pixels written and moves `in` past the packets taken; the caller goes on
// from the first one left.
inline size_t PacketsWithRoom(const uint8_t*& in, const uint8_t* end, uint8_t* out, size_t room) {
    constexpr size_t kLongest = 1 + 128 * 4 + 32;
    const uint8_t* p = in;
    size_t x = 0;
    while (static_cast<size_t>(end - p) >= kLongest) {
        const uint8_t header = p[0];
        const size_t count = (header & 0x7Fu) + 1u;
        if (count + 8 > room - x) break;
        const size_t raw = (header >> 7) - size_t{1};  // all ones for a raw packet
        PutPacket4(out + 4 * x, p + 1, count, raw == 0);
        p += 1 + 4 * (((count - 1) & raw) + 1);
        x += count;
    }
    in = p;
    return x;
}

}  // namespace tgakernels
