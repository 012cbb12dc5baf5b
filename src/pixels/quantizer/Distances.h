#pragma once

// The k-means inner loops over squared distances. Each has a portable form
// and, on x86, SSE2 and AVX2 forms built with their target attributes;
// KMeans reads simd::ActiveLevel() once and runs the forms of that level,
// and the tests call every form the CPU runs beside the portable one.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "pixels/quantizer/Rgb.h"
#include "simd/Cpu.h"
#include "simd/Simd.h"

namespace pixels::quantizer {
namespace distances {

// Writes reach << 8 | j to `chosen` for each j < count, j != self, with
// row[j] <= within; returns how many. `chosen` has room for count.
inline size_t GatherWithinFrom(int from, const int* row, int count, int within, int self, uint32_t* chosen) {
    size_t n = 0;
    for (int j = from; j < count; ++j) {
        chosen[n] = static_cast<uint32_t>(row[j]) << 8 | static_cast<uint32_t>(j);
        n += row[j] <= within && j != self;
    }
    return n;
}

inline size_t GatherWithinPortable(const int* row, int count, int within, int self, uint32_t* chosen) {
    return GatherWithinFrom(0, row, count, within, self, chosen);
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

#if IMAGEREADER_SIMD_BUILT
// Most centres lie beyond the limit: four are passed over at a time.
IMAGEREADER_TARGET_SSE2 inline size_t GatherWithinSse2(const int* row, int count, int within, int self,
                                                       uint32_t* chosen) {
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
    return n + GatherWithinFrom(j, row, count, within, self, chosen + n);
}

// Each pair of 16-bit differences multiplied and added: red² + green², and blue².
IMAGEREADER_TARGET_SSE2 inline void LowerKeysSse2(const uint32_t* rg, const uint32_t* blue, int32_t* keys,
                                                  size_t padded, const Rgb& centre, int j) {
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

// Eight at a time.
IMAGEREADER_TARGET_AVX2 inline size_t GatherWithinAvx2(const int* row, int count, int within, int self,
                                                       uint32_t* chosen) {
    const __m256i bound = _mm256_set1_epi32(within + 1);
    size_t n = 0;
    int j = 0;
    for (; j + 8 <= count; j += 8) {
        const __m256i apart = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + j));
        for (int near = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(bound, apart))); near != 0;
             near &= near - 1) {
            const int k = j + __builtin_ctz(static_cast<unsigned>(near));
            chosen[n] = static_cast<uint32_t>(row[k]) << 8 | static_cast<uint32_t>(k);
            n += k != self;
        }
    }
    return n + GatherWithinFrom(j, row, count, within, self, chosen + n);
}

// Eight at a time, a last four in 128 bits. About 8% off a photo's quantizing
// against the SSE2 form.
IMAGEREADER_TARGET_AVX2 inline void LowerKeysAvx2(const uint32_t* rg, const uint32_t* blue, int32_t* keys,
                                                  size_t padded, const Rgb& centre, int j) {
    const int centreRg = static_cast<int>(static_cast<uint32_t>(centre.r) | static_cast<uint32_t>(centre.g) << 16);
    const __m256i centreRg8 = _mm256_set1_epi32(centreRg);
    const __m256i centreB8 = _mm256_set1_epi32(centre.b);
    const __m256i index8 = _mm256_set1_epi32(j);
    size_t i = 0;
    for (; i + 8 <= padded; i += 8) {
        const __m256i dRg = _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rg + i)), centreRg8);
        const __m256i dB = _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(blue + i)), centreB8);
        const __m256i distance = _mm256_add_epi32(_mm256_madd_epi16(dRg, dRg), _mm256_madd_epi16(dB, dB));
        const __m256i key = _mm256_or_si256(_mm256_slli_epi32(distance, 8), index8);
        __m256i* at = reinterpret_cast<__m256i*>(keys + i);
        _mm256_storeu_si256(at, _mm256_min_epi32(key, _mm256_loadu_si256(at)));
    }
    if (i < padded) {
        const __m128i dRg =
            _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rg + i)), _mm_set1_epi32(centreRg));
        const __m128i dB =
            _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + i)), _mm_set1_epi32(centre.b));
        const __m128i distance = _mm_add_epi32(_mm_madd_epi16(dRg, dRg), _mm_madd_epi16(dB, dB));
        const __m128i key = _mm_or_si128(_mm_slli_epi32(distance, 8), _mm_set1_epi32(j));
        __m128i* at = reinterpret_cast<__m128i*>(keys + i);
        _mm_storeu_si128(at, _mm_min_epi32(key, _mm_loadu_si128(at)));
    }
}
#endif

// The forms `level` runs: the best built at or below it. The SSE2 form is
// the floor of every x86 build and inlines into its caller.
inline size_t GatherWithin(simd::Level level, const int* row, int count, int within, int self, uint32_t* chosen) {
#if IMAGEREADER_SIMD_BUILT
    if (level >= simd::Level::kAvx2) return GatherWithinAvx2(row, count, within, self, chosen);
    if (level >= simd::Level::kSse2) return GatherWithinSse2(row, count, within, self, chosen);
#endif
    (void)level;
    return GatherWithinPortable(row, count, within, self, chosen);
}

inline void LowerKeys(simd::Level level, const uint32_t* rg, const uint32_t* blue, int32_t* keys, size_t padded,
                      const Rgb& centre, int j) {
#if IMAGEREADER_SIMD_BUILT
    if (level >= simd::Level::kAvx2) return LowerKeysAvx2(rg, blue, keys, padded, centre, j);
    if (level >= simd::Level::kSse2) return LowerKeysSse2(rg, blue, keys, padded, centre, j);
#endif
    (void)level;
    LowerKeysPortable(rg, blue, keys, padded, centre, j);
}

}  // namespace distances
}  // namespace pixels::quantizer
