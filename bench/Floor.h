#pragma once

// The floor every decode is measured against: allocate the output, copy
// into it, free it.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace benchfloor {

// One source for every floor, away from the fresh allocations: a source
// right before the copy's destination makes loads alias recent stores.
inline const uint8_t* Source(size_t bytes) {
    static std::vector<uint8_t> source;
    if (source.size() < bytes + 8192) source.assign(bytes + 8192, 0x5A);
    return source.data() + 2048;
}

inline void Copy(benchmark::State& state, const uint8_t* from, size_t bytes) {
    for (auto _ : state) {
        uint8_t* out = new uint8_t[bytes];
        std::memcpy(out, from, bytes);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
        delete[] out;
    }
}

inline void Copy(benchmark::State& state, size_t bytes) { Copy(state, Source(bytes), bytes); }

}  // namespace benchfloor
