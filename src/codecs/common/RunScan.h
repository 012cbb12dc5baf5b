#pragma once

// Where runs of equal pixels start and stop in a row of B-byte pixels, a
// word at a time: what the BMP and TGA run-length packers both ask.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codecs/common/WordLoad.h"

namespace runscan {

// A pixel's B bytes as one integer, so that neighbours compare in one step.
// 3-byte pixels are assembled from bytes: copying them into a wider integer
// would stall on the partial store.
template <size_t B>
inline uint32_t PixelAt(const uint8_t* row, size_t index) {
    const uint8_t* p = row + index * B;
    if constexpr (B == 3) {
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
    } else if constexpr (B == 4) {
        uint32_t value;
        std::memcpy(&value, p, 4);
        return value;
    } else if constexpr (B == 2) {
        uint16_t value;
        std::memcpy(&value, p, 2);
        return value;
    } else {
        return p[0];
    }
}

// The first pixel in [from, end), from >= 1, unlike the one before, else
// end: a word against the word one pixel back, eight bytes at a time. No
// byte from pixel `end` on is read.
template <size_t B>
inline size_t RunEnd(const uint8_t* row, size_t from, size_t end) {
    size_t i = from * B;
    const size_t stop = end * B;
    for (; i + 8 <= stop; i += 8) {
        const uint64_t differ = LoadEightLittle(row + i) ^ LoadEightLittle(row + i - B);
        if (differ != 0) return (i + static_cast<size_t>(__builtin_ctzll(differ)) / 8) / B;
    }
    for (; i < stop; ++i) {
        if (row[i] != row[i - B]) return i / B;
    }
    return end;
}

// Bit 7 of each whole pixel's first byte in a word.
template <size_t B>
constexpr uint64_t kPixelStarts = B == 1   ? 0x8080808080808080u
                                  : B == 2 ? 0x0080008000800080u
                                  : B == 3 ? 0x0000000080000080u
                                           : 0x0000008000000080u;

// The first pixel in [from, end), from >= 1, equal to the one before, else
// end. Each zero byte of the comparison is flagged exactly (no borrow runs
// between bytes), and a pixel matches when all its bytes are flagged.
template <size_t B>
inline size_t LiteralEnd(const uint8_t* row, size_t from, size_t end) {
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Fu;
    constexpr size_t step = B == 3 ? 2 : 8 / B;
    size_t j = from;
    for (; j * B + 8 <= end * B; j += step) {
        const uint64_t same = LoadEightLittle(row + j * B) ^ LoadEightLittle(row + j * B - B);
        const uint64_t zero = ~(((same & low7) + low7) | same | low7);
        uint64_t whole = zero;
        for (size_t b = 1; b < B; ++b) whole &= zero >> (8 * b);
        whole &= kPixelStarts<B>;
        if (whole != 0) return j + static_cast<size_t>(__builtin_ctzll(whole)) / 8 / B;
    }
    for (; j < end; ++j) {
        if (PixelAt<B>(row, j) == PixelAt<B>(row, j - 1)) return j;
    }
    return end;
}

}  // namespace runscan
