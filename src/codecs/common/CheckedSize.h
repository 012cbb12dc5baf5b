#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

// The largest pixel buffer a decoder hands out. Anything larger is refused
// before allocating, whatever the header claims. Fuzz builds set it lower.
#ifndef IMAGEREADER_MAX_DECODED_BYTES
#define IMAGEREADER_MAX_DECODED_BYTES (1ull << 30)
#endif
constexpr uint64_t kMaxDecodedBytes = IMAGEREADER_MAX_DECODED_BYTES;

// TGA and PCX run-length output larger than this is allocated only when the
// bytes left could cover it, were every packet a longest run: so a file of N
// bytes never costs more than this or what N bytes can encode.
constexpr uint64_t kMaxUncoveredRunLengthBytes = 16ull << 20;

// Size arithmetic for every allocation: false when the result would wrap.
namespace checked {

inline bool Multiply(uint64_t a, uint64_t b, uint64_t& out) {
    if (a != 0 && b > UINT64_MAX / a) return false;
    out = a * b;
    return true;
}

inline bool Add(uint64_t a, uint64_t b, uint64_t& out) {
    if (b > UINT64_MAX - a) return false;
    out = a + b;
    return true;
}

// Bytes of a row of `width` pixels at `bitsPerPixel`, rounded up to whole
// bytes and then to a multiple of `alignment` (1 for none).
inline bool RowBytes(uint64_t width, uint64_t bitsPerPixel, uint64_t alignment, uint64_t& out) {
    uint64_t bits;
    if (alignment == 0 || !Multiply(width, bitsPerPixel, bits)) return false;
    uint64_t bytes = bits / 8 + (bits % 8 != 0);
    uint64_t padded;
    if (!Add(bytes, alignment - 1, padded)) return false;
    out = padded / alignment * alignment;
    return true;
}

// rowBytes × height, refused above the decoded-size limit (and above what
// this process can address).
inline bool ImageBytes(uint64_t rowBytes, uint64_t height, uint64_t& out) {
    uint64_t total;
    if (!Multiply(rowBytes, height, total)) return false;
    if (total > kMaxDecodedBytes || total > SIZE_MAX) return false;
    out = total;
    return true;
}

// Allocation that reports failure as null instead of throwing into the host.
// A count of 0 still yields a buffer, so an empty image has a non-null Data.
inline uint8_t* AllocateBytes(uint64_t count, bool zeroed) {
    if (count > SIZE_MAX) return nullptr;
    size_t n = count == 0 ? 1 : static_cast<size_t>(count);
    return zeroed ? new (std::nothrow) uint8_t[n]() : new (std::nothrow) uint8_t[n];
}

}  // namespace checked
