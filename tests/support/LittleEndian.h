#pragma once

// Little-endian fields for hand-built files: appended to the bytes so far,
// or set in place.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace le {

// `count` bytes, least significant first; bytes past the eighth are zero.
inline void Append(std::vector<uint8_t>& out, uint64_t value, int count) {
    for (int i = 0; i < count; ++i) out.push_back(i < 8 ? static_cast<uint8_t>(value >> (8 * i)) : 0);
}

inline void Set(std::vector<uint8_t>& bytes, size_t at, uint64_t value, int count) {
    for (int i = 0; i < count; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace le
