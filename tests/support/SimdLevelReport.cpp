// Linked into every test program that holds the library's objects: says once
// which kernel level the run took, so that a run capped by IMAGEREADER_CPU
// shows in its log and its XML report what it proved.
#include <gtest/gtest.h>

#include <cstdio>

#include "simd/Cpu.h"

namespace {

class SimdLevelReport : public testing::Environment {
public:
    void SetUp() override {
        const char* active = simd::LevelName(simd::ActiveLevel());
        const char* supported = simd::LevelName(simd::SupportedLevel());
        std::printf("[   SIMD   ] kernels at %s (this CPU and build: %s)\n", active, supported);
        std::fflush(stdout);
        testing::Test::RecordProperty("simd_level", active);
    }
};

testing::Environment* const kReport = testing::AddGlobalTestEnvironment(new SimdLevelReport);

}  // namespace
