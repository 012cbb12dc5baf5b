/*
 * Reads size, depth, palette and compression from the header of a BMP, TGA, PCX or PNG image and
 * words the reason a decode was refused. SignatureFormat and CouldBe judge the format from a few
 * bytes, and ReadStoredImage hands the named format to its reader, which fills one StoredImage.
 * The BMP, TGA and PCX readers work out an unsupported and a truncated cause before any decode
 * status is known; RefusalText later picks the one that fits the status. Bytes come through Peek,
 * which sees the file's head and tail, so the pixel data between them is not needed.
 */
#include "tools/FileHeader.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "plugin/Records.h"
#include "tools/StatusText.h"

// The plug-in's decoded-size limit, as its build sets it.
#ifndef IMAGEREADER_MAX_DECODED_BYTES
#define IMAGEREADER_MAX_DECODED_BYTES (1ull << 30)
#endif

namespace {

constexpr uint64_t kDecodedSizeLimit = IMAGEREADER_MAX_DECODED_BYTES;
constexpr int64_t kRowLimit = 0x7FFFFFFF;  // BytesPerLine is a signed 32-bit field

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// 17 characters and the terminating zero fill the 18 bytes, and SignatureFormat compares the zero
// too.
constexpr char kTgaFooterSignature[18] = "TRUEVISION-XFILE.";

// Fields at any offset of the head or the tail; false for bytes this view
// does not hold.
class Peek {
public:
    explicit Peek(const FileBytes& bytes) : bytes_(bytes) {}
    uint64_t Size() const { return bytes_.size; }

    // The size test subtracts rather than adds, so a huge offset cannot wrap past it. A range must
    // lie wholly in the head or wholly in the tail; one that crosses the end of the head is served
    // if the tail reaches back far enough. On false, out is left untouched. tailSize must not
    // exceed size, or tailStart would wrap.
    bool Bytes(uint64_t offset, size_t count, uint8_t* out) const {
        if (offset > bytes_.size || count > bytes_.size - offset) return false;
        if (offset + count <= bytes_.headSize) {
            std::memcpy(out, bytes_.head + offset, count);
            return true;
        }
        const uint64_t tailStart = bytes_.size - bytes_.tailSize;
        if (offset < tailStart) return false;
        std::memcpy(out, bytes_.tail + (offset - tailStart), count);
        return true;
    }
    // Little-endian value of count bytes, at most 4, since b holds no more. Bytes beyond count
    // stay 0, so shorter fields come out zero-extended. A failed read also gives 0, which callers
    // cannot tell from a stored 0; that is why the cause functions check the file size before they
    // trust the fields.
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
    // The cast from the 16-bit value restores the sign: stored bytes FF FF give -1, where Le alone
    // would give 65535.
    int16_t I16(uint64_t offset) const { return static_cast<int16_t>(U16(offset)); }
    uint32_t U32(uint64_t offset) const { return Le(offset, 4); }
    int32_t I32(uint64_t offset) const { return static_cast<int32_t>(U32(offset)); }
    // A text longer than the 32-byte buffer never matches, so enlarge b before looking for a
    // longer signature.
    bool Matches(uint64_t offset, const void* text, size_t count) const {
        uint8_t b[32] = {};
        return count <= sizeof(b) && Bytes(offset, count, b) && std::memcmp(b, text, count) == 0;
    }

private:
    // A reference, not a copy: the FileBytes passed in must outlive the Peek.
    const FileBytes& bytes_;
};

std::string Hex(uint32_t value) {
    // Eight hex digits and the terminating zero; a 32-bit value cannot need more.
    char text[9];
    std::snprintf(text, sizeof(text), "%08X", value);
    return text;
}

std::string LimitText() {
    constexpr uint64_t kMiB = 1ull << 20, kGiB = 1ull << 30;
    // Takes the largest unit that divides the limit exactly, so the text is never rounded: 1 << 30
    // reads "1 GiB", and 1536 MiB stays in MiB because it is not a whole number of GiB.
    if (kDecodedSizeLimit % kGiB == 0) return std::to_string(kDecodedSizeLimit / kGiB) + " GiB";
    if (kDecodedSizeLimit % kMiB == 0) return std::to_string(kDecodedSizeLimit / kMiB) + " MiB";
    return std::to_string(kDecodedSizeLimit) + " bytes";
}

// The decoded-size refusal, in the units of the decoder's own sum: width ×
// height × bytes per pixel, or rows of whole bytes for packed pixels.
std::string OverLimit(int64_t width, int64_t height, int bitsPerPixel) {
    // Sizes with nothing to measure give no cause. Height 0 passes on purpose, because the row
    // test at the end still applies to it.
    if (width <= 0 || height < 0 || bitsPerPixel <= 0) return "";
    const uint64_t w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
    const uint64_t rowBytes = (w * static_cast<uint64_t>(bitsPerPixel) + 7) / 8;  // width < 2^32: no wrap
    // Dividing the limit by the height avoids a product that could overflow, and for whole numbers
    // gives the same answer as comparing rowBytes × h with the limit. With a 1 GiB limit, 20000 ×
    // 20000 at 32 bits has rows of 80000 bytes against 53687 allowed, so it is over.
    const bool overLimit = h != 0 && rowBytes > kDecodedSizeLimit / h;
    if (bitsPerPixel % 8 == 0) {
        const std::string sum =
            std::to_string(w) + " × " + std::to_string(h) + " × " + std::to_string(bitsPerPixel / 8) + " bytes";
        if (overLimit) return sum + " is over the " + LimitText() + " limit";
    } else if (overLimit) {
        return std::to_string(h) + " rows of " + std::to_string(rowBytes) + " bytes are over the " + LimitText() +
               " limit";
    }
    // With a limit of 2 GiB or less, the total test already catches such a row whenever there is
    // at least one; this test matters for height 0 or for a build with a larger limit.
    if (rowBytes > static_cast<uint64_t>(kRowLimit))
        return "a row of " + std::to_string(rowBytes) + " bytes is over the 2 GiB a row may take";
    return "";
}

std::string Shorter(const std::string& format, uint64_t have, uint64_t need) {
    return DecodeStatusText(kDecodeTruncated, format) + ": " + std::to_string(have) +
           " bytes, where its header asks for " + std::to_string(need);
}

// --- BMP ------------------------------------------------------------------

constexpr uint32_t kBmpFileHeader = 14;

// The header as stored, with 0 for whatever the header size does not cover. ReadBmpFields fills
// it, and the functions below take it as their sole source besides the file size.
struct BmpFields {
    uint32_t pixelOffset = 0;
    uint32_t headerSize = 0;
    int64_t width = 0;
    int64_t height = 0;  // as stored: negative means top row first
    uint32_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;
    bool bitFields = false;  // compression 3 or 6 outside the OS/2 header
    uint32_t masks[4] = {};  // red, green, blue, alpha
    uint32_t maskBytes = 0;  // where a 40-byte header's masks follow it
};

bool BmpHeaderRead(uint32_t size) {
    return size == 12 || size == 40 || size == 52 || size == 56 || size == 64 || size == 108 || size == 124;
}

// Variant appends "-byte header" to a name that starts with a digit and " header" to the rest, so
// a new name here should start with a letter unless it is a plain byte count.
std::string BmpHeaderName(uint32_t size) {
    switch (size) {
        case 12: return "core";
        case 16: return "OS/2 2.x, 16 bytes";
        case 64: return "OS/2 2.x";
        case 108: return "V4";
        case 124: return "V5";
        default: return std::to_string(size);
    }
}

std::string BmpCompressionName(const BmpFields& f) {
    // Codes 3 and 4 mean different things under the 64-byte OS/2 header, so the code alone does
    // not name the compression.
    const bool os2 = f.headerSize == 64;
    switch (f.compression) {
        case 0: return "none";
        case 1: return "RLE8";
        case 2: return "RLE4";
        case 3: return os2 ? "Huffman 1D" : "bit fields";
        case 4: return os2 ? "RLE24" : "JPEG";
        case 5: return "PNG";
        case 6: return "bit fields with alpha";
        case 11: return "CMYK";
        case 12: return "CMYK RLE8";
        case 13: return "CMYK RLE4";
        default: return "compression " + std::to_string(f.compression);
    }
}

BmpFields ReadBmpFields(const Peek& p) {
    BmpFields f;
    f.pixelOffset = p.U32(10);
    f.headerSize = p.U32(14);
    // The 12-byte header stores unsigned 16-bit sizes and has no compression or colour count, so
    // those stay 0 and its height cannot be negative.
    if (f.headerSize == 12) {
        f.width = p.U16(18);
        f.height = p.U16(20);
        f.bitCount = p.U16(24);
        return f;
    }
    f.width = p.I32(18);
    f.height = p.I32(22);
    f.bitCount = p.U16(28);
    // A field is read only if the header is long enough to contain it. Compression sits 16 bytes
    // into the header and ends at 20, the colour count ends at 36; in a shorter header those
    // offsets would hold palette or pixel bytes.
    if (f.headerSize >= 20) f.compression = p.U32(30);
    if (f.headerSize >= 36) f.colorsUsed = p.U32(46);
    f.bitFields = (f.compression == 3 || f.compression == 6) && f.headerSize >= 40 && f.headerSize != 64;
    if (f.bitFields) {
        const bool withAlpha = f.compression == 6 || f.headerSize >= 56;
        // Offset 54 is 14 + 40, which serves both layouts: the masks follow a 40-byte header
        // directly and are part of the longer ones.
        for (int i = 0; i < (withAlpha ? 4 : 3); ++i) f.masks[i] = p.U32(54 + 4 * i);
        // A 52-byte header ends after three masks. With compression 6 the loop has read a fourth
        // from the bytes behind the header, so it is dropped here.
        if (f.headerSize == 52) f.masks[3] = 0;
        if (f.headerSize == 40) f.maskBytes = f.compression == 6 ? 16 : 12;
    }
    return f;
}

// A stored colour count wins over the default and is returned as it stands, at any bit count.
// Without one, 1 to 8 bits give 2 to the power of the bit count, so 8 bits give 256, and deeper
// pixels give 0.
uint64_t BmpPaletteEntries(const BmpFields& f) {
    if (f.headerSize != 12 && f.colorsUsed != 0) return f.colorsUsed;
    return f.bitCount >= 1 && f.bitCount <= 8 ? 1ull << f.bitCount : 0;
}

// A cause of either refusal: data this library has no decoder for, which
// the plug-in may refuse outright or find shorter than uncompressed rows.
std::string BmpForeignData(const BmpFields& f) {
    // Must come before the JPEG test, since code 4 under the 64-byte header is RLE24.
    if (f.headerSize == 64 && (f.compression == 3 || f.compression == 4))
        return "BMP with " + BmpCompressionName(f) + " compression is not read";
    if (f.compression == 4) return "BMP with JPEG data inside";
    if (f.compression == 5) return "BMP with PNG data inside";
    if (f.compression >= 11 && f.compression <= 13) return "BMP with CMYK data is not read";
    return "";
}

// Called for bit-field images only. The bit-count test has to stay first, because the mask tests
// below rely on a pixel of 16 or 32 bits.
std::string BmpMaskCause(const BmpFields& f) {
    if (f.bitCount != 16 && f.bitCount != 32)
        return "BMP bit fields at " + std::to_string(f.bitCount) + " bits per pixel are not read";
    // Masks behind a 40-byte header take 12 or 16 bytes, so the pixels cannot start before byte 66
    // or 70.
    if (f.maskBytes != 0 && f.pixelOffset < kBmpFileHeader + 40 + f.maskBytes)
        return "BMP pixel offset " + std::to_string(f.pixelOffset) + " leaves no room for the bit-field masks";
    if (f.masks[0] == 0 && f.masks[1] == 0 && f.masks[2] == 0)
        return "BMP bit-field masks for red, green and blue are all 0";
    uint32_t seen = 0;
    for (uint32_t mask : f.masks) {
        if (mask == 0) continue;
        // At 32 bits no mask can reach too high, and shifting a 32-bit value by 32 would be
        // undefined, hence the guard.
        if (f.bitCount < 32 && (mask >> f.bitCount) != 0)
            return "BMP bit-field mask " + Hex(mask) + " has bits above the " + std::to_string(f.bitCount) +
                   " of a pixel";
        // low is the lowest set bit. Adding it to one unbroken run carries past the top and clears
        // the run: 0x7E0 + 0x20 = 0x800, which shares no bit with the mask. With a gap, 0x5E0 +
        // 0x20 = 0x600 still shares 0x400. A run that reaches bit 31 wraps to 0 and passes too.
        const uint32_t low = mask & (~mask + 1);
        if (((mask + low) & mask) != 0) return "BMP bit-field mask " + Hex(mask) + " is not one run of bits";
        if ((seen & mask) != 0) return "BMP bit-field masks overlap";
        seen |= mask;
    }
    return "";
}

// Returns the first cause found, so the order decides what the user reads: header and offset
// first, then the kind of data, bit count, masks and size. Below 18 bytes the header size itself
// is absent, and BmpTruncated reports that case instead.
std::string BmpUnsupported(const BmpFields& f, uint64_t size) {
    if (size < kBmpFileHeader + 4) return "";
    if (!BmpHeaderRead(f.headerSize)) return "BMP header size " + std::to_string(f.headerSize) + " is not read";
    if (f.pixelOffset > size)
        return "BMP pixels start at byte " + std::to_string(f.pixelOffset) + ", past the end of the file (" +
               std::to_string(size) + " bytes)";
    if (std::string foreign = BmpForeignData(f); !foreign.empty()) return foreign;
    const uint32_t b = f.bitCount;
    if (b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32)
        return "BMP bit count " + std::to_string(b) + " is not read";
    if ((f.compression == 1 && b != 8) || (f.compression == 2 && b != 4))
        return "BMP with " + BmpCompressionName(f) + " data at " + std::to_string(b) + " bits per pixel";
    if (f.bitFields) {
        if (std::string mask = BmpMaskCause(f); !mask.empty()) return mask;
    }
    const bool runLength = f.compression == 1 || f.compression == 2;
    if (f.width < 0) return "BMP width " + std::to_string(f.width) + " is negative";
    if (f.height == INT32_MIN) return "BMP height " + std::to_string(f.height) + " has no positive counterpart";
    if (runLength && f.width == 0) return "BMP run-length image of width 0";
    // Palette and run-length images are measured at 32 bits per pixel, not at their stored depth.
    // A 1-bit image of 40000 × 10000 stores about 50 MB but counts as 1.6 billion bytes, over a 1
    // GiB limit.
    const int outBits = (b > 8 && !runLength) ? static_cast<int>(b) : 32;
    return OverLimit(f.width, f.height < 0 ? -f.height : f.height, outBits);
}

std::string BmpTruncated(const BmpFields& f, uint64_t size) {
    if (std::string foreign = BmpForeignData(f); !foreign.empty()) return foreign;
    // A header size of 0 still counts the 4 bytes of the size field, so the shortest end is 18.
    const uint64_t headerEnd = kBmpFileHeader + (f.headerSize != 0 ? f.headerSize : 4);
    if (size < kBmpFileHeader + 4 || size < headerEnd) return Shorter("BMP", size, headerEnd);
    // Palette entries take 3 bytes after the 12-byte header and 4 after the others. A 40-byte
    // header with 256 colours thus ends its palette at 54 + 1024 = 1078.
    const uint64_t paletteBytes = f.bitCount <= 8 ? BmpPaletteEntries(f) * (f.headerSize == 12 ? 3 : 4) : 0;
    const uint64_t paletteEnd = headerEnd + paletteBytes;
    if (size < paletteEnd) return Shorter("BMP", size, paletteEnd);
    const bool uncompressed = f.compression == 0 || f.bitFields;
    // Compressed data has no length that follows from the header, so no shortage is claimed for
    // it.
    if (!uncompressed || f.width < 0 || f.bitCount == 0 || f.bitCount > 32) return "";
    const uint64_t width = static_cast<uint64_t>(f.width);
    const uint64_t height = static_cast<uint64_t>(f.height < 0 ? -f.height : f.height);
    const uint64_t rowBits = width * f.bitCount;
    if (height != 0 && rowBits / 8 > (UINT64_MAX / 2) / height) return "";
    // The plug-in's two tests: every pixel's bits after headers and palette,
    // and every row, padded to 4 bytes but the last, after the pixel offset.
    const uint64_t bitsEnd = (paletteEnd * 8 + rowBits * height + 7) / 8;
    const uint64_t stride = (rowBits + 31) / 32 * 4;
    // For 3 × 2 pixels at 24 bits with pixels at byte 54, a row is 9 bytes padded to 12, so the
    // rows end at 54 + 12 + 9 = 75. The unpadded sum gives 72, and the larger of the two is
    // required.
    const uint64_t rowsEnd = height == 0 ? 0 : f.pixelOffset + stride * (height - 1) + (rowBits + 7) / 8;
    const uint64_t need = bitsEnd > rowsEnd ? bitsEnd : rowsEnd;
    return size < need ? Shorter("BMP", size, need) : "";
}

StoredImage ReadBmp(const Peek& p) {
    const BmpFields f = ReadBmpFields(p);
    StoredImage s;
    s.format = "BMP";
    s.headerBytes = static_cast<int>(f.headerSize);
    s.header = BmpHeaderName(f.headerSize);
    s.width = f.width;
    // The sign only tells the row order, which origin keeps, so the height is reported as a
    // positive count.
    s.height = f.height < 0 ? -f.height : f.height;
    s.bitsPerPixel = static_cast<int>(f.bitCount);
    s.compression = BmpCompressionName(f);
    s.paletteEntries = static_cast<int64_t>(BmpPaletteEntries(f));
    s.origin = f.headerSize != 12 && f.height < 0 ? "top-left" : "bottom-left";
    // Plain 32-bit pixels have no mask that declares alpha, so this is flagged apart from alpha
    // that comes from a bit-field mask.
    s.fourthByteAlpha = f.bitCount == 32 && f.compression == 0;
    s.alpha = s.fourthByteAlpha || (f.bitFields && f.masks[3] != 0);
    s.colourMapped = f.bitCount >= 1 && f.bitCount <= 8 && f.compression <= 2;
    s.unsupportedCause = BmpUnsupported(f, p.Size());
    s.truncatedCause = BmpTruncated(f, p.Size());
    return s;
}

// --- TGA ------------------------------------------------------------------

constexpr uint64_t kTgaHeader = 18;

struct TgaFields {
    uint8_t idLength = 0, colourMapType = 0, imageType = 0, colourMapBits = 0, depth = 0, descriptor = 0;
    uint16_t colourMapLength = 0, width = 0, height = 0;
    // Types 9 to 11 are the run-length forms of 1 to 3, and the low three bits map both to the
    // same kind. Other types alias as well (17 gives 1), so the result means something only when
    // Known() holds.
    int Kind() const { return imageType & 7; }  // 1 colour-mapped, 2 true-colour, 3 grey
    bool Known() const { return imageType == 1 || imageType == 2 || imageType == 3 || RunLength(); }
    bool RunLength() const { return imageType == 9 || imageType == 10 || imageType == 11; }
    uint64_t PixelOffset() const {
        // Map entries are rounded up to whole bytes: 256 entries of 15 bits take 512 bytes, which
        // with no ID puts the pixels at 18 + 512 = 530.
        return kTgaHeader + idLength + uint64_t{colourMapLength} * ((colourMapBits + 7u) / 8u);
    }
};

// 0 marks a depth that is not read. TgaUnsupported turns it into a cause, and TgaTruncated stops
// on it because no length can be computed.
size_t TgaStoredBytes(uint8_t depth) {
    switch (depth) {
        case 8: return 1;
        case 15:
        case 16: return 2;
        case 24: return 3;
        case 32: return 4;
        default: return 0;
    }
}

std::string TgaTypeName(const TgaFields& f) {
    const std::string number = "type " + std::to_string(f.imageType);
    if (!f.Known()) return number;
    if (f.Kind() == 1) return "colour-mapped, " + number;
    if (f.Kind() == 2) return "true-colour, " + number;
    return "grey, " + number;
}

std::string TgaUnsupported(const TgaFields& f, uint64_t size) {
    if (size < kTgaHeader) return "";
    if (!f.Known()) return "TGA image type " + std::to_string(f.imageType) + " is not read";
    if (TgaStoredBytes(f.depth) == 0) return "TGA pixel depth " + std::to_string(f.depth) + " is not read";
    const bool eightBit = f.depth == 8;
    if (f.Kind() == 2 && eightBit) return "true-colour TGA at 8 bits per pixel is not read";
    if (f.Kind() == 1 && f.colourMapType == 0) return "colour-mapped TGA without a colour map";
    if (f.Kind() == 1 && !eightBit)
        return "colour-mapped TGA with " + std::to_string(f.depth) + "-bit indices is not read";
    // 16-bit grey is grey and alpha, which readers newer than this one read.
    if (f.Kind() == 3 && !eightBit && f.depth != 16)
        return "grey TGA at " + std::to_string(f.depth) + " bits per pixel is not read";
    // 8-bit pixels and 16-bit grey are measured at 32 bits. The rest use whole stored bytes, so a
    // depth of 15 counts as 16.
    const int outBits =
        eightBit || (f.Kind() == 3 && f.depth == 16) ? 32 : static_cast<int>(TgaStoredBytes(f.depth) * 8);
    return OverLimit(f.width, f.height, outBits);
}

std::string RunLengthShort(uint64_t dataBytes, uint64_t width, uint64_t height) {
    return "its " + std::to_string(dataBytes) + " bytes of run-length data cannot hold a " + std::to_string(width) +
           " × " + std::to_string(height) + " image";
}

std::string TgaTruncated(const TgaFields& f, uint64_t size) {
    if (size < kTgaHeader) return Shorter("TGA", size, kTgaHeader);
    const size_t stored = TgaStoredBytes(f.depth);
    if (stored == 0 || !f.Known()) return "";
    // Widening the first factor keeps the product in 64 bits; two 16-bit values would otherwise
    // multiply as int and could overflow.
    const uint64_t pixels = uint64_t{f.width} * f.height;
    const uint64_t offset = f.PixelOffset();
    if (!f.RunLength()) {
        const uint64_t need = offset + pixels * stored;
        return size < need ? Shorter("TGA", size, need) : "";
    }
    // A packet of 1 + B bytes gives at most 128 pixels.
    const uint64_t data = size > offset ? size - offset : 0;
    // A lower bound that assumes the best compression, so passing it does not prove the data
    // complete. For 640 × 480 at 24 bits, 307200 pixels need 2400 packets of 4 bytes; 9599 bytes
    // hold 2399 whole packets, at most 307072 pixels, and are too few.
    return data / (1 + stored) * 128 < pixels ? RunLengthShort(data, f.width, f.height) : "";
}

StoredImage ReadTga(const Peek& p) {
    TgaFields f;
    f.idLength = p.U8(0);
    f.colourMapType = p.U8(1);
    f.imageType = p.U8(2);
    f.colourMapLength = p.U16(5);
    f.colourMapBits = p.U8(7);
    f.width = p.U16(12);
    f.height = p.U16(14);
    f.depth = p.U8(16);
    f.descriptor = p.U8(17);

    StoredImage s;
    s.format = "TGA";
    s.header = TgaTypeName(f);
    s.width = f.width;
    s.height = f.height;
    s.bitsPerPixel = f.depth;
    s.compression = f.RunLength() ? "run-length" : f.Known() ? "none" : "type " + std::to_string(f.imageType);
    s.paletteEntries = f.colourMapType == 1 ? f.colourMapLength : 0;
    s.origin = std::string(f.descriptor & 0x20 ? "top" : "bottom") + (f.descriptor & 0x10 ? "-right" : "-left");
    s.grey = f.Known() && f.Kind() == 3;
    s.colourMapped = f.Known() && f.Kind() == 1;
    const bool attributeBits = (f.descriptor & 0x0F) != 0;
    // In a colour-mapped image the alpha bits belong to the map entries and not to the indices, so
    // the entry size is tested there.
    const uint8_t colourBits = s.colourMapped ? f.colourMapBits : f.depth;
    // 16-bit grey counts as alpha whatever the descriptor says, while colour needs a non-zero
    // attribute count as well.
    s.alpha = (s.grey && f.depth == 16) || (!s.grey && attributeBits && (colourBits == 16 || colourBits == 32));
    s.unsupportedCause = TgaUnsupported(f, p.Size());
    s.truncatedCause = TgaTruncated(f, p.Size());
    return s;
}

// --- PCX ------------------------------------------------------------------

constexpr uint64_t kPcxHeader = 128;
// One marker byte and 256 entries of 3 bytes, counted back from the end of the file.
constexpr uint64_t kPcxEndPalette = 769;

struct PcxFields {
    uint8_t version = 0, encoding = 0, bitsPerPlane = 0, planes = 0;
    int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0, bytesPerLine = 0;
    // Both edges belong to the window, hence the + 1: 0 to 639 is 640 pixels. The 64-bit sum
    // cannot overflow, and an xMax one below xMin gives 0, not a negative width.
    int64_t Width() const { return int64_t{xMax} - xMin + 1; }
    int64_t Height() const { return int64_t{yMax} - yMin + 1; }
    // The pixels as they come out: one to three 1-bit planes are packed to 4 bits.
    int LoadedBits() const {
        // Three 1-bit planes would multiply to 3 bits, a depth the loaded pixels do not have.
        if (bitsPerPlane == 1 && (planes == 2 || planes == 3)) return 4;
        return bitsPerPlane * planes;
    }
};

std::string PcxUnsupported(const PcxFields& f, uint64_t size) {
    if (size < kPcxHeader)
        return "file is shorter than a PCX header (" + std::to_string(size) + " of " + std::to_string(kPcxHeader) +
               " bytes)";
    if (f.Width() < 0 || f.Height() < 0)
        return "PCX window (" + std::to_string(f.xMin) + ", " + std::to_string(f.yMin) + ") to (" +
               std::to_string(f.xMax) + ", " + std::to_string(f.yMax) + ") ends before it starts";
    const bool converted =
        (f.bitsPerPlane == 1 && f.planes <= 4) || (f.bitsPerPlane == 8 && (f.planes == 3 || f.planes == 4));
    if (f.planes >= 2 && !converted)
        return "PCX with " + std::to_string(f.planes) + " planes of " + std::to_string(f.bitsPerPlane) +
               (f.bitsPerPlane == 1 ? " bit" : " bits") + " is not read";
    // The cast needs the negative-window check above; without it a negative width would become a
    // huge row. At 1 bit, 640 pixels need 80 bytes per line in each plane.
    const uint64_t planeRow = (static_cast<uint64_t>(f.Width()) * f.bitsPerPlane + 7) / 8;
    if (f.bytesPerLine < 0 || static_cast<uint64_t>(f.bytesPerLine) < planeRow)
        return "PCX bytes per line " + std::to_string(f.bytesPerLine) + " is shorter than a row of " +
               std::to_string(f.Width()) + " pixels at " + std::to_string(f.bitsPerPlane) + " bits (" +
               std::to_string(planeRow) + " bytes)";
    return OverLimit(f.Width(), f.Height(), f.LoadedBits());
}

std::string PcxTruncated(const PcxFields& f, uint64_t size) {
    // PcxUnsupported already words these cases, and the casts below need values that are not
    // negative.
    if (size < kPcxHeader || f.Width() < 0 || f.Height() < 0 || f.bytesPerLine < 0) return "";
    const uint64_t stream =
        uint64_t{f.planes} * static_cast<uint64_t>(f.bytesPerLine) * static_cast<uint64_t>(f.Height());
    // Counts everything behind the header, an end palette included, so the run-length test leans
    // towards accepting. A stream of 307200 bytes needs at least 9754 bytes of data: 4877 pairs of
    // up to 63 bytes.
    const uint64_t data = size - kPcxHeader;
    if (f.encoding == 0) return data < stream ? Shorter("PCX", size, kPcxHeader + stream) : "";
    // Two bytes give at most 63 bytes of a scan line, one byte one.
    return data / 2 * 63 + data % 2 < stream
               ? RunLengthShort(data, static_cast<uint64_t>(f.Width()), static_cast<uint64_t>(f.Height()))
               : "";
}

StoredImage ReadPcx(const Peek& p) {
    PcxFields f;
    f.version = p.U8(1);
    f.encoding = p.U8(2);
    f.bitsPerPlane = p.U8(3);
    f.xMin = p.I16(4);
    f.yMin = p.I16(6);
    f.xMax = p.I16(8);
    f.yMax = p.I16(10);
    f.planes = p.U8(65);
    f.bytesPerLine = p.I16(66);

    StoredImage s;
    s.format = "PCX";
    s.header = "version " + std::to_string(f.version) + ", " + std::to_string(f.planes) +
               (f.planes == 1 ? " plane" : " planes");
    // An inverted window is reported as size 0; the cause text keeps the stored corners.
    s.width = f.Width() > 0 ? f.Width() : 0;
    s.height = f.Height() > 0 ? f.Height() : 0;
    s.bitsPerPixel = f.bitsPerPlane * f.planes;
    s.compression = f.encoding == 1   ? "run-length"
                    : f.encoding == 0 ? "none"
                                      : "encoding " + std::to_string(f.encoding);
    const int bits = f.LoadedBits();
    s.alpha = f.bitsPerPlane == 8 && f.planes == 4;
    // The size test keeps the subtraction from wrapping and the palette clear of the header. The
    // marker is found only if the head or the tail holds that byte; otherwise U8 gives 0 and the
    // image is reported with 16 colours.
    const bool endPalette = f.version >= 5 && bits == 8 && p.Size() >= kPcxHeader + kPcxEndPalette &&
                            p.U8(p.Size() - kPcxEndPalette) == 0x0C;
    s.colourMapped = bits == 1 || bits == 2 || bits == 4 || bits == 8;
    // 8-bit pixels without an end palette fall back to 16 entries, and lower depths get 1 << bits,
    // such as 4 for 2 bits.
    s.paletteEntries = !s.colourMapped ? 0 : endPalette ? 256 : bits == 8 ? 16 : 1 << bits;
    s.origin = "top-left";
    s.unsupportedCause = PcxUnsupported(f, p.Size());
    s.truncatedCause = PcxTruncated(f, p.Size());
    return s;
}

// --- PNG ------------------------------------------------------------------

StoredImage ReadPng(const Peek& p) {
    // Neither cause is filled in for PNG, so RefusalText answers with the general sentence. The
    // offsets are fixed because the first chunk follows the 8-byte signature, which puts its data
    // at byte 16.
    StoredImage s;
    s.format = "PNG";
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
        if (!p.Bytes(at + 4, 4, name) || std::memcmp(name, "IDAT", 4) == 0 || std::memcmp(name, "IEND", 4) == 0) break;
        if (std::memcmp(name, "PLTE", 4) == 0) s.paletteEntries = length / 3;
        if (std::memcmp(name, "tRNS", 4) == 0) s.alpha = true;
        // A chunk is a 4-byte length, a 4-byte name, the data and a 4-byte checksum, hence the 12.
        // From 8, a 13-byte first chunk leads to 33. The step is at least 12 and is added in 64
        // bits, so the loop ends even on a false length.
        at += uint64_t{length} + 12;
    }
    return s;
}

}  // namespace

// Gives texts such as "40-byte header, 24 bits per pixel, uncompressed" or "V5 header, 32 bits per
// pixel, bit fields".
std::string StoredImage::Variant() const {
    std::string out = header;
    if (format == "BMP") {
        // The cast matters because isdigit is undefined for negative char values.
        const bool number = !header.empty() && std::isdigit(static_cast<unsigned char>(header[0]));
        out = header + (number ? "-byte header" : " header");
    }
    out += ", " + std::to_string(bitsPerPixel) + (bitsPerPixel == 1 ? " bit per pixel" : " bits per pixel");
    if (!compression.empty()) out += ", " + (compression == "none" ? std::string("uncompressed") : compression);
    return out;
}

// The first match wins, and an empty result means no signature was found, which is normal for a
// TGA without a footer.
std::string SignatureFormat(const FileBytes& bytes) {
    const Peek p(bytes);
    if (p.Matches(0, "BM", 2)) return "BMP";
    if (p.Matches(0, kPngSignature, sizeof(kPngSignature))) return "PNG";
    // Manufacturer 10, a version ZSoft defined, and an encoding.
    const uint8_t version = p.U8(1);
    if (p.U8(0) == 0x0A && bytes.size >= kPcxHeader && (version <= 5 && version != 1) && p.U8(2) <= 1) return "PCX";
    // The minimum of 44 bytes, header plus 26-byte footer, also keeps size - 18 from wrapping.
    if (bytes.size >= kTgaHeader + 26 && p.Matches(bytes.size - 18, kTgaFooterSignature, 18)) return "TGA";
    return "";
}

bool CouldBe(const std::string& format, const FileBytes& bytes) {
    const Peek p(bytes);
    if (format == "BMP") return p.Matches(0, "BM", 2);
    if (format == "PNG") return p.Matches(0, kPngSignature, sizeof(kPngSignature));
    // Looser than SignatureFormat, which also checks length, version and encoding: a damaged PCX
    // still reaches its reader and gets a specific cause.
    if (format == "PCX") return p.U8(0) == 0x0A;
    if (format == "TGA") {
        // A TGA need not carry any signature, so it is ruled out only when the bytes identify
        // another format.
        const std::string signature = SignatureFormat(bytes);
        return signature.empty() || signature == "TGA";
    }
    return true;  // a format the header reader does not know: let its reader decide
}

// The signature is not checked again here: the bytes are read as whatever format is named. An
// unknown name returns with its format set and nothing read.
StoredImage ReadStoredImage(const std::string& format, const FileBytes& bytes) {
    const Peek p(bytes);
    if (format == "BMP") return ReadBmp(p);
    if (format == "TGA") return ReadTga(p);
    if (format == "PCX") return ReadPcx(p);
    if (format == "PNG") return ReadPng(p);
    StoredImage s;
    s.format = format;
    return s;
}

std::string RefusalText(const StoredImage& stored, int status) {
    if (status == kDecodeUnsupported && !stored.unsupportedCause.empty()) return stored.unsupportedCause;
    if (status == kDecodeTruncated && !stored.truncatedCause.empty()) return stored.truncatedCause;
    const std::string sentence = DecodeStatusText(status, stored.format);
    // Only an unsupported image gets its variant added, and only if a reader filled in the header;
    // a format with no reader here keeps the plain sentence.
    if (status != kDecodeUnsupported || stored.header.empty()) return sentence;
    return sentence + " (" + stored.format + " " + stored.Variant() + ")";
}
