#pragma once

// The floor every decode is measured against: allocate the output, copy
// into it, free it; and the ratio of a decode to it, timed in turns.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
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

// A ratio of times over 5 rounds: the median, the least and the greatest.
struct Ratio {
    double median = 0, low = 0, high = 0;
};

// Seconds a call of `body` takes, over a batch of n.
template <typename Body>
double PerCall(Body&& body, size_t n) {
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < n; ++i) body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / static_cast<double>(n);
}

// Calls to a batch of about 200 µs, at least one.
template <typename Body>
size_t BatchFor(Body&& body) {
    const double once = PerCall(body, 1);
    return std::max<size_t>(1, static_cast<size_t>(200e-6 / std::max(once, 1e-9)));
}

// The best of 30 batches.
template <typename Body>
double BestSeconds(Body&& body) {
    const size_t n = BatchFor(body);
    double best = 1e30;
    for (int k = 0; k < 30; ++k) best = std::min(best, PerCall(body, n));
    return best;
}

// a's time ÷ b's over 5 rounds: each round times batches of both in turns
// and divides the best of each, so that both see the same moments of a
// busy machine.
template <typename A, typename B>
Ratio InTurns(A&& a, B&& b) {
    const size_t aCalls = BatchFor(a), bCalls = BatchFor(b);
    constexpr int kRounds = 5, kBatches = 6;
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round) {
        double bestA = 1e30, bestB = 1e30;
        for (int k = 0; k < kBatches; ++k) {
            bestB = std::min(bestB, PerCall(b, bCalls));
            bestA = std::min(bestA, PerCall(a, aCalls));
        }
        ratios.push_back(bestA / bestB);
    }
    std::sort(ratios.begin(), ratios.end());
    return {ratios[kRounds / 2], ratios.front(), ratios.back()};
}

template <typename Ours>
Ratio Interleaved(Ours&& ours, size_t bytes) {
    return InTurns(ours, [bytes] { Once(bytes); });
}

// Ours ÷ floor of the synthetic cases, by the name of ours' benchmark:
// measured before any peer is loaded (bench/OiioPeer.cpp says why).
inline std::map<std::string, Ratio>& SyntheticRatios() {
    static std::map<std::string, Ratio> ratios;
    return ratios;
}

template <typename Ours>
void MeasureInTurns(const std::string& name, Ours&& ours, size_t bytes) {
    SyntheticRatios()[name] = Interleaved(ours, bytes);
}

// " 3.52x (3.40-3.61)", or "-" when the case was not measured.
inline std::string RatioText(const std::string& name) {
    auto it = SyntheticRatios().find(name);
    if (it == SyntheticRatios().end()) return "-";
    char text[48];
    std::snprintf(text, sizeof text, "%.2fx (%.2f-%.2f)", it->second.median, it->second.low, it->second.high);
    return text;
}

}  // namespace benchfloor
