#pragma once

// Copies of whole rows and images. glibc 2.36 copies 2 KiB to 1 MiB with
// rep movsb on CPUs that report fast short rep movsb, and on AMD Zen 3 and 4
// that runs 15 to 28 times slower when the destination lies 1 to about 45
// bytes (mod 4096) after the source: where a host places a file's bytes and
// the decoder's output just after them. There such copies take a loop of
// our own; every other copy, and every copy on other CPUs, stays with
// memcpy, which knows its CPU best (Zen 5 shows no cliff, and there memcpy
// outruns the SSE2 and portable loops).
//
// The loop has a portable form and, on x86, SSE2 and AVX2 forms built with
// their target attributes; Chosen() picks one once, at the level
// simd::ActiveLevel() gives, and the tests run every form the CPU has.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "simd/Cpu.h"
#include "simd/Simd.h"

// The CPU check needs no vector code: builds without the SIMD forms make it
// too, and take the portable form.
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace bulkcopy {

// The smallest copy that glibc hands to rep movsb on the CPUs with the slow
// path (2112 bytes there); below it memcpy runs vector loops of its own.
inline constexpr size_t kStringCopyFrom = 2048;

// Whether `out` lies 1 to 63 bytes (mod 4096) after `in`: the distances that
// rep movsb is slow at, with a margin.
inline bool JustAfter(const uint8_t* out, const uint8_t* in) {
    const uintptr_t distance = (reinterpret_cast<uintptr_t>(out) - reinterpret_cast<uintptr_t>(in)) & 4095u;
    return distance - 1 < 63;
}

// Each form copies `bytes` bytes from `in` to `out`, which do not overlap,
// and touches no byte outside either.

// memcpy in pieces too short for the string instructions.
inline void CopyPortable(uint8_t* out, const uint8_t* in, size_t bytes) {
    for (; bytes > kStringCopyFrom; bytes -= kStringCopyFrom, in += kStringCopyFrom, out += kStringCopyFrom)
        std::memcpy(out, in, kStringCopyFrom);
    std::memcpy(out, in, bytes);
}

#if IMAGEREADER_SIMD_BUILT
// 64 bytes a turn; the last block is stored where it ends, over bytes
// already written.
IMAGEREADER_TARGET_SSE2 inline void CopySse2(uint8_t* out, const uint8_t* in, size_t bytes) {
    if (bytes < 16) return static_cast<void>(std::memcpy(out, in, bytes));
    size_t at = 0;
    for (; at + 64 <= bytes; at += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at + 48));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 16), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 32), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 48), d);
    }
    for (; at + 16 <= bytes; at += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at)));
    if (at < bytes) {
        const size_t last = bytes - 16;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + last),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + last)));
    }
}

// 128 bytes a turn, the same way.
IMAGEREADER_TARGET_AVX2 inline void CopyAvx2(uint8_t* out, const uint8_t* in, size_t bytes) {
    if (bytes < 32) return CopySse2(out, in, bytes);
    size_t at = 0;
    for (; at + 128 <= bytes; at += 128) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at + 32));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at + 64));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at + 96));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at + 32), b);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at + 64), c);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at + 96), d);
    }
    for (; at + 32 <= bytes; at += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at)));
    if (at < bytes) {
        const size_t last = bytes - 32;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + last),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + last)));
    }
}
#endif

using Form = void (*)(uint8_t* out, const uint8_t* in, size_t bytes);

// The form a level runs, the best built at or below it.
inline Form FormFor(simd::Level level) {
#if IMAGEREADER_SIMD_BUILT
    if (level >= simd::Level::kAvx2) return CopyAvx2;
    if (level >= simd::Level::kSse2) return CopySse2;
#endif
    (void)level;
    return CopyPortable;
}

// Whether this CPU's rep movsb is slow just after its source: AMD family
// 19h (Zen 3 and 4) with fast short rep movsb.
inline bool SlowJustAfter() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // "AuthenticAMD"
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx) || ebx != 0x68747541u || edx != 0x69746E65u || ecx != 0x444D4163u ||
        eax < 7)
        return false;
    __get_cpuid(1, &eax, &ebx, &ecx, &edx);
    const unsigned baseFamily = (eax >> 8) & 0xFu;
    const unsigned family = baseFamily + (baseFamily == 0xFu ? (eax >> 20) & 0xFFu : 0u);
    __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx);
    const bool fastShortRepMovsb = (edx & (1u << 4)) != 0;
    return family == 0x19u && fastShortRepMovsb;
#else
    return false;
#endif
}

// The form of the active level, chosen on first use.
inline Form Chosen() {
    static const Form chosen = FormFor(simd::ActiveLevel());
    return chosen;
}

// memcpy, but never where it is slow.
inline void Copy(uint8_t* out, const uint8_t* in, size_t bytes) {
    static const bool slowJustAfter = SlowJustAfter();
    if (slowJustAfter && bytes >= kStringCopyFrom && JustAfter(out, in)) return Chosen()(out, in, bytes);
    std::memcpy(out, in, bytes);
}

}  // namespace bulkcopy
