#pragma once

// The inner loop of the BMP decoder's run-length codes: runs that fit their
// row, written in whole blocks by pixelspans::FillPairBlocks, whose portable
// and SSE2 forms host/internal/Simd.h chooses between.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codecs/common/PixelSpans.h"
#include "codecs/common/WordLoad.h"

namespace bmpkernels {

// Images this wide have runs long enough to be worth two blocks first.
constexpr uint32_t kWideRunsWidth = 512;

// A stretch of encoded runs, each with room in the row for the blocks it
// takes (see FillPairBlocks), so that no run checks its length; what a
// block writes past its run is written again by whatever follows. Returns
// the pixels written and moves `in` past the codes it took; the caller goes
// on from the first code it left.
template <bool rle4, size_t kFirst>
uint32_t RunsWithRoom(const uint8_t*& in, const uint8_t* end, uint8_t* out, uint32_t room,
                      const pixelspans::Table& table) {
    if (room < kFirst || end - in < 2) return 0;
    const uint8_t* next = in;
    const uint8_t* const last = end - 2;
    uint8_t* o = out;
    // Room for a run of `count` and its blocks: 0 < count ≤ left, one
    // unsigned test. Never below 0: a run taken is at most left.
    uint32_t left = room - (kFirst - 1);
    while (next <= last) {
        if constexpr (!rle4 && kFirst == 4) {
            // Eight codes of one pixel each, as narrow photos are mostly
            // made of, found by two word compares and written without a
            // loop. Wider images' runs are longer, and there the test costs
            // more than it saves.
            if (left >= 8 && end - next >= 16) {
                constexpr uint64_t kCounts = 0x00FF00FF00FF00FFull, kOnes = 0x0001000100010001ull;
                const uint64_t low = LoadEightLittle(next), high = LoadEightLittle(next + 8);
                if ((low & kCounts) == kOnes && (high & kCounts) == kOnes) {
                    for (size_t k = 0; k < 4; ++k) {
                        std::memcpy(o + 4 * k, table[low >> (16 * k + 8) & 0xFF], 4);
                        std::memcpy(o + 16 + 4 * k, table[high >> (16 * k + 8) & 0xFF], 4);
                    }
                    o += 32;
                    left -= 8;
                    next += 16;
                    continue;
                }
            }
        }
        const uint32_t count = next[0];
        if (count - 1 >= left) break;
        const uint8_t value = next[1];
        pixelspans::FillPairBlocks<kFirst>(o, table[rle4 ? value >> 4 : value], table[rle4 ? value & 0xF : value],
                                           count);
        o += 4 * size_t(count);
        left -= count;
        next += 2;
    }
    in = next;
    return static_cast<uint32_t>((o - out) / 4);
}

}  // namespace bmpkernels
