#pragma once

// Which kernel forms are built. On x86 every form is compiled, each with the
// target attribute of its level, and simd::ActiveLevel() (simd/Cpu.h) picks
// one at run time; IMAGEREADER_SIMD=OFF builds the portable forms alone, so
// that one machine can run either. Kernel files test these macros, never the
// compiler's own.
#if (defined(__x86_64__) || defined(__i386__)) && !(defined(IMAGEREADER_SIMD) && IMAGEREADER_SIMD == 0)
#define IMAGEREADER_X86 1
#define IMAGEREADER_SIMD_BUILT 1
#include <immintrin.h>
#define IMAGEREADER_TARGET_SSE2 __attribute__((target("sse2")))
#define IMAGEREADER_TARGET_SSSE3 __attribute__((target("ssse3")))
#define IMAGEREADER_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2,lzcnt,popcnt")))
#else
#define IMAGEREADER_X86 0
#define IMAGEREADER_SIMD_BUILT 0
#endif
