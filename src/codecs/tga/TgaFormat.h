#pragma once

#include <cstddef>
#include <cstdint>

// What the TGA reader and writer both know of the format.
constexpr size_t kHeaderBytes = 18;

// A TGA 2 file ends in a footer of 26 bytes, the last 18 of them this text.
constexpr size_t kFooterBytes = 26;
constexpr size_t kFooterSignatureBytes = 18;
constexpr char kFooterSignature[kFooterSignatureBytes] = "TRUEVISION-XFILE.";

// Bytes of one colour-map entry of `bits` bits (15-bit entries take two).
constexpr uint64_t ColourMapEntryBytes(uint8_t bits) { return (bits + 7u) / 8u; }

// Image types; run-length images add kRunLengthType to theirs.
constexpr uint8_t kColourMappedType = 1;
constexpr uint8_t kTrueColourType = 2;
constexpr uint8_t kGreyType = 3;
constexpr uint8_t kRunLengthType = 8;

// Image descriptor bits: the pixel order within the file.
constexpr uint8_t kRightToLeftBit = 0x10;
constexpr uint8_t kTopFirstBit = 0x20;
