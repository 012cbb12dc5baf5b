/*
 * Tells image formats apart by their signatures and describes an image from its header. The work
 * goes through Peek, which reads fields from the head or tail of a file that may not be held
 * whole. PNG is described here from those fields, while BMP, TGA and PCX go to their own header
 * functions once the head covers the whole file.
 */
#include "tool/stored/FileHeader.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Seventeen characters and the terminating zero, which is part of the signature in a TGA 2 footer.
constexpr char kTgaFooterSignature[18] = "TRUEVISION-XFILE.";
// The smallest files that can carry those signatures.
constexpr uint64_t kTgaHeader = 18;
constexpr uint64_t kPcxHeader = 128;

// Fields at any offset of the head or the tail; false for bytes this view
// does not hold.
class Peek {
public:
    // Only a reference is kept, so the FileBytes must outlive the Peek.
    explicit Peek(const FileBytes& bytes) : bytes_(bytes) {}
    uint64_t Size() const { return bytes_.size; }

    bool Bytes(uint64_t offset, size_t count, uint8_t* out) const {
        // Comparing count with what remains after offset avoids a sum that could wrap; the first
        // test keeps the subtraction from going below 0.
        if (offset > bytes_.size || count > bytes_.size - offset) return false;
        if (offset + count <= bytes_.headSize) {
            std::memcpy(out, bytes_.head + offset, count);
            return true;
        }
        // The tail is addressed by file offset: with 1000 bytes and a 26-byte tail it starts at
        // 974, so offset 982 reads from tail + 8.
        const uint64_t tailStart = bytes_.size - bytes_.tailSize;
        if (offset < tailStart) return false;
        std::memcpy(out, bytes_.tail + (offset - tailStart), count);
        return true;
    }
    // Count may be at most 4, the size of b. Bytes beyond count stay 0, so 34 12 read as two bytes
    // gives 0x1234. A result of 0 can also mean that the field is not held.
    uint32_t Le(uint64_t offset, size_t count) const {
        uint8_t b[4] = {};
        if (!Bytes(offset, count, b)) return 0;
        return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    }
    uint32_t Be32(uint64_t offset) const {
        uint8_t b[4] = {};
        if (!Bytes(offset, 4, b)) return 0;
        return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
    }
    uint8_t U8(uint64_t offset) const { return static_cast<uint8_t>(Le(offset, 1)); }
    uint16_t U16(uint64_t offset) const { return static_cast<uint16_t>(Le(offset, 2)); }
    int16_t I16(uint64_t offset) const { return static_cast<int16_t>(U16(offset)); }
    uint32_t U32(uint64_t offset) const { return Le(offset, 4); }
    int32_t I32(uint64_t offset) const { return static_cast<int32_t>(U32(offset)); }
    bool Matches(uint64_t offset, const void* text, size_t count) const {
        uint8_t b[32] = {};
        return count <= sizeof(b) && Bytes(offset, count, b) && std::memcmp(b, text, count) == 0;
    }

private:
    const FileBytes& bytes_;
};

// --- PNG ------------------------------------------------------------------

StoredImage ReadPng(const Peek& p) {
    StoredImage s;
    s.format = "PNG";
    // The IHDR data starts at byte 16, after the 8-byte signature and the chunk's length and name.
    s.width = p.Be32(16);
    s.height = p.Be32(20);
    const int depth = p.U8(24), type = p.U8(25);
    const int channels = type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1;
    switch (type) {
        case 0: s.header = "grey (colour type 0)"; break;
        case 2: s.header = "RGB (colour type 2)"; break;
        case 3: s.header = "palette (colour type 3)"; break;
        case 4: s.header = "grey and alpha (colour type 4)"; break;
        case 6: s.header = "RGBA (colour type 6)"; break;
        default: s.header = "colour type " + std::to_string(type);
    }
    // Samples per pixel times their depth: RGBA at depth 8 gives 32. For a palette image this is
    // the size of the index.
    s.bitsPerPixel = depth * channels;
    s.compression = p.U8(28) == 1 ? "deflate, interlaced" : "deflate";
    s.origin = "top-left";
    s.grey = type == 0 || type == 4;
    s.colourMapped = type == 3;
    s.alpha = type == 4 || type == 6;
    // The chunks before the pixels, as far as the head reaches.
    for (uint64_t at = 8; at + 8 <= p.Size();) {
        const uint32_t length = p.Be32(at);
        uint8_t name[4] = {};
        // PLTE and tRNS come before IDAT, so the walk can stop there. It also stops when the name
        // is not held, as the length would then not be reliable.
        if (!p.Bytes(at + 4, 4, name) || std::memcmp(name, "IDAT", 4) == 0 || std::memcmp(name, "IEND", 4) == 0) break;
        if (std::memcmp(name, "PLTE", 4) == 0) s.paletteEntries = length / 3;
        if (std::memcmp(name, "tRNS", 4) == 0) s.alpha = true;
        // The 12 bytes are length, name and CRC: IHDR at 8 with 13 data bytes leads to 33. The sum
        // is 64-bit so that a huge length cannot wrap and send the walk backwards.
        at += uint64_t{length} + 12;
    }
    return s;
}

}  // namespace

std::string SignatureFormat(const FileBytes& bytes) {
    const Peek p(bytes);
    if (p.Matches(0, "BM", 2)) return "BMP";
    if (p.Matches(0, kPngSignature, sizeof(kPngSignature))) return "PNG";
    // Manufacturer 10, a version ZSoft defined, and an encoding.
    const uint8_t version = p.U8(1);
    if (p.U8(0) == 0x0A && bytes.size >= kPcxHeader && (version <= 5 && version != 1) && p.U8(2) <= 1) return "PCX";
    // A header and a 26-byte footer must fit, 44 bytes in all; this also keeps size - 18 from
    // wrapping.
    if (bytes.size >= kTgaHeader + 26 && p.Matches(bytes.size - 18, kTgaFooterSignature, 18)) return "TGA";
    return "";
}

bool CouldBe(const std::string& format, const FileBytes& bytes) {
    const Peek p(bytes);
    if (format == "BMP") return p.Matches(0, "BM", 2);
    if (format == "PNG") return p.Matches(0, kPngSignature, sizeof(kPngSignature));
    // Looser than SignatureFormat: the first byte alone keeps PCX possible, whatever the version
    // and encoding.
    if (format == "PCX") return p.U8(0) == 0x0A;
    if (format == "TGA") {
        const std::string signature = SignatureFormat(bytes);
        return signature.empty() || signature == "TGA";
    }
    return true;  // a format the header reader does not know: let its reader decide
}

StoredImage ReadStoredImage(const std::string& format, const FileBytes& bytes) {
    const Peek p(bytes);
    // The three functions below get only the head, so it must be the complete file.
    const bool whole = bytes.headSize == bytes.size;
    if (format == "BMP" && whole) return StoredBmp(bytes.head, bytes.headSize);
    if (format == "TGA" && whole) return StoredTga(bytes.head, bytes.headSize);
    if (format == "PCX" && whole) return StoredPcx(bytes.head, bytes.headSize);
    if (format == "PNG") return ReadPng(p);
    StoredImage s;
    s.format = format;
    return s;
}
