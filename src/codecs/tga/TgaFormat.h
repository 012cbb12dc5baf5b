#pragma once

#include <cstddef>
#include <cstdint>

// What the TGA reader and writer both know of the format.
constexpr size_t kHeaderBytes = 18;

// Image types; run-length images add kRunLengthType to theirs.
constexpr uint8_t kColourMappedType = 1;
constexpr uint8_t kTrueColourType = 2;
constexpr uint8_t kGreyType = 3;
constexpr uint8_t kRunLengthType = 8;

// Image descriptor bits: the pixel order within the file.
constexpr uint8_t kRightToLeftBit = 0x10;
constexpr uint8_t kTopFirstBit = 0x20;
