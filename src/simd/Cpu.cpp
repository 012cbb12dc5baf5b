/*
 * Finds the highest instruction-set level that the CPU, the system and the build allow, and lets
 * an environment variable lower it. DetectLevel tests from the lowest level up and stops at the
 * first missing feature. SupportedLevel and ActiveLevel each keep their first result, so a later
 * change to the variable has no effect.
 */
#include "simd/Cpu.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "simd/Simd.h"

#if IMAGEREADER_X86
#include <cpuid.h>
#endif

namespace simd {
namespace {

#if IMAGEREADER_X86
// AVX2 needs the OS to save the YMM registers too (XCR0 bits 1 and 2).
bool OsSavesYmm() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __get_cpuid(1, &eax, &ebx, &ecx, &edx);
    const bool osxsave = (ecx & (1u << 27)) != 0;
    if (!osxsave) return false;
    unsigned xcr0Low = 0, xcr0High = 0;
    // xgetbv is an illegal instruction unless OSXSAVE is set, so the test above must come first.
    __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    return (xcr0Low & 6u) == 6u;
}

Level DetectLevel() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return Level::kPortable;
    if ((edx & (1u << 26)) == 0) return Level::kPortable;  // SSE2
    if ((ecx & (1u << 9)) == 0) return Level::kSse2;       // SSSE3
    unsigned eax7 = 0, ebx7 = 0, ecx7 = 0, edx7 = 0;
    const bool avx = (ecx & (1u << 28)) != 0;
    // __get_cpuid_count returns 0 when the CPU has no leaf 7, which then counts as no AVX2.
    const bool avx2 = __get_cpuid_count(7, 0, &eax7, &ebx7, &ecx7, &edx7) && (ebx7 & (1u << 5)) != 0;
    if (avx && avx2 && OsSavesYmm()) return Level::kAvx2;
    return Level::kSsse3;
}
#else
Level DetectLevel() { return Level::kPortable; }
#endif

Level Cap(Level level) {
    const char* wanted = std::getenv("IMAGEREADER_CPU");
    Level cap = Level::kAvx2;
    // The variable can only lower the level: avx2 asked for on an SSSE3 machine still gives ssse3,
    // and an unknown name is ignored.
    if (wanted != nullptr && *wanted != '\0' && ParseLevel(wanted, cap) && cap < level) return cap;
    return level;
}

}  // namespace

Level SupportedLevel() {
    static const Level supported = IMAGEREADER_SIMD_BUILT ? DetectLevel() : Level::kPortable;
    return supported;
}

Level ActiveLevel() {
    static const Level active = Cap(SupportedLevel());
    return active;
}

const char* LevelName(Level level) {
    switch (level) {
        case Level::kPortable: return "portable";
        case Level::kSse2: return "sse2";
        case Level::kSsse3: return "ssse3";
        case Level::kAvx2: return "avx2";
    }
    return "portable";
}

bool ParseLevel(const char* name, Level& out) {
    for (Level level : {Level::kPortable, Level::kSse2, Level::kSsse3, Level::kAvx2}) {
        if (std::strcmp(name, LevelName(level)) == 0) {
            out = level;
            return true;
        }
    }
    return false;
}

}  // namespace simd
