#pragma once

// Every bench says first which kernel level it runs at, since
// IMAGEREADER_CPU may cap it (bench/levels.sh runs a bench at each level).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "simd/Cpu.h"

inline void PrintKernelLevel() {
    const char* active = simd::LevelName(simd::ActiveLevel());
    std::printf("kernels: %s (this CPU and build: %s)\n", active, simd::LevelName(simd::SupportedLevel()));
    std::fflush(stdout);
    benchmark::AddCustomContext("kernels", active);
}
