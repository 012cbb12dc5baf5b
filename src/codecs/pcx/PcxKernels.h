#pragma once

// The inner loops of the PCX decoder: literal spans of the run-length stream
// and the plane conversions. The literal copy and the interleave have a
// portable form and an SSE2 form: the decoder takes the one
// host/internal/Simd.h chooses, and the tests run both on the same
// inputs.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codecs/common/WordLoad.h"
#include "simd/Simd.h"

namespace pcxkernels {

// Each plane byte's eight pixels, one bit in each of eight nibbles, laid out
// so that the four output bytes of those pixels read as one little-endian
// word; table k puts the bit at bit k of each nibble.
constexpr std::array<std::array<uint32_t, 256>, 4> MakeNibbleSpread() {
    std::array<std::array<uint32_t, 256>, 4> tables{};
    for (uint32_t value = 0; value < 256; ++value) {
        uint32_t word = 0;
        for (uint32_t x = 0; x < 8; ++x) {
            if (value & (0x80u >> x)) word |= 1u << (8 * (x / 2) + (x % 2 == 0 ? 4 : 0));
        }
        for (uint32_t k = 0; k < 4; ++k) tables[k][value] = word << k;
    }
    return tables;
}
inline constexpr std::array<std::array<uint32_t, 256>, 4> kNibbleSpread = MakeNibbleSpread();

inline void StoreLe32(uint8_t* out, uint32_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    for (size_t b = 0; b < 4; ++b) out[b] = static_cast<uint8_t>(word >> (8 * b));
#else
    std::memcpy(out, &word, 4);
#endif
}

// Packs `bytes` bytes of each of kPlanes 1-bit planes into 4 × bytes bytes
// of 4-bit pixels, two to a byte, left one high; plane k gives bit k and the
// planes past kPlanes are zero.
template <size_t kPlanes>
void PackPlanes(const uint8_t* const plane[], size_t bytes, uint8_t* out) {
    static_assert(kPlanes >= 2 && kPlanes <= 4, "two to four planes");
    const uint8_t* p0 = plane[0];
    const uint8_t* p1 = plane[1];
    const uint8_t* p2 = kPlanes > 2 ? plane[2] : nullptr;
    const uint8_t* p3 = kPlanes > 3 ? plane[3] : nullptr;
    for (size_t i = 0; i < bytes; ++i) {
        uint32_t word = kNibbleSpread[0][p0[i]] | kNibbleSpread[1][p1[i]];
        if (kPlanes > 2) word |= kNibbleSpread[2][p2[i]];
        if (kPlanes > 3) word |= kNibbleSpread[3][p3[i]];
        StoreLe32(out + 4 * i, word);
    }
}

// The run-length stream's bytes below 0xC0 stand for themselves. A literal
// copy moves a fixed block of bytes from `in` to `out` and returns how many of
// them, from the first on, are literals; the caller needs the block readable
// at `in` and writable at `out`.

// Whether the four bytes at `in` are all literals.
inline bool FourLiterals(const uint8_t* in) {
    uint32_t word = 0;
    std::memcpy(&word, in, 4);
    return (word & (word << 1) & 0x80808080u) == 0;
}

// Eight bytes.
inline size_t CopyLiteralsPortable(const uint8_t* in, uint8_t* out) {
    std::memcpy(out, in, 8);
    const uint64_t word = LoadEightLittle(in);
    // Bit 7 of each byte whose top two bits are set.
    const uint64_t runs = word & (word << 1) & 0x8080808080808080ull;
    if (runs == 0) return 8;
#if defined(__GNUC__)
    return static_cast<size_t>(__builtin_ctzll(runs)) / 8;
#else
    size_t n = 0;
    while ((runs >> (8 * n + 7) & 1) == 0) ++n;
    return n;
#endif
}

#if IMAGEREADER_SSE2
// Sixteen bytes.
inline size_t CopyLiteralsSse2(const uint8_t* in, uint8_t* out) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    const __m128i top = _mm_set1_epi8(static_cast<char>(0xC0));
    const unsigned runs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(bytes, top), top)));
    return static_cast<size_t>(__builtin_ctz(runs | 0x10000u));
}

// `length` (below 64) bytes of `value` in 16-byte stores, at least two: the
// caller has 64 bytes of room. Runs of up to 32, most of a photo's, take no
// branch on their length.
inline void FillRun(uint8_t* out, uint8_t value, size_t length) {
    // A multiply and a 64-bit broadcast: SSE2 has no byte broadcast.
    const __m128i v = _mm_set1_epi64x(static_cast<long long>(value * 0x0101010101010101ull));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), v);
    for (size_t i = 32; i < length; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
}
inline constexpr size_t kLiteralBlock = 16;
inline size_t CopyLiterals(const uint8_t* in, uint8_t* out) { return CopyLiteralsSse2(in, out); }

// Bit k set where byte k of the 64 at `in` has its top two bits set.
inline uint64_t HighBytes64(const uint8_t* in) {
    const __m128i top = _mm_set1_epi8(static_cast<char>(0xC0));
    uint64_t mask = 0;
    for (int q = 0; q < 4; ++q) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * q));
        const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(bytes, top), top)));
        mask |= uint64_t{bits} << (16 * q);
    }
    return mask;
}

// Of the high bytes of a block that starts on a packet, those that start a
// run: a stretch of high bytes alternates run, value, run, ... from its
// first byte (the byte before it is a literal or a value, so it starts a
// packet). Adding each stretch's first bit where that lies at an even
// position clears those stretches, which sorts them by parity.
inline uint64_t RunStarts(uint64_t high) {
    constexpr uint64_t kEven = 0x5555555555555555ull;
    const uint64_t firsts = high & ~(high << 1);
    const uint64_t fromOdd = (high + (firsts & kEven)) & high;
    const uint64_t fromEven = high & ~fromOdd;
    return (fromEven & kEven) | (fromOdd & ~kEven);
}

// `bytes` bytes in 16-byte blocks, at least one.
inline void CopyBlocks16(uint8_t* out, const uint8_t* in, size_t bytes) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
    for (size_t k = 16; k < bytes; k += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k)));
}

// Bytes of input a block reads: 64, the value of a run that starts at the
// last, and the copies' overreach.
inline constexpr size_t kBlockInput = 80;

// The most output bytes a block with these run starts writes: every byte a
// literal or a run of 63, and the store that passes the last.
inline size_t BlockOutputBound(uint64_t runs) {
    // Counted in place: without a popcount instruction in the baseline, the
    // builtin is a library call.
    runs -= runs >> 1 & 0x5555555555555555ull;
    runs = (runs & 0x3333333333333333ull) + (runs >> 2 & 0x3333333333333333ull);
    runs = (runs + (runs >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return 64 + 32 + 63 * static_cast<size_t>((runs * 0x0101010101010101ull) >> 56);
}

// Decodes the packets that start in the 64 bytes at `in`, the last one
// whole, to `out`, given the block's RunStarts: literals and runs in 16-byte
// stores that may pass their end by up to 31 bytes. The caller has
// kBlockInput bytes at `in` and BlockOutputBound bytes at `out`, and no run
// can pass the image. Sets `used` to the input bytes taken (64 or 65);
// returns the output bytes.
inline size_t DecodeBlock(const uint8_t* in, uint64_t runs, uint8_t* out, size_t& used) {
    uint8_t* o = out;
    size_t at = 0;
    while (runs != 0) {
        const size_t run = static_cast<size_t>(__builtin_ctzll(runs));
        runs &= runs - 1;
        // One store whether or not literals come first: whether they do
        // is what a branch would guess wrong.
        CopyBlocks16(o, in + at, run - at);
        o += run - at;
        const size_t length = in[run] & 0x3Fu;
        FillRun(o, in[run + 1], length);
        o += length;
        at = run + 2;
    }
    // A run in the last two bytes leaves nothing to copy, and a copy from
    // its end would read past kBlockInput.
    if (at < 64) {
        CopyBlocks16(o, in + at, 64 - at);
        o += 64 - at;
        at = 64;
    }
    used = at;
    return static_cast<size_t>(o - out);
}

#else
inline constexpr size_t kLiteralBlock = 8;
inline size_t CopyLiterals(const uint8_t* in, uint8_t* out) { return CopyLiteralsPortable(in, out); }
inline void FillRun(uint8_t* out, uint8_t value, size_t length) { std::memset(out, value, length); }
#endif

// Interleaves `width` bytes of three planes into red, green, blue triples.
// Writes 3 × width bytes exactly.
inline void InterleavePortable(const uint8_t* red, const uint8_t* green, const uint8_t* blue, size_t width,
                               uint8_t* out) {
    for (size_t x = 0; x < width; ++x) {
        out[3 * x] = red[x];
        out[3 * x + 1] = green[x];
        out[3 * x + 2] = blue[x];
    }
}

#if IMAGEREADER_SSE2
// Sixteen pixels at a time: each group of four becomes two pairs of pixels,
// each stored as eight bytes; the two past a pair are rewritten by the next.
inline void InterleaveSse2(const uint8_t* red, const uint8_t* green, const uint8_t* blue, size_t width, uint8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lowPixel = _mm_set1_epi64x(0x0000000000FFFFFFll);
    const __m128i highPixel = _mm_set1_epi64x(0x0000FFFFFF000000ll);
    size_t x = 0;
    // The last pair's store reaches 2 bytes past its pixels: keep it inside the row.
    for (; x + 18 <= width; x += 16) {
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(red + x));
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(green + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + x));
        const __m128i rgLow = _mm_unpacklo_epi8(r, g), rgHigh = _mm_unpackhi_epi8(r, g);
        const __m128i bLow = _mm_unpacklo_epi8(b, zero), bHigh = _mm_unpackhi_epi8(b, zero);
        const __m128i quads[4] = {_mm_unpacklo_epi16(rgLow, bLow), _mm_unpackhi_epi16(rgLow, bLow),
                                  _mm_unpacklo_epi16(rgHigh, bHigh), _mm_unpackhi_epi16(rgHigh, bHigh)};
        for (int q = 0; q < 4; ++q) {
            // r g b 0 r g b 0 in each half becomes r g b r g b 0 0.
            const __m128i v = quads[q];
            const __m128i pairs =
                _mm_or_si128(_mm_and_si128(v, lowPixel), _mm_and_si128(_mm_srli_epi64(v, 8), highPixel));
            uint8_t* at = out + 3 * x + 12 * static_cast<size_t>(q);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at), pairs);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 6), _mm_srli_si128(pairs, 8));
        }
    }
    InterleavePortable(red + x, green + x, blue + x, width - x, out + 3 * x);
}

inline void Interleave(const uint8_t* red, const uint8_t* green, const uint8_t* blue, size_t width, uint8_t* out) {
    InterleaveSse2(red, green, blue, width, out);
}
#else
inline void Interleave(const uint8_t* red, const uint8_t* green, const uint8_t* blue, size_t width, uint8_t* out) {
    InterleavePortable(red, green, blue, width, out);
}
#endif

}  // namespace pcxkernels
