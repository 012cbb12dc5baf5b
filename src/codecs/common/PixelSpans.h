#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "simd/Cpu.h"
#include "simd/Simd.h"

// Pixel spans the codecs write in bulk: runs of one 4-byte colour (or of
// two alternating ones), runs of table look-ups, and grey from blue, green,
// red. Each has a portable form and vector forms; the plain entry points
// call the one simd::ActiveLevel() picks, chosen on first use, and the
// Form functions hand out any of them, so that tests run every one.
//
// The fills are written once over a block of 16 or 32 bytes (Block below):
// the portable and SSE2 forms take 16, the AVX2 form 32, each compiled with
// its level's target attribute around the same always-inlined code, so that
// the compiler lowers the block to what the level has.
#if defined(__GNUC__)
#define IMAGEREADER_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define IMAGEREADER_ALWAYS_INLINE inline
#endif

namespace pixelspans {

using Table = uint8_t[256][4];

// Two pixels as the 8 bytes first, second, read as one integer; built in
// registers, since a word read back from two narrower stores would wait for
// them.
IMAGEREADER_ALWAYS_INLINE uint64_t PairWord(const uint8_t* first, const uint8_t* second) {
    uint32_t a, b;
    std::memcpy(&a, first, 4);
    std::memcpy(&b, second, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return uint64_t{a} << 32 | b;
#else
    return uint64_t{b} << 32 | a;
#endif
}

// kBytes bytes held in registers, as 64-bit lanes. Blocks pass only by
// reference: a vector passed by value would take a calling convention of
// its level.
template <size_t kBytes>
struct Block {
#if defined(__GNUC__)
    typedef uint64_t Type __attribute__((vector_size(kBytes)));
#endif
    static constexpr size_t kPixels = kBytes / 4;

    // first, second, first, ...
    static IMAGEREADER_ALWAYS_INLINE void Pair(Type& v, const uint8_t* first, const uint8_t* second) {
        v = Type{} + PairWord(first, second);
    }
    // One pixel throughout.
    static IMAGEREADER_ALWAYS_INLINE void Repeat(Type& v, const uint8_t* pixel) {
        typedef uint32_t Words __attribute__((vector_size(kBytes)));
        uint32_t word;
        std::memcpy(&word, pixel, 4);
        const Words words = Words{} + word;
        std::memcpy(&v, &words, kBytes);
    }
    static IMAGEREADER_ALWAYS_INLINE void Load(Type& v, const uint8_t* p) { std::memcpy(&v, p, kBytes); }
    static IMAGEREADER_ALWAYS_INLINE void Store(uint8_t* p, const Type& v) { std::memcpy(p, &v, kBytes); }
    // All ones when `on`, else zero.
    static IMAGEREADER_ALWAYS_INLINE void Mask(Type& v, bool on) { v = Type{} - static_cast<uint64_t>(on); }
};

// The block of compilers without vector types: one 64-bit integer.
template <>
struct Block<8> {
    using Type = uint64_t;
    static constexpr size_t kPixels = 2;
    static IMAGEREADER_ALWAYS_INLINE void Pair(Type& v, const uint8_t* first, const uint8_t* second) {
        v = PairWord(first, second);
    }
    static IMAGEREADER_ALWAYS_INLINE void Repeat(Type& v, const uint8_t* pixel) { Pair(v, pixel, pixel); }
    static IMAGEREADER_ALWAYS_INLINE void Load(Type& v, const uint8_t* p) { std::memcpy(&v, p, 8); }
    static IMAGEREADER_ALWAYS_INLINE void Store(uint8_t* p, const Type& v) { std::memcpy(p, &v, 8); }
    static IMAGEREADER_ALWAYS_INLINE void Mask(Type& v, bool on) { v = Type{0} - static_cast<uint64_t>(on); }
};

// The block each level's forms take. The portable forms take a generic
// vector where the compiler has them, which it lowers to what any target
// offers (SSE2 on every x86-64, NEON, or plain words).
#if defined(__GNUC__)
constexpr size_t kPortableBytes = 16;
#else
constexpr size_t kPortableBytes = 8;
#endif
#if IMAGEREADER_SIMD_BUILT
constexpr size_t kSse2Bytes = 16, kAvx2Bytes = 32;
#endif

// `count` pixels alternating first, second, first, ..., exactly.
template <size_t kBytes>
IMAGEREADER_ALWAYS_INLINE void FillPairWith(uint8_t* out, const uint8_t* first, const uint8_t* second, size_t count) {
    using B = Block<kBytes>;
    typename B::Type blocks;
    B::Pair(blocks, first, second);
    size_t i = 0;
    for (; i + B::kPixels <= count; i += B::kPixels) B::Store(out + 4 * i, blocks);
    uint64_t pair;
    Block<8>::Pair(pair, first, second);
    for (; i + 2 <= count; i += 2) Block<8>::Store(out + 4 * i, pair);
    if (i < count) std::memcpy(out + 4 * i, first, 4);
}

// As FillPairWith, in whole blocks: writes `count` rounded up to a block,
// and at least kFirst pixels rounded up to a block, which the caller must
// have room for. Runs up to kFirst take no branch on their length.
template <size_t kBytes, size_t kFirst>
IMAGEREADER_ALWAYS_INLINE void PutBlocks(uint8_t* out, const typename Block<kBytes>::Type& blocks, size_t count) {
    using B = Block<kBytes>;
    for (size_t i = 0; i < kFirst; i += B::kPixels) B::Store(out + 4 * i, blocks);
    for (size_t i = (kFirst + B::kPixels - 1) / B::kPixels * B::kPixels; i < count; i += B::kPixels)
        B::Store(out + 4 * i, blocks);
}

template <size_t kBytes, size_t kFirst>
IMAGEREADER_ALWAYS_INLINE void FillPairBlocksWith(uint8_t* out, const uint8_t* first, const uint8_t* second,
                                                  size_t count) {
    typename Block<kBytes>::Type blocks;
    Block<kBytes>::Pair(blocks, first, second);
    PutBlocks<kBytes, kFirst>(out, blocks, count);
}

// The same for one colour.
template <size_t kBytes, size_t kFirst>
IMAGEREADER_ALWAYS_INLINE void FillBlocksWith(uint8_t* out, const uint8_t* pixel, size_t count) {
    typename Block<kBytes>::Type blocks;
    Block<kBytes>::Repeat(blocks, pixel);
    PutBlocks<kBytes, kFirst>(out, blocks, count);
}

// The most pixels FillPairBlocksWith writes past a run of at least one.
template <size_t kBytes, size_t kFirst>
constexpr size_t kBlocksOverreach = (kFirst > Block<kBytes>::kPixels
                                         ? (kFirst + Block<kBytes>::kPixels - 1) / Block<kBytes>::kPixels *
                                               Block<kBytes>::kPixels
                                         : Block<kBytes>::kPixels) -
                                    1;

// As FillPairWith, but free to write up to `room` pixels (room >= count), so
// that the short runs drawings are made of take whole blocks, no tail.
template <size_t kBytes>
IMAGEREADER_ALWAYS_INLINE void FillPairUpToWith(uint8_t* out, const uint8_t* first, const uint8_t* second, size_t count,
                                                size_t room) {
    using B = Block<kBytes>;
    const size_t whole = (count + B::kPixels - 1) / B::kPixels * B::kPixels;
    if (count == 0 || whole > room) return FillPairWith<kBytes>(out, first, second, count);
    typename B::Type blocks;
    B::Pair(blocks, first, second);
    for (size_t i = 0; i < count; i += B::kPixels) B::Store(out + 4 * i, blocks);
}

using FillPairFn = void (*)(uint8_t*, const uint8_t*, const uint8_t*, size_t);
using FillPairUpToFn = void (*)(uint8_t*, const uint8_t*, const uint8_t*, size_t, size_t);

inline void FillPairPortable(uint8_t* out, const uint8_t* first, const uint8_t* second, size_t count) {
    FillPairWith<kPortableBytes>(out, first, second, count);
}
inline void FillPairUpToPortable(uint8_t* out, const uint8_t* first, const uint8_t* second, size_t count, size_t room) {
    FillPairUpToWith<kPortableBytes>(out, first, second, count, room);
}
#if IMAGEREADER_SIMD_BUILT
IMAGEREADER_TARGET_SSE2 inline void FillPairSse2(uint8_t* out, const uint8_t* first, const uint8_t* second,
                                                 size_t count) {
    FillPairWith<kSse2Bytes>(out, first, second, count);
}
IMAGEREADER_TARGET_AVX2 inline void FillPairAvx2(uint8_t* out, const uint8_t* first, const uint8_t* second,
                                                 size_t count) {
    FillPairWith<kAvx2Bytes>(out, first, second, count);
}
IMAGEREADER_TARGET_SSE2 inline void FillPairUpToSse2(uint8_t* out, const uint8_t* first, const uint8_t* second,
                                                     size_t count, size_t room) {
    FillPairUpToWith<kSse2Bytes>(out, first, second, count, room);
}
IMAGEREADER_TARGET_AVX2 inline void FillPairUpToAvx2(uint8_t* out, const uint8_t* first, const uint8_t* second,
                                                     size_t count, size_t room) {
    FillPairUpToWith<kAvx2Bytes>(out, first, second, count, room);
}
#endif

inline FillPairFn FillPairForm(simd::Level level) {
#if IMAGEREADER_SIMD_BUILT
    if (level >= simd::Level::kAvx2) return FillPairAvx2;
    if (level >= simd::Level::kSse2) return FillPairSse2;
#endif
    static_cast<void>(level);
    return FillPairPortable;
}

inline FillPairUpToFn FillPairUpToForm(simd::Level level) {
#if IMAGEREADER_SIMD_BUILT
    if (level >= simd::Level::kAvx2) return FillPairUpToAvx2;
    if (level >= simd::Level::kSse2) return FillPairUpToSse2;
#endif
    static_cast<void>(level);
    return FillPairUpToPortable;
}

inline void FillPair(uint8_t* out, const uint8_t* first, const uint8_t* second, size_t count) {
    static const FillPairFn form = FillPairForm(simd::ActiveLevel());
    form(out, first, second, count);
}

inline void Fill(uint8_t* out, const uint8_t* pixel, size_t count) { FillPair(out, pixel, pixel, count); }

inline void FillPairUpTo(uint8_t* out, const uint8_t* first, const uint8_t* second, size_t count, size_t room) {
    static const FillPairUpToFn form = FillPairUpToForm(simd::ActiveLevel());
    form(out, first, second, count, room);
}

// Table entries from `count` colour-map entries of `entryBytes` (3 or 4)
// bytes each, blue, green, red first: the fourth byte becomes 255.
inline void OpaqueEntriesPortable(uint8_t (*table)[4], const uint8_t* entries, size_t count, size_t entryBytes) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = entries + entryBytes * i;
        const uint8_t pixel[4] = {e[0], e[1], e[2], 255};
        std::memcpy(table[i], pixel, 4);
    }
}

#if IMAGEREADER_SIMD_BUILT
// x86 is little-endian, so an entry's bytes read as a word with blue lowest.
IMAGEREADER_TARGET_SSE2 inline void OpaqueEntriesSse2(uint8_t (*table)[4], const uint8_t* entries, size_t count,
                                                      size_t entryBytes) {
    size_t i = 0;
    if (entryBytes == 4) {
        const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        for (; i + 4 <= count; i += 4) {
            const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + 4 * i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(table[i]), _mm_or_si128(four, alpha));
        }
    } else {
        // Two 3-byte entries from a load of eight bytes, while a third entry
        // follows to hold the overreach.
        for (; i + 3 <= count; i += 2) {
            uint64_t pair;
            std::memcpy(&pair, entries + 3 * i, 8);
            pair = (pair & 0xFFFFFF) | (pair << 8 & 0xFFFFFF00000000ull) | 0xFF000000FF000000ull;
            std::memcpy(table[i], &pair, 8);
        }
    }
    OpaqueEntriesPortable(table + i, entries + entryBytes * i, count - i, entryBytes);
}

// Four 3-byte entries a shuffle, while a fifth's bytes follow to hold the
// load's overreach.
IMAGEREADER_TARGET_SSSE3 inline void OpaqueEntriesSsse3(uint8_t (*table)[4], const uint8_t* entries, size_t count,
                                                        size_t entryBytes) {
    if (entryBytes == 4) return OpaqueEntriesSse2(table, entries, count, entryBytes);
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    size_t i = 0;
    for (; i + 6 <= count; i += 4) {
        const __m128i twelve = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + 3 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(table[i]), _mm_or_si128(_mm_shuffle_epi8(twelve, spread), alpha));
    }
    OpaqueEntriesSse2(table + i, entries + 3 * i, count - i, 3);
}
#endif

using OpaqueEntriesFn = void (*)(uint8_t (*)[4], const uint8_t*, size_t, size_t);

inline OpaqueEntriesFn OpaqueEntriesForm(simd::Level level) {
#if IMAGEREADER_SIMD_BUILT
    if (level >= simd::Level::kSsse3) return OpaqueEntriesSsse3;
    if (level >= simd::Level::kSse2) return OpaqueEntriesSse2;
#endif
    static_cast<void>(level);
    return OpaqueEntriesPortable;
}

inline void OpaqueEntries(Table& table, const uint8_t* entries, size_t count, size_t entryBytes) {
    static const OpaqueEntriesFn form = OpaqueEntriesForm(simd::ActiveLevel());
    form(table, entries, count, entryBytes);
}

// Table look-ups: `count` pixels, each the entry its index names, four at
// a time: the loads are independent and overlap. The vector forms put four
// entries together for one store, as GCC's -O2 does with the plain loop;
// at -O3 GCC would vectorise that loop further into an emulated gather
// (lane by lane inserts and spills) at twice the cost, so no form leaves it
// a loop to vectorise. Gathers (AVX2) measured 1.4 times slower still.
inline void LookUpPortable(uint8_t* out, const uint8_t* indices, size_t count, const Table& table) {
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        uint32_t e0, e1, e2, e3;
        std::memcpy(&e0, table[indices[i]], 4);
        std::memcpy(&e1, table[indices[i + 1]], 4);
        std::memcpy(&e2, table[indices[i + 2]], 4);
        std::memcpy(&e3, table[indices[i + 3]], 4);
#if defined(__GNUC__)
        // Put together in a generic vector, as the vector forms do: a loop
        // the vectoriser has nothing left to do in.
        typedef uint32_t Words __attribute__((vector_size(16)));
        const Words four = {e0, e1, e2, e3};
        std::memcpy(out + 4 * i, &four, 16);
#else
        std::memcpy(out + 4 * i, &e0, 4);
        std::memcpy(out + 4 * i + 4, &e1, 4);
        std::memcpy(out + 4 * i + 8, &e2, 4);
        std::memcpy(out + 4 * i + 12, &e3, 4);
#endif
    }
    for (; i < count; ++i) std::memcpy(out + 4 * i, table[indices[i]], 4);
}

using LookUpFn = void (*)(uint8_t*, const uint8_t*, size_t, const Table&);

// Outputs at least this large leave the cache before anyone reads them:
// their stores may bypass it, which saves reading each line in first.
constexpr uint64_t kStreamingBytes = uint64_t{8} << 20;

#if IMAGEREADER_SIMD_BUILT
// Four entries for one store. Set from four words, the compiler loads
// some into general registers and some straight into vector ones, which
// spreads them over more load ports than four vector loads: 20% faster on
// the Zen machine we measured.
IMAGEREADER_TARGET_SSE2 inline __m128i FourEntries(const uint8_t* indices, const Table& table) {
    int32_t e0, e1, e2, e3;
    std::memcpy(&e0, table[indices[0]], 4);
    std::memcpy(&e1, table[indices[1]], 4);
    std::memcpy(&e2, table[indices[2]], 4);
    std::memcpy(&e3, table[indices[3]], 4);
    return _mm_set_epi32(e3, e2, e1, e0);
}

IMAGEREADER_TARGET_SSE2 inline void LookUpSse2(uint8_t* out, const uint8_t* indices, size_t count, const Table& table) {
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), FourEntries(indices + i, table));
    for (; i < count; ++i) std::memcpy(out + 4 * i, table[indices[i]], 4);
}

// As LookUp, with stores that bypass the cache for the aligned middle.
IMAGEREADER_TARGET_SSE2 inline void LookUpStreamingSse2(uint8_t* out, const uint8_t* indices, size_t count,
                                                        const Table& table) {
    size_t i = 0;
    for (; i < count && (reinterpret_cast<uintptr_t>(out + 4 * i) & 15) != 0; ++i)
        std::memcpy(out + 4 * i, table[indices[i]], 4);
    for (; i + 4 <= count; i += 4)
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + 4 * i), FourEntries(indices + i, table));
    _mm_sfence();
    for (; i < count; ++i) std::memcpy(out + 4 * i, table[indices[i]], 4);
}
#endif

inline LookUpFn LookUpForm(simd::Level level) {
#if IMAGEREADER_SIMD_BUILT
    if (level >= simd::Level::kSse2) return LookUpSse2;
#endif
    static_cast<void>(level);
    return LookUpPortable;
}

// `rows` rows of `width` look-ups each, row r from in + r × inStride to
// out + r × outStep: one call for a whole small image, whose rows are too
// short to pay a call each.
using LookUpRowsFn = void (*)(uint8_t* out, ptrdiff_t outStep, const uint8_t* in, size_t inStride, size_t width,
                              size_t rows, const Table& table);

template <LookUpFn kRow>
IMAGEREADER_ALWAYS_INLINE void LookUpRowsWith(uint8_t* out, ptrdiff_t outStep, const uint8_t* in, size_t inStride,
                                              size_t width, size_t rows, const Table& table) {
    for (size_t r = 0; r < rows; ++r) {
        kRow(out, in, width, table);
        // Stop before stepping past either end.
        if (r + 1 == rows) break;
        in += inStride;
        out += outStep;
    }
}

inline void LookUpRowsPortable(uint8_t* out, ptrdiff_t outStep, const uint8_t* in, size_t inStride, size_t width,
                               size_t rows, const Table& table) {
    LookUpRowsWith<LookUpPortable>(out, outStep, in, inStride, width, rows, table);
}
#if IMAGEREADER_SIMD_BUILT
IMAGEREADER_TARGET_SSE2 inline void LookUpRowsSse2(uint8_t* out, ptrdiff_t outStep, const uint8_t* in, size_t inStride,
                                                   size_t width, size_t rows, const Table& table) {
    LookUpRowsWith<LookUpSse2>(out, outStep, in, inStride, width, rows, table);
}
#endif

inline LookUpRowsFn LookUpRowsForm(simd::Level level) {
#if IMAGEREADER_SIMD_BUILT
    if (level >= simd::Level::kSse2) return LookUpRowsSse2;
#endif
    static_cast<void>(level);
    return LookUpRowsPortable;
}

inline void LookUpRows(uint8_t* out, ptrdiff_t outStep, const uint8_t* in, size_t inStride, size_t width, size_t rows,
                       const Table& table) {
    static const LookUpRowsFn form = LookUpRowsForm(simd::ActiveLevel());
    form(out, outStep, in, inStride, width, rows, table);
}

// The portable form is LookUpPortable itself.
inline LookUpFn LookUpStreamingForm(simd::Level level) {
#if IMAGEREADER_SIMD_BUILT
    if (level >= simd::Level::kSse2) return LookUpStreamingSse2;
#endif
    static_cast<void>(level);
    return LookUpPortable;
}

inline void LookUp(uint8_t* out, const uint8_t* indices, size_t count, const Table& table) {
    static const LookUpFn form = LookUpForm(simd::ActiveLevel());
    form(out, indices, count, table);
}

inline void LookUpStreaming(uint8_t* out, const uint8_t* indices, size_t count, const Table& table) {
    static const LookUpFn form = LookUpStreamingForm(simd::ActiveLevel());
    form(out, indices, count, table);
}

// `count` pixels from nibbles, high nibble first in each byte.
inline void LookUpNibbles(uint8_t* out, const uint8_t* bytes, size_t count, const Table& table) {
    size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const uint8_t b = bytes[i / 2];
        std::memcpy(out + 4 * i, table[b >> 4], 4);
        std::memcpy(out + 4 * i + 4, table[b & 0xF], 4);
    }
    if (i < count) std::memcpy(out + 4 * i, table[bytes[i / 2] >> 4], 4);
}

// A sum of three bytes divided by 3: exact for every sum up to 765.
inline uint32_t Third(uint32_t sum) { return sum * 0xAAABu >> 17; }

// The mean of each pixel's blue, green and red. Both forms are safe in
// place: bytes j and on are written only after bytes 3j and on are read.
inline void GreyPortable(const uint8_t* bgr, size_t pixels, uint8_t* grey) {
    size_t j = 0;
    // Four pixels are three whole words.
    for (; j + 4 <= pixels; j += 4, bgr += 12) {
        uint32_t w0, w1, w2;
        std::memcpy(&w0, bgr, 4);
        std::memcpy(&w1, bgr + 4, 4);
        std::memcpy(&w2, bgr + 8, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        w0 = __builtin_bswap32(w0);
        w1 = __builtin_bswap32(w1);
        w2 = __builtin_bswap32(w2);
#endif
        const uint32_t s0 = (w0 & 0xFF) + (w0 >> 8 & 0xFF) + (w0 >> 16 & 0xFF);
        const uint32_t s1 = (w0 >> 24) + (w1 & 0xFF) + (w1 >> 8 & 0xFF);
        const uint32_t s2 = (w1 >> 16 & 0xFF) + (w1 >> 24) + (w2 & 0xFF);
        const uint32_t s3 = (w2 >> 8 & 0xFF) + (w2 >> 16 & 0xFF) + (w2 >> 24);
        const uint8_t four[4] = {static_cast<uint8_t>(Third(s0)), static_cast<uint8_t>(Third(s1)),
                                 static_cast<uint8_t>(Third(s2)), static_cast<uint8_t>(Third(s3))};
        std::memcpy(grey + j, four, 4);
    }
    for (; j < pixels; ++j, bgr += 3) grey[j] = static_cast<uint8_t>(Third(bgr[0] + bgr[1] + bgr[2]));
}

#if IMAGEREADER_SIMD_BUILT
// The sums of pixels k and k + 4, one in each half: a load at pixel k holds
// pixel k in its low three bytes and pixel k + 4 in bytes 12 to 14, and a
// sum of absolute differences from zero adds each half.
IMAGEREADER_TARGET_SSE2 inline __m128i SumOfTwo(const uint8_t* bgr) {
    const __m128i mask = _mm_set_epi32(0x00FFFFFF, 0, 0, 0x00FFFFFF);
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr));
    return _mm_sad_epu8(_mm_and_si128(pixels, mask), _mm_setzero_si128());
}

// Eight pixels' means in eight 16-bit words. Packing leaves the pixels in
// the order 0 4 1 5 2 6 3 7, which three word shuffles undo: fewer steps
// than shifting each sum into place.
IMAGEREADER_TARGET_SSE2 inline __m128i SumsOfEight(const uint8_t* bgr) {
    const __m128i low = _mm_packs_epi32(SumOfTwo(bgr), SumOfTwo(bgr + 3));
    const __m128i high = _mm_packs_epi32(SumOfTwo(bgr + 6), SumOfTwo(bgr + 9));
    __m128i words = _mm_packs_epi32(low, high);
    words = _mm_shufflehi_epi16(_mm_shufflelo_epi16(words, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
    words = _mm_shuffle_epi32(words, _MM_SHUFFLE(3, 1, 2, 0));
    return _mm_srli_epi16(_mm_mulhi_epu16(words, _mm_set1_epi16(static_cast<short>(0xAAAB))), 1);
}

IMAGEREADER_TARGET_SSE2 inline void GreySse2(const uint8_t* bgr, size_t pixels, uint8_t* grey) {
    size_t j = 0;
    // Sixteen pixels read 49 bytes: the last load passes them by one.
    for (; j + 17 <= pixels; j += 16, bgr += 48) {
        const __m128i low = SumsOfEight(bgr), high = SumsOfEight(bgr + 24);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(grey + j), _mm_packus_epi16(low, high));
    }
    GreyPortable(bgr, pixels - j, grey + j);
}
#endif

using GreyFn = void (*)(const uint8_t*, size_t, uint8_t*);

inline GreyFn GreyForm(simd::Level level) {
#if IMAGEREADER_SIMD_BUILT
    if (level >= simd::Level::kSse2) return GreySse2;
#endif
    static_cast<void>(level);
    return GreyPortable;
}

inline void Grey(const uint8_t* bgr, size_t pixels, uint8_t* grey) {
    static const GreyFn form = GreyForm(simd::ActiveLevel());
    form(bgr, pixels, grey);
}

}  // namespace pixelspans
