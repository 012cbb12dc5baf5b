#include "tool/stored/FormatSniffing.h"

#include "codecs/pcx/PcxHeader.h"
#include "codecs/tga/TgaHeader.h"
#include "tool/stored/PngHeader.h"

namespace {

// TGA has no signature, but its 18-byte header leaves little to chance: a
// type the format defines, a depth that type is stored at, colour-map
// fields that agree with each other and the type, a picture of some size,
// and the descriptor's interleaving bits clear. Enough to name a cut file.
bool PlausibleTgaHeader(const Peek& p, uint64_t size) {
    if (size < kHeaderBytes) return false;
    const uint8_t mapType = p.U8(1), type = p.U8(2), mapBits = p.U8(7), depth = p.U8(16);
    const uint16_t mapLength = p.U16(5);
    const int kind = type > kRunLengthType ? type - kRunLengthType : type;
    const bool entryBits = mapBits == 15 || mapBits == 16 || mapBits == 24 || mapBits == 32;
    if (mapType > 1 || kind < kColourMappedType || kind > kGreyType) return false;
    if (mapType == 1 ? mapLength == 0 || !entryBits : mapLength != 0 || (mapBits != 0 && !entryBits)) return false;
    if (p.U16(12) == 0 || p.U16(14) == 0 || (p.U8(17) & 0xC0) != 0) return false;
    switch (kind) {
        case kColourMappedType: return mapType == 1 && depth == 8;
        case kTrueColourType: return depth == 15 || depth == 16 || depth == 24 || depth == 32;
        default: return depth == 8 || depth == 16;
    }
}

}  // namespace

std::string SignatureFormat(const FileBytes& bytes) {
    const Peek p(bytes);
    if (p.Matches(0, "BM", 2)) return "BMP";
    if (p.Matches(0, kPngSignature, sizeof(kPngSignature))) return "PNG";
    // Manufacturer 10, a version ZSoft defined, and an encoding.
    const uint8_t version = p.U8(1);
    if (p.U8(0) == kPcxManufacturer && bytes.size >= kPcxHeaderBytes && (version <= 5 && version != 1) && p.U8(2) <= 1)
        return "PCX";
    if (bytes.size >= kHeaderBytes + kFooterBytes &&
        p.Matches(bytes.size - kFooterSignatureBytes, kFooterSignature, kFooterSignatureBytes))
        return "TGA";
    return PlausibleTgaHeader(p, bytes.size) ? "TGA" : "";
}

bool CouldBe(const std::string& format, const FileBytes& bytes) {
    const Peek p(bytes);
    if (format == "BMP") return p.Matches(0, "BM", 2);
    if (format == "PNG") return p.Matches(0, kPngSignature, sizeof(kPngSignature));
    if (format == "PCX") return p.U8(0) == kPcxManufacturer;
    if (format == "TGA") {
        const std::string signature = SignatureFormat(bytes);
        return signature.empty() || signature == "TGA";
    }
    return true;  // a format the header reader does not know: let its reader decide
}

StoredImage ReadStoredImage(const std::string& format, const FileBytes& bytes) {
    const Peek p(bytes);
    const bool whole = bytes.headSize == bytes.size;
    if (format == "BMP" && whole) return StoredBmp(bytes.head, bytes.headSize);
    if (format == "TGA" && whole) return StoredTga(bytes.head, bytes.headSize);
    if (format == "PCX" && whole) return StoredPcx(bytes.head, bytes.headSize);
    if (format == "PNG") return StoredPng(bytes);
    StoredImage s;
    s.format = format;
    return s;
}
