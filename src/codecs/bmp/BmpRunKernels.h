#pragma once

// The inner loop of the BMP decoder's run-length codes: runs that fit their
// row, written in whole blocks. It has a portable, an SSE2 and an AVX2
// form; the decoder takes the one simd::ActiveLevel() picks, and the tests
// run them all.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codecs/common/PixelSpans.h"
#include "codecs/common/WordLoad.h"
#include "simd/Cpu.h"
#include "simd/Simd.h"

namespace bmpkernels {

// Images this wide have runs long enough to be worth 16 pixels of blocks
// first (four 16-byte or two 32-byte stores); narrower ones take 4.
constexpr uint32_t kWideRunsWidth = 512;

// Eight RLE8 codes that each give a run of one to four pixels, as narrow
// photos are mostly made of: each is written as four pixels at its place,
// in order, so that the next one covers what the last wrote past its run,
// and no store waits on a branch. Returns the pixels they cover, or 0 when
// the eight are not all such codes. `low` and `high` are the codes' sixteen
// bytes, read little-endian.
inline uint32_t ShortRunsPixels(uint64_t low, uint64_t high) {
    constexpr uint64_t kCounts = 0x00FF00FF00FF00FFull;
    const uint64_t a = low & kCounts, b = high & kCounts;
    // A count from 1 to 4 plus 0xFF is 0x100 to 0x103, and nothing carries
    // out of a 16-bit lane.
    constexpr uint64_t kKeep = 0xFFFCFFFCFFFCFFFCull, kWant = 0x0100010001000100ull;
    if (((((a + kCounts) & kKeep) ^ kWant) | (((b + kCounts) & kKeep) ^ kWant)) != 0) return 0;
    // Lane sums of at most 8: one multiply adds the four lanes into the top one.
    return static_cast<uint32_t>(((a + b) * 0x0001000100010001ull) >> 48);
}

// The run of code k of the eight, at `o`; returns where the next one goes.
template <size_t kBytes, size_t k>
IMAGEREADER_ALWAYS_INLINE uint8_t* PutShortRun(uint8_t* o, const uint8_t* codes, const pixelspans::Table& table) {
    using B = pixelspans::Block < kBytes<16 ? kBytes : 16>;
    typename B::Type four;
    B::Repeat(four, table[codes[2 * k + 1]]);
    B::Store(o, four);
    if constexpr (B::kPixels == 2) B::Store(o + 8, four);
    return o + 4 * size_t{codes[2 * k]};
}

template <size_t kBytes>
IMAGEREADER_ALWAYS_INLINE void PutShortRuns(uint8_t* o, const uint8_t* codes, const pixelspans::Table& table) {
    o = PutShortRun<kBytes, 0>(o, codes, table);
    o = PutShortRun<kBytes, 1>(o, codes, table);
    o = PutShortRun<kBytes, 2>(o, codes, table);
    o = PutShortRun<kBytes, 3>(o, codes, table);
    o = PutShortRun<kBytes, 4>(o, codes, table);
    o = PutShortRun<kBytes, 5>(o, codes, table);
    o = PutShortRun<kBytes, 6>(o, codes, table);
    PutShortRun<kBytes, 7>(o, codes, table);
}

// A stretch of encoded runs that fit their row, each written in whole
// blocks where the row has room for them, so that no run checks its
// length; what a block writes past its run is written again by whatever
// follows. A run whose blocks would pass the row's end is written exactly,
// so that every form stops at the same code: an escape, a run that passes
// the row's end, or the end of the input. Returns the pixels written and
// moves `in` past the codes it took; the caller goes on from the first code
// it left.
template <bool rle4, size_t kBytes, size_t kFirst>
IMAGEREADER_ALWAYS_INLINE uint32_t RunsWithRoomWith(const uint8_t*& in, const uint8_t* end, uint8_t* out, uint32_t room,
                                                    const pixelspans::Table& table) {
    constexpr uint32_t kOverreach = static_cast<uint32_t>(pixelspans::kBlocksOverreach<kBytes, kFirst>);
    const uint8_t* next = in;
    uint8_t* o = out;
    uint32_t left = room;  // pixels from o to the row's end
    while (end - next >= 2) {
        if constexpr (!rle4 && kFirst == 4) {
            // Wider images' runs are longer, and there the test costs more
            // than it saves.
            if (end - next >= 16) {
                const uint32_t covered = ShortRunsPixels(LoadEightLittle(next), LoadEightLittle(next + 8));
                if (covered != 0 && covered + 3 <= left) {
                    PutShortRuns<kBytes>(o, next, table);
                    o += 4 * size_t{covered};
                    left -= covered;
                    next += 16;
                    continue;
                }
            }
        }
        // 0 < count ≤ left in one unsigned test.
        const uint32_t count = next[0];
        if (count - 1 >= left) break;
        const uint8_t value = next[1];
        const uint8_t* first = table[rle4 ? value >> 4 : value];
        const uint8_t* second = table[rle4 ? value & 0xF : value];
        if (count + kOverreach > left) pixelspans::FillPairWith<kBytes>(o, first, second, count);
        else if constexpr (rle4) pixelspans::FillPairBlocksWith<kBytes, kFirst>(o, first, second, count);
        else pixelspans::FillBlocksWith<kBytes, kFirst>(o, first, count);
        o += 4 * size_t(count);
        left -= count;
        next += 2;
    }
    in = next;
    return static_cast<uint32_t>((o - out) / 4);
}

using RunsWithRoomFn = uint32_t (*)(const uint8_t*& in, const uint8_t* end, uint8_t* out, uint32_t room,
                                    const pixelspans::Table& table);

template <bool rle4, bool wide>
uint32_t RunsWithRoomPortable(const uint8_t*& in, const uint8_t* end, uint8_t* out, uint32_t room,
                              const pixelspans::Table& table) {
    constexpr size_t kFirst = wide ? 16 : 4;
    return RunsWithRoomWith<rle4, pixelspans::kPortableBytes, kFirst>(in, end, out, room, table);
}
#if IMAGEREADER_SIMD_BUILT
template <bool rle4, bool wide>
IMAGEREADER_TARGET_SSE2 uint32_t RunsWithRoomSse2(const uint8_t*& in, const uint8_t* end, uint8_t* out, uint32_t room,
                                                  const pixelspans::Table& table) {
    constexpr size_t kFirst = wide ? 16 : 4;
    return RunsWithRoomWith<rle4, 16, kFirst>(in, end, out, room, table);
}
template <bool rle4, bool wide>
IMAGEREADER_TARGET_AVX2 uint32_t RunsWithRoomAvx2(const uint8_t*& in, const uint8_t* end, uint8_t* out, uint32_t room,
                                                  const pixelspans::Table& table) {
    constexpr size_t kFirst = wide ? 16 : 4;
    return RunsWithRoomWith<rle4, 32, kFirst>(in, end, out, room, table);
}
#endif

// `wide`: for rows of kWideRunsWidth pixels or more.
template <bool rle4, bool wide>
RunsWithRoomFn RunsWithRoomForm(simd::Level level) {
#if IMAGEREADER_SIMD_BUILT
    if (level >= simd::Level::kAvx2) return RunsWithRoomAvx2<rle4, wide>;
    if (level >= simd::Level::kSse2) return RunsWithRoomSse2<rle4, wide>;
#endif
    static_cast<void>(level);
    return RunsWithRoomPortable<rle4, wide>;
}

}  // namespace bmpkernels
