#pragma once

// The k-means inner loops over squared distances, each with a portable form
// and an SSE2 form; host/internal/Simd.h chooses which one KMeans runs, and
// the tests run both.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "simd/Simd.h"
#include "pixels/quantizer/Rgb.h"

namespace pixels::quantizer {
namespace distances {

// Writes reach << 8 | j to `chosen` for each j < count, j != self, with
// row[j] <= within; returns how many. `chosen` has room for count.
inline size_t GatherWithinPortable(const int* row, int count, int within, int self, uint32_t* chosen, int from = 0) {
    size_t n = 0;
    for (int j = from; j < count; ++j) {
        chosen[n] = static_cast<uint32_t>(row[j]) << 8 | static_cast<uint32_t>(j);
        n += row[j] <= within && j != self;
    }
    return n;
}

#if IMAGEREADER_SSE2
// Most centres lie beyond the limit: four are passed over at a time.
inline size_t GatherWithinSse2(const int* row, int count, int within, int self, uint32_t* chosen) {
    const __m128i bound = _mm_set1_epi32(within + 1);
    size_t n = 0;
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        const __m128i apart = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + j));
        for (int near = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(apart, bound))); near != 0; near &= near - 1) {
            const int k = j + __builtin_ctz(static_cast<unsigned>(near));
            chosen[n] = static_cast<uint32_t>(row[k]) << 8 | static_cast<uint32_t>(k);
            n += k != self;
        }
    }
    return n + GatherWithinPortable(row, count, within, self, chosen + n, j);
}
#endif

inline size_t GatherWithin(const int* row, int count, int within, int self, uint32_t* chosen) {
#if IMAGEREADER_SSE2
    return GatherWithinSse2(row, count, within, self, chosen);
#else
    return GatherWithinPortable(row, count, within, self, chosen);
#endif
}

// Lowers each of `padded` keys to squared distance << 8 | j where `centre`
// (centre j) is nearer than the key says. rg holds red | green << 16, blue
// the blue; `padded` is a multiple of 4.
inline void LowerKeysPortable(const uint32_t* rg, const uint32_t* blue, int32_t* keys, size_t padded, const Rgb& centre,
                              int j) {
    for (size_t i = 0; i < padded; ++i) {
        const int dr = static_cast<int>(rg[i] & 0xFFFF) - centre.r, dg = static_cast<int>(rg[i] >> 16) - centre.g,
                  db = static_cast<int>(blue[i]) - centre.b;
        keys[i] = std::min(keys[i], (dr * dr + dg * dg + db * db) << 8 | j);
    }
}

#if IMAGEREADER_SSE2
// Each pair of 16-bit differences multiplied and added: red² + green², and blue².
inline void LowerKeysSse2(const uint32_t* rg, const uint32_t* blue, int32_t* keys, size_t padded, const Rgb& centre,
                          int j) {
    const __m128i centreRg =
        _mm_set1_epi32(static_cast<int>(static_cast<uint32_t>(centre.r) | static_cast<uint32_t>(centre.g) << 16));
    const __m128i centreB = _mm_set1_epi32(centre.b);
    const __m128i index = _mm_set1_epi32(j);
    for (size_t i = 0; i < padded; i += 4) {
        const __m128i dRg = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rg + i)), centreRg);
        const __m128i dB = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + i)), centreB);
        const __m128i distance = _mm_add_epi32(_mm_madd_epi16(dRg, dRg), _mm_madd_epi16(dB, dB));
        const __m128i key = _mm_or_si128(_mm_slli_epi32(distance, 8), index);
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + i));
        const __m128i lower = _mm_cmplt_epi32(key, old);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(keys + i),
                         _mm_or_si128(_mm_and_si128(lower, key), _mm_andnot_si128(lower, old)));
    }
}
#endif

inline void LowerKeys(const uint32_t* rg, const uint32_t* blue, int32_t* keys, size_t padded, const Rgb& centre,
                      int j) {
#if IMAGEREADER_SSE2
    LowerKeysSse2(rg, blue, keys, padded, centre, j);
#else
    LowerKeysPortable(rg, blue, keys, padded, centre, j);
#endif
}

}  // namespace distances
}  // namespace pixels::quantizer
