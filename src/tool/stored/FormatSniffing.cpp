#include "tool/stored/FormatSniffing.h"

#include "codecs/pcx/PcxHeader.h"
#include "codecs/tga/TgaHeader.h"
#include "tool/stored/PngHeader.h"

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
    return "";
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
