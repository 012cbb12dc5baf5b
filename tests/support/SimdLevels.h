#pragma once

#include <vector>

#include "simd/Cpu.h"

// Every kernel level this machine and build can run, portable first: the
// kernel tests run each form on the same inputs.
inline std::vector<simd::Level> LevelsHere() {
    std::vector<simd::Level> levels;
    for (simd::Level level : {simd::Level::kPortable, simd::Level::kSse2, simd::Level::kSsse3, simd::Level::kAvx2})
        if (level <= simd::SupportedLevel()) levels.push_back(level);
    return levels;
}
