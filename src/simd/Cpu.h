#pragma once

// The instruction sets a kernel may use, chosen once per process from what
// the CPU reports. Each level includes the ones below it.
namespace simd {

enum class Level : int { kPortable = 0, kSse2 = 1, kSsse3 = 2, kAvx2 = 3 };

// The best level this CPU runs, no higher than the build allows
// (IMAGEREADER_SIMD=OFF builds the portable forms alone) and than the
// environment variable IMAGEREADER_CPU (portable, sse2, ssse3 or avx2) asks.
// Read on first use; later calls are one load.
Level ActiveLevel();

// The best level the CPU and the build allow, whatever IMAGEREADER_CPU says.
Level SupportedLevel();

// "portable", "sse2", "ssse3" or "avx2".
const char* LevelName(Level level);

// Parses a name LevelName gives; false for anything else.
bool ParseLevel(const char* name, Level& out);

}  // namespace simd
