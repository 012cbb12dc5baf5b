#pragma once

// The floor every decode is measured against: allocate the output, copy
// into it, free it; and the ratio of a decode to it, timed in turns.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace benchfloor {

// A source 2048 bytes (mod 4096) before the output: a copy whose
// destination lies 16 to 688 bytes past its source costs a quarter more
// (loads alias the stores just made), and where the output lands depends on
// the heap's history, so the source follows it.
inline const uint8_t* PlacedSource(const uint8_t* out, size_t bytes) {
    static std::vector<uint8_t> source;
    if (source.size() < bytes + 4096) source.assign(bytes + 4096, 0x5A);
    const uintptr_t base = reinterpret_cast<uintptr_t>(source.data());
    return source.data() + ((reinterpret_cast<uintptr_t>(out) - 2048 - base) & 4095);
}

inline void Once(size_t bytes) {
    uint8_t* out = new uint8_t[bytes];
    std::memcpy(out, PlacedSource(out, bytes), bytes);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
    delete[] out;
}

inline void Copy(benchmark::State& state, size_t bytes) {
    for (auto _ : state) Once(bytes);
}

// The same copy from a given source, for a floor that reads where a file's
// pixels lie.
inline void Copy(benchmark::State& state, const uint8_t* from, size_t bytes) {
    for (auto _ : state) {
        uint8_t* out = new uint8_t[bytes];
        std::memcpy(out, from, bytes);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
        delete[] out;
    }
}

// Ours ÷ floor over 5 rounds: the median and the least and greatest.
struct Ratio {
    double median = 0, low = 0, high = 0;
};

// Each round times batches of ours and of the floor in turns and divides
// the best of each, so that both see the same moments of a busy machine.
template <typename Ours>
Ratio Interleaved(Ours&& ours, size_t bytes) {
    using Clock = std::chrono::steady_clock;
    auto perCall = [](auto&& body, size_t n) {
        const auto start = Clock::now();
        for (size_t i = 0; i < n; ++i) body();
        return std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(n);
    };
    auto floor = [bytes] { Once(bytes); };
    // Batches of about 200 µs, at least one call.
    auto batch = [&](auto&& body) {
        const double once = perCall(body, 1);
        return std::max<size_t>(1, static_cast<size_t>(200e-6 / std::max(once, 1e-9)));
    };
    const size_t oursCalls = batch(ours), floorCalls = batch(floor);
    constexpr int kRounds = 5, kBatches = 6;
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round) {
        double bestOurs = 1e30, bestFloor = 1e30;
        for (int b = 0; b < kBatches; ++b) {
            bestFloor = std::min(bestFloor, perCall(floor, floorCalls));
            bestOurs = std::min(bestOurs, perCall(ours, oursCalls));
        }
        ratios.push_back(bestOurs / bestFloor);
    }
    std::sort(ratios.begin(), ratios.end());
    return {ratios[kRounds / 2], ratios.front(), ratios.back()};
}

}  // namespace benchfloor
