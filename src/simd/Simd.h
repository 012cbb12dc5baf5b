#pragma once

// Which form of every kernel pair is built: the SSE2 form where the target
// has SSE2, unless the build asks for the portable forms alone
// (IMAGEREADER_SIMD=OFF), so that one machine can run either. Kernel files
// test IMAGEREADER_SSE2, never the compiler's own macro.
#if defined(__SSE2__) && !(defined(IMAGEREADER_SIMD) && IMAGEREADER_SIMD == 0)
#define IMAGEREADER_SSE2 1
#include <emmintrin.h>
#else
#define IMAGEREADER_SSE2 0
#endif
