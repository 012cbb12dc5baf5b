#pragma once

// A small seeded generator for the random-input tests: the same seed gives
// the same inputs on every build, so a failure names what to replay.
#include <cstdint>

struct XorShift {
    uint32_t state;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
};
