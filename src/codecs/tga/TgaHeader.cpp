/*
 * Reads a TGA header and works out from it what the pixels are, where they lie and how large the
 * decoded image will be, refusing bad files before any pixel is read. ReadTgaHeader runs the steps
 * in a fixed order over one shared TgaHeader, each step relying on fields that earlier ones
 * filled, and stops at the first refusal. The optional footer at the file's end serves two
 * purposes: it bounds run-length data, and it leads to the extension area that holds the alpha
 * type.
 */
#include "codecs/tga/TgaHeader.h"

#include <algorithm>
#include <cstring>

#include "codecs/common/ByteReader.h"
#include "codecs/common/CheckedSize.h"
#include "codecs/tga/TgaFormat.h"

namespace {

// An offset of 0 means the file has no such area, so the defaults describe a file without a
// footer.
struct Footer {
    bool present = false;
    uint32_t extensionOffset = 0;
    uint32_t developerOffset = 0;
};

DecodeResult ReadFields(ByteReader& reader, TgaHeader& h) {
    // The reads follow the file's byte order and add up to 18 bytes. The chain stops at the first
    // failure, leaving later fields as they were.
    const bool whole =
        reader.U8(h.idLength) && reader.U8(h.colourMapType) && reader.U8(h.imageType) &&
        reader.Skip(2) &&  // first colour-map entry: index v always selects entry v
        reader.U16(h.colourMapLength) && reader.U8(h.colourMapEntryBits) && reader.Skip(4) &&  // X and Y origin
        reader.U16(h.width) && reader.U16(h.height) && reader.U8(h.pixelDepth) && reader.U8(h.descriptor);
    return whole ? DecodeResult() : DecodeResult::Short(DecodeCause::kTooShort, kHeaderBytes, reader.Size());
}

bool ClassifyType(uint8_t type, TgaKind& kind, bool& runLength) {
    // Type 10 becomes 2 with run-length set. Type 8 alone is not above the flag, so it reaches the
    // default case and is refused.
    runLength = type > kRunLengthType;
    switch (runLength ? type - kRunLengthType : type) {
        case kColourMappedType: kind = TgaKind::ColourMapped; return true;
        case kTrueColourType: kind = TgaKind::TrueColour; return true;
        case kGreyType: kind = TgaKind::Grey; return true;
        default: return false;
    }
}

// Stored bytes per pixel, 0 for a depth this decoder does not read.
size_t StoredPixelBytes(uint8_t depth) {
    switch (depth) {
        case 8: return 1;
        case 15:
        case 16: return 2;
        case 24: return 3;
        case 32: return 4;
        default: return 0;
    }
}

Footer ReadFooter(const ByteReader& source) {
    Footer footer;
    const uint8_t* tail = nullptr;
    // The size test comes first so that the unsigned subtractions cannot wrap. The comparison
    // covers the text's closing zero byte too.
    if (source.Size() < kFooterBytes ||
        !source.BytesAt(source.Size() - kFooterSignatureBytes, kFooterSignatureBytes, tail) ||
        std::memcmp(tail, kFooterSignature, kFooterSignatureBytes) != 0) {
        return footer;
    }
    // In a 100-byte file the offsets are read at 74 and 78, and the signature at 82.
    footer.present = source.U32At(source.Size() - kFooterBytes, footer.extensionOffset) &&
                     source.U32At(source.Size() - kFooterBytes + 4, footer.developerOffset);
    return footer;
}

// Where run-length data ends: the developer directory, else the extension
// area, else the footer, else the source's end; never beyond the source.
uint64_t RunLengthLimit(const Footer& footer, size_t sourceSize) {
    uint64_t limit = sourceSize;
    if (footer.developerOffset != 0) {
        limit = footer.developerOffset;
    } else if (footer.extensionOffset != 0) {
        limit = footer.extensionOffset;
    } else if (footer.present) {
        limit = sourceSize - kFooterBytes;
    }
    // The offsets come from the file as they are, so one past its end is cut back here. One that
    // lies before the pixels is left to PacketBytes.
    return std::min<uint64_t>(limit, sourceSize);
}

DecodeResult ClassifyImage(TgaHeader& h) {
    h.knownType = ClassifyType(h.imageType, h.kind, h.runLength);
    if (!h.knownType) return DecodeCause::kImageType;
    h.storedBytes = StoredPixelBytes(h.pixelDepth);
    if (h.storedBytes == 0) return DecodeCause::kPixelDepth;
    h.eightBit = h.pixelDepth == 8;
    // Only a depth of exactly 16 counts; 15-bit grey passes here and is refused by AcceptDepth.
    h.greyAlpha = h.kind == TgaKind::Grey && h.pixelDepth == 16;
    return {};
}

void Locate(const ByteReader& reader, TgaHeader& h) {
    // Widened before multiplying: 65535 x 65535 would overflow the int that both 16-bit factors
    // promote to.
    h.pixelCount = static_cast<uint64_t>(h.width) * h.height;
    h.storedSize = h.pixelCount * h.storedBytes;
    // With a 5-byte ID and 256 map entries of 24 bits, pixels start at 18 + 5 + 768 = 791.
    h.pixelOffset = kHeaderBytes + h.idLength +
                    static_cast<uint64_t>(h.colourMapLength) * ColourMapEntryBytes(h.colourMapEntryBits);
    if (h.runLength) h.packetEnd = RunLengthLimit(ReadFooter(reader), reader.Size());
}

// Uncompressed pixels must all be there; run-length data may end early.
DecodeResult TestLength(const TgaHeader& h, size_t sourceSize) {
    // For run-length images `storedSize` is the unpacked size, which says nothing about the file's
    // length, so only the others are held to it.
    const uint64_t end = h.pixelOffset + h.storedSize;
    if (!h.runLength && end > sourceSize) return DecodeResult::Short(DecodeCause::kTooShort, end, sourceSize);
    return {};
}

DecodeResult AcceptDepth(const TgaHeader& h) {
    switch (h.kind) {
        case TgaKind::TrueColour: return h.eightBit ? DecodeCause::kDepthForType : DecodeCause::kNone;
        case TgaKind::Grey: return h.eightBit || h.greyAlpha ? DecodeCause::kNone : DecodeCause::kDepthForType;
        case TgaKind::ColourMapped:
            // A missing map is reported ahead of a wrong depth.
            if (h.colourMapType == 0) return DecodeCause::kNoColourMap;
            return h.eightBit ? DecodeCause::kNone : DecodeCause::kDepthForType;
    }
    return DecodeCause::kImageType;
}

DecodeResult MeasureOutput(TgaHeader& h) {
    // Table lookups and grey with alpha both expand to 4 bytes per pixel; other pixels keep their
    // stored size, so 15- and 16-bit colour stays at 2.
    h.outputPixelBytes = h.eightBit || h.greyAlpha ? 4 : h.storedBytes;
    if (!checked::ImageBytes(static_cast<uint64_t>(h.width) * h.outputPixelBytes, h.height, h.outputSize))
        return DecodeCause::kOverSizeLimit;
    return {};
}

// `packetEnd` may lie before the pixels when a footer offset is small; that counts as no packet
// data instead of wrapping around.
uint64_t PacketBytes(const TgaHeader& h) { return h.packetEnd > h.pixelOffset ? h.packetEnd - h.pixelOffset : 0; }

// A packet of 1 + B bytes gives at most 128 pixels. A large image that its
// packets could not cover even then is truncated, and refused before its
// buffer is allocated.
DecodeResult TestRunLengthCover(const TgaHeader& h) {
    if (!h.runLength || h.outputSize <= kMaxUncoveredRunLengthBytes) return {};
    const uint64_t packetBytes = PacketBytes(h);
    // For 24-bit pixels, 100 packet bytes make 25 packets of 4 bytes, so at most 3200 pixels.
    const uint64_t mostPixels = packetBytes / (1 + h.storedBytes) * 128;
    if (mostPixels >= h.pixelCount) return {};
    // The fewest bytes that could cover the image.
    const uint64_t needed = (h.pixelCount + 127) / 128 * (1 + h.storedBytes);
    return DecodeResult::Short(DecodeCause::kRunLengthTooShort, needed, packetBytes);
}

}  // namespace

bool TgaHeader::TopFirst() const { return (descriptor & kTopFirstBit) != 0; }
bool TgaHeader::RightToLeft() const { return (descriptor & kRightToLeftBit) != 0; }

int TgaExtensionAlphaType(const uint8_t* data, size_t size) {
    // The extension area is 495 bytes; its last byte says what the alpha is.
    constexpr uint16_t kExtensionBytes = 495;
    const ByteReader source(data, size);
    const Footer footer = ReadFooter(source);
    uint16_t extensionSize = 0;
    uint8_t type = 0;
    // The order matters: the area's own size field must read 495 before its last byte is fetched.
    // With the area at 1000, that byte is at 1494.
    if (!footer.present || footer.extensionOffset == 0 || !source.U16At(footer.extensionOffset, extensionSize) ||
        extensionSize != kExtensionBytes || !source.U8At(footer.extensionOffset + kExtensionBytes - 1u, type)) {
        return -1;
    }
    return type;
}

bool TgaHeader::StoresAlpha() const {
    // Grey goes by depth alone, without regard to the attribute bits.
    if (kind == TgaKind::Grey) return knownType && pixelDepth == 16;
    const bool attributeBits = (descriptor & 0x0F) != 0;
    // Colour-mapped pixels take their alpha from the map, so the entry size decides. With an
    // unknown type `kind` means nothing, and the pixel depth is used.
    const uint8_t colourBits = knownType && kind == TgaKind::ColourMapped ? colourMapEntryBits : pixelDepth;
    return attributeBits && (colourBits == 16 || colourBits == 32);
}

// A result that tests true is a refusal. Fields of steps not reached keep their earlier values, so
// pass a fresh header. Locate needs `storedBytes` from ClassifyImage, and the last test needs both
// Locate's packet end and MeasureOutput's size.
DecodeResult ReadTgaHeader(const uint8_t* data, size_t size, TgaHeader& header) {
    ByteReader reader(data, size);
    if (DecodeResult r = ReadFields(reader, header)) return r;
    if (DecodeResult r = ClassifyImage(header)) return r;
    Locate(reader, header);
    if (DecodeResult r = TestLength(header, size)) return r;
    if (DecodeResult r = AcceptDepth(header)) return r;
    if (DecodeResult r = MeasureOutput(header)) return r;
    return TestRunLengthCover(header);
}
