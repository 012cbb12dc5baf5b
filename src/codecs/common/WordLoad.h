#pragma once

#include <cstdint>
#include <cstring>

// Eight bytes read little-endian whatever the machine, so that the lowest set
// bit of a comparison of two such words names the first byte that differs.
inline uint64_t LoadEightLittle(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w;
}
