#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "simd/Simd.h"

// Pixel spans the codecs write in bulk: runs of one 4-byte colour (or of
// two alternating ones), runs of table look-ups, and grey from blue, green,
// red. Each pair has a portable and an SSE2 form, chosen in host/internal/Simd.h;
// the tests check the portable forms against the vector ones.
namespace pixelspans {

using Table = uint8_t[256][4];

// `count` pixels alternating first, second, first, ...
inline void FillPairPortable(uint8_t* out, const uint8_t* first, const uint8_t* second, size_t count) {
    uint8_t pair[8];
    std::memcpy(pair, first, 4);
    std::memcpy(pair + 4, second, 4);
    size_t i = 0;
    for (; i + 2 <= count; i += 2) std::memcpy(out + 4 * i, pair, 8);
    if (i < count) std::memcpy(out + 4 * i, first, 4);
}

#if IMAGEREADER_SSE2
inline void FillPairSse2(uint8_t* out, const uint8_t* first, const uint8_t* second, size_t count) {
    uint32_t a, b;
    std::memcpy(&a, first, 4);
    std::memcpy(&b, second, 4);
    const __m128i quad =
        _mm_set_epi32(static_cast<int>(b), static_cast<int>(a), static_cast<int>(b), static_cast<int>(a));
    size_t i = 0;
    for (; i + 4 <= count; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), quad);
    FillPairPortable(out + 4 * i, first, second, count - i);
}
#endif

inline void FillPair(uint8_t* out, const uint8_t* first, const uint8_t* second, size_t count) {
#if IMAGEREADER_SSE2
    FillPairSse2(out, first, second, count);
#else
    FillPairPortable(out, first, second, count);
#endif
}

inline void Fill(uint8_t* out, const uint8_t* pixel, size_t count) { FillPair(out, pixel, pixel, count); }

// As FillPair, but free to write up to `room` pixels (room >= count), so
// that the short runs drawings are made of take whole stores, no tail.
inline void FillPairUpToPortable(uint8_t* out, const uint8_t* first, const uint8_t* second, size_t count, size_t room) {
    if (count + (count & 1) > room) return FillPairPortable(out, first, second, count);
    uint8_t pair[8];
    std::memcpy(pair, first, 4);
    std::memcpy(pair + 4, second, 4);
    for (size_t i = 0; i < count; i += 2) std::memcpy(out + 4 * i, pair, 8);
}

#if IMAGEREADER_SSE2
inline void FillPairUpToSse2(uint8_t* out, const uint8_t* first, const uint8_t* second, size_t count, size_t room) {
    if (count == 0 || ((count + 3) & ~size_t{3}) > room) return FillPairSse2(out, first, second, count);
    uint32_t a, b;
    std::memcpy(&a, first, 4);
    std::memcpy(&b, second, 4);
    const __m128i quad =
        _mm_set_epi32(static_cast<int>(b), static_cast<int>(a), static_cast<int>(b), static_cast<int>(a));
    // Eight pixels whenever there is room, so that runs of up to eight, the
    // most common, take no branch on their length.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), quad);
    if (room >= 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), quad);
    for (size_t i = 8; i < count; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), quad);
}
#endif

inline void FillPairUpTo(uint8_t* out, const uint8_t* first, const uint8_t* second, size_t count, size_t room) {
#if IMAGEREADER_SSE2
    FillPairUpToSse2(out, first, second, count, room);
#else
    FillPairUpToPortable(out, first, second, count, room);
#endif
}

// As FillPair, in whole blocks: writes `count` rounded up to 4 pixels, at
// least kFirst (4 or 8), which the caller must have room for. Runs up to
// kFirst take no branch on their length: a thumbnail's runs are mostly of one
// pixel, a large image's of several.
template <size_t kFirst>
void FillPairBlocksPortable(uint8_t* out, const uint8_t* first, const uint8_t* second, size_t count) {
    static_assert(kFirst == 4 || kFirst == 8, "one or two blocks first");
    uint8_t pair[8];
    std::memcpy(pair, first, 4);
    std::memcpy(pair + 4, second, 4);
    for (size_t i = 0; i < kFirst; i += 2) std::memcpy(out + 4 * i, pair, 8);
    for (size_t i = kFirst; i < count; i += 2) std::memcpy(out + 4 * i, pair, 8);
}

#if IMAGEREADER_SSE2
template <size_t kFirst>
void FillPairBlocksSse2(uint8_t* out, const uint8_t* first, const uint8_t* second, size_t count) {
    static_assert(kFirst == 4 || kFirst == 8, "one or two blocks first");
    int32_t a, b;
    std::memcpy(&a, first, 4);
    std::memcpy(&b, second, 4);
    const __m128i quad = _mm_set_epi32(b, a, b, a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), quad);
    if (kFirst == 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), quad);
    for (size_t i = kFirst; i < count; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), quad);
}
#endif

template <size_t kFirst>
void FillPairBlocks(uint8_t* out, const uint8_t* first, const uint8_t* second, size_t count) {
#if IMAGEREADER_SSE2
    FillPairBlocksSse2<kFirst>(out, first, second, count);
#else
    FillPairBlocksPortable<kFirst>(out, first, second, count);
#endif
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

#if IMAGEREADER_SSE2
// SSE2 targets are little-endian, so an entry's bytes read as a word with
// blue lowest.
inline void OpaqueEntriesSse2(uint8_t (*table)[4], const uint8_t* entries, size_t count, size_t entryBytes) {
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
#endif

inline void OpaqueEntries(Table& table, const uint8_t* entries, size_t count, size_t entryBytes) {
#if IMAGEREADER_SSE2
    OpaqueEntriesSse2(table, entries, count, entryBytes);
#else
    OpaqueEntriesPortable(table, entries, count, entryBytes);
#endif
}

// Four at a time: the loads are independent, so they overlap.
inline void LookUp(uint8_t* out, const uint8_t* indices, size_t count, const Table& table) {
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const uint8_t i0 = indices[i], i1 = indices[i + 1], i2 = indices[i + 2], i3 = indices[i + 3];
        std::memcpy(out + 4 * i, table[i0], 4);
        std::memcpy(out + 4 * i + 4, table[i1], 4);
        std::memcpy(out + 4 * i + 8, table[i2], 4);
        std::memcpy(out + 4 * i + 12, table[i3], 4);
    }
    for (; i < count; ++i) std::memcpy(out + 4 * i, table[indices[i]], 4);
}

// Outputs at least this large leave the cache before anyone reads them:
// their stores may bypass it, which saves reading each line in first.
constexpr uint64_t kStreamingBytes = uint64_t{8} << 20;

#if IMAGEREADER_SSE2
// As LookUp, with stores that bypass the cache for the aligned middle; the
// portable form is LookUp itself.
inline void LookUpStreamingSse2(uint8_t* out, const uint8_t* indices, size_t count, const Table& table) {
    size_t i = 0;
    for (; i < count && (reinterpret_cast<uintptr_t>(out + 4 * i) & 15) != 0; ++i)
        std::memcpy(out + 4 * i, table[indices[i]], 4);
    for (; i + 4 <= count; i += 4) {
        int32_t p0, p1, p2, p3;
        std::memcpy(&p0, table[indices[i]], 4);
        std::memcpy(&p1, table[indices[i + 1]], 4);
        std::memcpy(&p2, table[indices[i + 2]], 4);
        std::memcpy(&p3, table[indices[i + 3]], 4);
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_set_epi32(p3, p2, p1, p0));
    }
    _mm_sfence();
    for (; i < count; ++i) std::memcpy(out + 4 * i, table[indices[i]], 4);
}
#endif

inline void LookUpStreaming(uint8_t* out, const uint8_t* indices, size_t count, const Table& table) {
#if IMAGEREADER_SSE2
    LookUpStreamingSse2(out, indices, count, table);
#else
    LookUp(out, indices, count, table);
#endif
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
        const uint32_t s0 = (w0 & 0xFF) + (w0 >> 8 & 0xFF) + (w0 >> 16 & 0xFF);
        const uint32_t s1 = (w0 >> 24) + (w1 & 0xFF) + (w1 >> 8 & 0xFF);
        const uint32_t s2 = (w1 >> 16 & 0xFF) + (w1 >> 24) + (w2 & 0xFF);
        const uint32_t s3 = (w2 >> 8 & 0xFF) + (w2 >> 16 & 0xFF) + (w2 >> 24);
        const uint32_t four = Third(s0) | Third(s1) << 8 | Third(s2) << 16 | Third(s3) << 24;
        std::memcpy(grey + j, &four, 4);
    }
    for (; j < pixels; ++j, bgr += 3) grey[j] = static_cast<uint8_t>(Third(bgr[0] + bgr[1] + bgr[2]));
}

#if IMAGEREADER_SSE2
// The sums of pixels k and k + 4, one in each half: a load at pixel k holds
// pixel k in its low three bytes and pixel k + 4 in bytes 12 to 14, and a
// sum of absolute differences from zero adds each half.
inline __m128i SumOfTwo(const uint8_t* bgr) {
    const __m128i mask = _mm_set_epi32(0x00FFFFFF, 0, 0, 0x00FFFFFF);
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr));
    return _mm_sad_epu8(_mm_and_si128(pixels, mask), _mm_setzero_si128());
}

// Eight pixels' means in eight 16-bit words. Packing leaves the pixels in
// the order 0 4 1 5 2 6 3 7, which three word shuffles undo: fewer steps
// than shifting each sum into place.
inline __m128i SumsOfEight(const uint8_t* bgr) {
    const __m128i low = _mm_packs_epi32(SumOfTwo(bgr), SumOfTwo(bgr + 3));
    const __m128i high = _mm_packs_epi32(SumOfTwo(bgr + 6), SumOfTwo(bgr + 9));
    __m128i words = _mm_packs_epi32(low, high);
    words = _mm_shufflehi_epi16(_mm_shufflelo_epi16(words, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
    words = _mm_shuffle_epi32(words, _MM_SHUFFLE(3, 1, 2, 0));
    return _mm_srli_epi16(_mm_mulhi_epu16(words, _mm_set1_epi16(static_cast<short>(0xAAAB))), 1);
}

inline void GreySse2(const uint8_t* bgr, size_t pixels, uint8_t* grey) {
    size_t j = 0;
    // Sixteen pixels read 49 bytes: the last load passes them by one.
    for (; j + 17 <= pixels; j += 16, bgr += 48) {
        const __m128i low = SumsOfEight(bgr), high = SumsOfEight(bgr + 24);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(grey + j), _mm_packus_epi16(low, high));
    }
    GreyPortable(bgr, pixels - j, grey + j);
}
#endif

inline void Grey(const uint8_t* bgr, size_t pixels, uint8_t* grey) {
#if IMAGEREADER_SSE2
    GreySse2(bgr, pixels, grey);
#else
    GreyPortable(bgr, pixels, grey);
#endif
}

}  // namespace pixelspans
