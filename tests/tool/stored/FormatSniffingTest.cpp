// The tool's header reader over hand-built headers: what each format's
// header says, which formats a file's signature leaves open, and the cause
// named for a refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plugin/Records.h"
#include "support/LittleEndian.h"
#include "tool/stored/HeaderCauseText.h"
#include "tool/stored/FormatSniffing.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Presents a whole file as the head and tail views the reader takes. The tail is at most the last
// 1024 bytes and overlaps the head: for 2000 bytes it starts at 976, for 200 at 0. The view
// borrows the bytes, so a view of a temporary lasts only to the end of the full expression.
FileBytes Whole(const Bytes& bytes) {
    FileBytes view;
    view.head = bytes.data();
    view.headSize = bytes.size();
    view.tailSize = std::min<size_t>(bytes.size(), 1024);
    view.tail = bytes.data() + bytes.size() - view.tailSize;
    view.size = bytes.size();
    return view;
}

// A BMP's headers; the pixels, when `size` leaves room, are zeros.
struct Bmp {
    // The case tables fill these fields by position, so their order is part of each case.
    uint32_t headerSize = 40;
    int32_t width = 3;
    int32_t height = 2;
    uint16_t bits = 24;
    uint32_t compression = 0;
    std::vector<uint32_t> masks = {};  // from offset 54, inside or after the header
    uint32_t pixelOffset = 0;          // 0: after headers, masks and palette
    size_t size = 0;                   // 0: every row whole
};

// Writes the fields as given, without checking them, so that the tests can build headers a reader
// has to refuse.
Bytes Build(const Bmp& b) {
    const bool core = b.headerSize == 12;
    // A full palette is assumed up to 8 bits: at 8 bits 256 × 4 = 1024 bytes, or 256 × 3 = 768
    // after the 12-byte header.
    const uint64_t palette = b.bits <= 8 ? (1ull << b.bits) * (core ? 3 : 4) : 0;
    const uint64_t afterHeader = 14 + b.headerSize;
    // Without masks this is still 54, past the end of a 12-byte header at 26, so an 8-bit file of
    // that kind gets its pixels at 54 + 768 = 822.
    const uint64_t masksEnd = 54 + 4 * b.masks.size();
    // Three masks after a 40-byte header push the pixels to 66. In a 124-byte header, which ends
    // at 138, four masks end at 70 and move nothing.
    const uint32_t offset =
        b.pixelOffset != 0 ? b.pixelOffset : static_cast<uint32_t>(std::max(afterHeader, masksEnd) + palette);
    // Rows are padded to whole 4-byte units: 3 pixels of 24 bits are 72 bits, which round up to 12
    // bytes. A negative width counts as 0 here, while the header still gets the negative number.
    const uint64_t stride = (uint64_t(b.width > 0 ? b.width : 0) * b.bits + 31) / 32 * 4;
    // The height is widened before it is negated, because the lowest 32-bit value has no positive
    // counterpart in 32 bits.
    const uint64_t rows = uint64_t(b.height < 0 ? -int64_t{b.height} : b.height);
    const size_t size = b.size != 0 ? b.size : static_cast<size_t>(offset + stride * rows);
    Bytes out{'B', 'M'};
    le::Append(out, size, 4);
    le::Append(out, 0, 4);
    le::Append(out, offset, 4);
    le::Append(out, b.headerSize, 4);
    if (core) {
        le::Append(out, static_cast<uint16_t>(b.width), 2);
        le::Append(out, static_cast<uint16_t>(b.height), 2);
        le::Append(out, 1, 2);
        le::Append(out, b.bits, 2);
    } else {
        le::Append(out, static_cast<uint32_t>(b.width), 4);
        le::Append(out, static_cast<uint32_t>(b.height), 4);
        le::Append(out, 1, 2);
        le::Append(out, b.bits, 2);
        le::Append(out, b.compression, 4);
        // The fields so far end at offset 34; these 20 bytes bring the header to 54, where the
        // masks begin.
        for (int i = 0; i < 5; ++i) le::Append(out, 0, 4);
    }
    // The masks are written in place, so the buffer must reach their end first, even when the
    // requested size is smaller. The second resize then cuts or pads the file to that size.
    out.resize(std::max<size_t>(size, masksEnd), 0);
    for (size_t i = 0; i < b.masks.size(); ++i) le::Set(out, 54 + 4 * i, b.masks[i], 4);
    out.resize(size, 0);
    return out;
}

struct Tga {
    uint8_t type = 2;
    uint8_t depth = 24;
    uint8_t descriptor = 0;
    uint16_t width = 3;
    uint16_t height = 2;
    uint16_t mapLength = 0;
    uint8_t mapBits = 0;
    size_t size = 0;  // 0: every pixel stored
};

// The colour map flag follows mapLength, so a flag without entries has to be patched in
// afterwards. The header written here is 18 bytes long.
Bytes Build(const Tga& t) {
    Bytes out{0, static_cast<uint8_t>(t.mapLength != 0 ? 1 : 0), t.type};
    le::Append(out, 0, 2);
    le::Append(out, t.mapLength, 2);
    out.push_back(t.mapBits);
    le::Append(out, 0, 4);
    le::Append(out, t.width, 2);
    le::Append(out, t.height, 2);
    out.push_back(t.depth);
    out.push_back(t.descriptor);
    // Entries and pixels round up to whole bytes: 16 map entries of 24 bits and 3 × 2 pixels of 8
    // bits give 18 + 48 + 6 = 72. Run-length types get the same size, as if stored uncompressed.
    const size_t pixels =
        18 + t.mapLength * ((t.mapBits + 7u) / 8u) + size_t{t.width} * t.height * ((t.depth + 7u) / 8u);
    out.resize(t.size != 0 ? t.size : pixels, 0);
    return out;
}

struct Pcx {
    uint8_t version = 5;
    uint8_t encoding = 1;
    uint8_t bitsPerPlane = 8;
    uint8_t planes = 1;
    int16_t xMin = 0, xMax = 9, yMax = 1;
    int16_t bytesPerLine = 10;
    size_t size = 200;
    bool endPalette = false;
};

// The buffer has at least one byte so that the first can be set, and the last resize restores a
// requested size of 0.
Bytes Build(const Pcx& p) {
    Bytes out(std::max<size_t>(p.size, 1), 0);
    out[0] = 0x0A;
    // Below 128 bytes only the first byte is set, since the field offsets would lie outside a
    // shorter buffer.
    if (p.size >= 128) {
        out[1] = p.version;
        out[2] = p.encoding;
        out[3] = p.bitsPerPlane;
        le::Set(out, 4, static_cast<uint16_t>(p.xMin), 2);
        le::Set(out, 8, static_cast<uint16_t>(p.xMax), 2);
        le::Set(out, 10, static_cast<uint16_t>(p.yMax), 2);
        out[65] = p.planes;
        le::Set(out, 66, static_cast<uint16_t>(p.bytesPerLine), 2);
    }
    // The marker stands before 256 × 3 = 768 palette bytes, so in a file of 2000 bytes it is at
    // 1231. The size must be at least 769, or the unsigned subtraction wraps.
    if (p.endPalette) out[out.size() - 769] = 0x0C;
    out.resize(p.size);
    return out;
}

// PNG stores its numbers with the highest byte first, unlike the formats built with the le
// helpers.
void AppendBe32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Signature, IHDR and the named chunks (lengths only matter), then IDAT.
Bytes Png(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType, uint8_t interlace,
          const std::vector<std::pair<std::string, uint32_t>>& chunks) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    AppendBe32(out, 13);
    out.insert(out.end(), {'I', 'H', 'D', 'R'});
    AppendBe32(out, width);
    AppendBe32(out, height);
    out.insert(out.end(), {depth, colourType, 0, 0, interlace});
    AppendBe32(out, 0);  // CRC, unread
    for (const auto& [name, length] : chunks) {
        AppendBe32(out, length);
        out.insert(out.end(), name.begin(), name.end());
        // Zeros stand for the chunk's data and its 4-byte CRC, so only name and length carry
        // meaning: a PLTE of 15 bytes is 5 entries.
        out.resize(out.size() + length + 4, 0);
    }
    AppendBe32(out, 0);
    out.insert(out.end(), {'I', 'D', 'A', 'T'});
    AppendBe32(out, 0);
    return out;
}

TEST(FormatSniffingTest, DescribesWhatEachHeaderStores) {
    Bytes endPalette = Build(Pcx{5, 1, 8, 1, 0, 9, 1, 10, 2000, true});
    struct Case {
        std::string name;
        Bytes bytes;
        std::string format, header;
        int bits;
        std::string compression;
        int64_t palette;
        std::string origin;
        bool alpha, grey, colourMapped;
    };
    // Compression 4 means RLE24 under the 64-byte header, though the refusal table below has it as
    // JPEG under the 40-byte one. TGA descriptor 0x28 combines the top-left origin, 0x20, with 8
    // alpha bits, and 0x10 runs rows from the right. PCX depth is bits per plane times planes: 8 ×
    // 3 = 24, 1 × 4 = 4.
    const Case cases[] = {
        {"core 8-bit", Build(Bmp{12, 3, 2, 8}), "BMP", "core", 8, "none", 256, "bottom-left", false, false, true},
        {"40 RLE4 top-down", Build(Bmp{40, 3, -2, 4, 2}), "BMP", "40", 4, "RLE4", 16, "top-left", false, false, true},
        {"V5 bit fields", Build(Bmp{124, 3, 2, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}), "BMP", "V5", 32,
         "bit fields", 0, "bottom-left", true, false, false},
        {"V4 bit fields, no alpha mask", Build(Bmp{108, 3, 2, 16, 3, {0xF800, 0x7E0, 0x1F, 0}}), "BMP", "V4", 16,
         "bit fields", 0, "bottom-left", false, false, false},
        {"32-bit uncompressed", Build(Bmp{40, 3, 2, 32}), "BMP", "40", 32, "none", 0, "bottom-left", true, false,
         false},
        {"OS/2 RLE24", Build(Bmp{64, 3, 2, 24, 4}), "BMP", "OS/2 2.x", 24, "RLE24", 0, "bottom-left", false, false,
         false},
        {"TGA RLE 32-bit", Build(Tga{10, 32, 0x28}), "TGA", "true-colour, type 10", 32, "run-length", 0, "top-left",
         true, false, false},
        {"TGA grey", Build(Tga{3, 8, 0x10}), "TGA", "grey, type 3", 8, "none", 0, "bottom-right", false, true, false},
        {"TGA colour-mapped", Build(Tga{1, 8, 0, 3, 2, 16, 24}), "TGA", "colour-mapped, type 1", 8, "none", 16,
         "bottom-left", false, false, true},
        {"PCX end palette", endPalette, "PCX", "version 5, 1 plane", 8, "run-length", 256, "top-left", false, false,
         true},
        {"PCX three planes", Build(Pcx{5, 1, 8, 3}), "PCX", "version 5, 3 planes", 24, "run-length", 0, "top-left",
         false, false, false},
        {"PCX 16 colours in planes", Build(Pcx{3, 0, 1, 4}), "PCX", "version 3, 4 planes", 4, "none", 16, "top-left",
         false, false, true},
        {"PNG palette with tRNS", Png(5, 4, 4, 3, 0, {{"gAMA", 4}, {"PLTE", 15}, {"tRNS", 2}}), "PNG",
         "palette (colour type 3)", 4, "deflate", 5, "top-left", true, false, true},
        {"PNG 16-bit grey, interlaced", Png(5, 4, 16, 0, 1, {}), "PNG", "grey (colour type 0)", 16,
         "deflate, interlaced", 0, "top-left", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileBytes view = Whole(c.bytes);
        ASSERT_TRUE(CouldBe(c.format, view));
        const StoredImage s = ReadStoredImage(c.format, view);
        EXPECT_EQ(s.format, c.format);
        // PCX stores the last column and row, not a size, so 0 to 9 is 10 wide and 0 to 1 is 2
        // high. The BMP of height -2 must also report 2, with the sign showing only in its origin.
        EXPECT_EQ(s.width, c.format == "PNG" ? 5 : c.format == "PCX" ? 10 : 3);
        EXPECT_EQ(s.height, c.format == "PNG" ? 4 : 2);
        EXPECT_EQ(s.header, c.header);
        EXPECT_EQ(s.bitsPerPixel, c.bits);
        EXPECT_EQ(s.compression, c.compression);
        EXPECT_EQ(s.paletteEntries, c.palette);
        EXPECT_EQ(s.origin, c.origin);
        EXPECT_EQ(s.alpha, c.alpha);
        EXPECT_EQ(s.grey, c.grey);
        EXPECT_EQ(s.colourMapped, c.colourMapped);
    }
    // The 40-byte header has no alpha mask to say what the fourth byte holds, and the flag marks
    // that. With bit fields and an alpha mask of 0 the header has settled it, so the flag is off.
    EXPECT_TRUE(ReadStoredImage("BMP", Whole(Build(Bmp{40, 3, 2, 32}))).fourthByteAlpha);
    EXPECT_FALSE(
        ReadStoredImage("BMP", Whole(Build(Bmp{56, 3, 2, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0}}))).fourthByteAlpha);
}

TEST(FormatSniffingTest, SignaturesRuleFormatsOut) {
    Bytes footer = Build(Tga{});
    // These 17 characters, the 8 bytes put before them and the closing zero make the 26-byte TGA
    // footer.
    const std::string signature = "TRUEVISION-XFILE.";
    footer.resize(footer.size() + 8, 0);
    footer.insert(footer.end(), signature.begin(), signature.end());
    footer.push_back(0);
    // The first byte still fits PCX but the version does not, so no format is named. PCX stays
    // open, and so does TGA, which has no signature at its start to rule it out.
    Bytes oddPcx = Build(Pcx{});
    oddPcx[1] = 7;
    struct Case {
        std::string name;
        Bytes bytes;
        std::string signature;
        std::vector<std::string> open;  // the formats CouldBe allows
    };
    const Case cases[] = {
        {"BMP", Build(Bmp{}), "BMP", {"BMP"}},       {"PNG", Png(1, 1, 8, 2, 0, {}), "PNG", {"PNG"}},
        {"PCX", Build(Pcx{}), "PCX", {"PCX"}},       {"TGA without footer", Build(Tga{}), "TGA", {"TGA"}},
        {"TGA with footer", footer, "TGA", {"TGA"}}, {"PCX of an unknown version", oddPcx, "", {"TGA", "PCX"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileBytes view = Whole(c.bytes);
        EXPECT_EQ(SignatureFormat(view), c.signature);
        std::vector<std::string> open;
        // The vectors are compared in order, so the expected lists must follow the order of this
        // loop.
        for (const char* format : {"BMP", "TGA", "PCX", "PNG"}) {
            if (CouldBe(format, view)) open.push_back(format);
        }
        EXPECT_EQ(open, c.open);
    }
}

// A TGA header without a footer is named TGA only when every field is one
// the format defines, so that a cut TGA is "too short" whatever its name,
// while other bytes stay unnamed.
TEST(FormatSniffingTest, PlausibleTgaHeadersAreNamedWithoutAFooter) {
    // Only the 18 header bytes of a 640 × 480 image: the header is complete, so the missing pixels
    // must not cost it its name.
    Bytes cut = Build(Tga{10, 24, 0, 640, 480, 0, 0, 18});
    Bytes interleaved = Build(Tga{2, 24, 0x40});
    Bytes mapWithoutType = Build(Tga{2, 24});
    mapWithoutType[1] = 1;
    Bytes mapBitsOdd = Build(Tga{1, 8, 0, 3, 2, 16, 17});
    struct Case {
        std::string name;
        Bytes bytes;
        bool tga;
    };
    // Most refused cases break a single rule: a type next to the valid ones, a depth the type does
    // not take, a map missing or with odd entries, a side of 0. The 17-byte case is one byte short
    // of a header. A map on a true-colour image is allowed.
    const Case cases[] = {
        {"true colour", Build(Tga{2, 24}), true},
        {"run-length header alone", cut, true},
        {"grey and alpha", Build(Tga{11, 16}), true},
        {"colour-mapped", Build(Tga{1, 8, 0, 3, 2, 16, 24}), true},
        {"true colour with a map", Build(Tga{2, 32, 8, 3, 2, 2, 24}), true},
        {"17 bytes", Bytes(cut.begin(), cut.begin() + 17), false},
        {"type 0", Build(Tga{0, 24}), false},
        {"type 7", Build(Tga{7, 24}), false},
        {"type 8", Build(Tga{8, 24}), false},
        {"type 12", Build(Tga{12, 24}), false},
        {"true colour at 8 bits", Build(Tga{2, 8}), false},
        {"grey at 24 bits", Build(Tga{3, 24}), false},
        {"colour-mapped without a map", Build(Tga{1, 8}), false},
        {"colour-mapped at 16 bits", Build(Tga{1, 16, 0, 3, 2, 16, 24}), false},
        {"map of 17-bit entries", mapBitsOdd, false},
        {"map type 1 of no entries", mapWithoutType, false},
        {"width 0", Build(Tga{2, 24, 0, 0, 2}), false},
        {"height 0", Build(Tga{2, 24, 0, 3, 0}), false},
        {"interleaved", interleaved, false},
        {"zeros", Bytes(64, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SignatureFormat(Whole(c.bytes)), c.tga ? "TGA" : "");
    }
}

TEST(FormatSniffingTest, RefusalsNameTheCauseTheHeaderShows) {
    const int kNotRead = kDecodeUnsupported, kShort = kDecodeTruncated;
    // 16383 × 16383 × 4 is 1073610756 bytes, just under the 1073741824 of 1 GiB, so the size limit
    // cannot be the cause named. Of the 21 bytes, 18 are header, which leaves 3 of run-length
    // data.
    Bytes rleTga = Build(Tga{10, 24, 0, 16383, 16383, 0, 0, 21});
    struct Case {
        std::string name;
        std::string format;
        Bytes bytes;
        int status;
        std::string text;
    };
    // The limit counts 4 bytes per pixel whatever the file stores, so 8-bit images meet it too;
    // explicit sizes keep those files small. The short cases follow from the layout: 54 + 2 × 12 =
    // 78 for rows, 54 + 1024 = 1078 for a palette, 18 + 4 × 2 × 3 = 42 for TGA and 128 + 2 × 4 =
    // 136 for PCX. Masks F800 and 0FE0 overlap in bit 0800.
    const Case cases[] = {
        {"header size", "BMP", Build(Bmp{100}), kNotRead, "BMP header size 100 is not read"},
        {"JPEG inside", "BMP", Build(Bmp{40, 3, 2, 24, 4}), kNotRead, "BMP with JPEG data inside"},
        {"PNG inside", "BMP", Build(Bmp{124, 3, 2, 24, 5}), kNotRead, "BMP with PNG data inside"},
        {"over the limit", "BMP", Build(Bmp{40, 40000, 40000, 32, 0, {}, 0, 54}), kNotRead,
         "40000 × 40000 × 4 bytes is over the 1 GiB limit"},
        {"paletted over the limit", "BMP", Build(Bmp{40, 40000, 40000, 8, 0, {}, 0, 2000}), kNotRead,
         "40000 × 40000 × 4 bytes is over the 1 GiB limit"},
        {"bit count", "BMP", Build(Bmp{40, 3, 2, 64}), kNotRead, "BMP bit count 64 is not read"},
        {"RLE8 at 4 bits", "BMP", Build(Bmp{40, 3, 2, 4, 1}), kNotRead, "BMP with RLE8 data at 4 bits per pixel"},
        {"masks overlap", "BMP", Build(Bmp{40, 3, 2, 16, 3, {0xF800, 0x0FE0, 0x1F}}), kNotRead,
         "BMP bit-field masks 0000F800, 00000FE0, 0000001F, 00000000 overlap"},
        {"mask in two runs", "BMP", Build(Bmp{40, 3, 2, 32, 3, {0xF0F000, 0xFF, 0}}), kNotRead,
         "BMP bit-field masks 00F0F000, 000000FF, 00000000, 00000000: one is not a single run of bits"},
        {"mask above the pixel", "BMP", Build(Bmp{40, 3, 2, 16, 3, {0xFF0000, 0xFF00, 0xFF}}), kNotRead,
         "BMP bit-field masks 00FF0000, 0000FF00, 000000FF, 00000000 reach above the 16 bits of a pixel"},
        {"masks all 0", "BMP", Build(Bmp{52, 3, 2, 32, 3, {0, 0, 0}}), kNotRead,
         "BMP bit-field masks for red, green and blue are all 0"},
        {"no room for masks", "BMP", Build(Bmp{40, 3, 2, 16, 3, {0xF800, 0x7E0, 0x1F}, 54}), kNotRead,
         "BMP pixel offset 54 leaves no room for the bit-field masks"},
        {"negative width", "BMP", Build(Bmp{40, -3, 2}), kNotRead, "BMP width -3 is negative"},
        {"short rows", "BMP", Build(Bmp{40, 4, 2, 24, 0, {}, 0, 60}), kShort,
         "file is shorter than its header requires: 60 bytes, where its header asks for 78"},
        {"short palette", "BMP", Build(Bmp{40, 4, 2, 8, 0, {}, 0, 100}), kShort,
         "file is shorter than its header requires: 100 bytes, where its header asks for 1078"},
        // The header shows nothing amiss: the status sentence, and for "not
        // read" the variant met.
        {"whole file called short", "BMP", Build(Bmp{}), kShort, "file is shorter than its header requires"},
        {"bit fields as a reader may refuse them", "BMP",
         Build(Bmp{124, 3, 2, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}), kNotRead,
         "not a BMP file, or a variant this library does not read (BMP V5 header, 32 bits per pixel, bit fields)"},
        {"TGA type", "TGA", Build(Tga{32}), kNotRead, "TGA image type 32 is not read"},
        {"TGA depth", "TGA", Build(Tga{2, 7}), kNotRead, "TGA pixel depth 7 is not read"},
        {"TGA grey 32", "TGA", Build(Tga{3, 32}), kNotRead, "grey TGA at 32 bits per pixel is not read"},
        {"TGA grey and alpha", "TGA", Build(Tga{3, 16}), kNotRead,
         "not a TGA file, or a variant this library does not read (TGA grey, type 3, 16 bits per pixel, "
         "uncompressed)"},
        {"TGA no colour map", "TGA", Build(Tga{1, 8}), kNotRead, "colour-mapped TGA without a colour map"},
        {"TGA over the limit", "TGA", Build(Tga{10, 32, 0, 65535, 65535, 0, 0, 40}), kNotRead,
         "65535 × 65535 × 4 bytes is over the 1 GiB limit"},
        {"TGA header cut", "TGA", Bytes(10, 0), kShort,
         "file is shorter than its header requires: 10 bytes, where its header asks for 18"},
        {"TGA rows cut", "TGA", Build(Tga{2, 24, 0, 4, 2, 0, 0, 30}), kShort,
         "file is shorter than its header requires: 30 bytes, where its header asks for 42"},
        {"TGA run-length too short", "TGA", rleTga, kShort,
         "its 3 bytes of run-length data cannot hold a 16383 × 16383 image"},
        {"PCX planes", "PCX", Build(Pcx{5, 1, 2, 2}), kNotRead, "PCX with 2 planes of 2 bits is not read"},
        {"PCX no planes", "PCX", Build(Pcx{5, 1, 8, 0}), kNotRead, "PCX with 0 planes is not read"},
        {"PCX one plane of 16 bits", "PCX", Build(Pcx{5, 1, 16, 1}), kNotRead,
         "PCX with 1 plane of 16 bits is not read"},
        {"PCX bytes per line", "PCX", Build(Pcx{5, 1, 8, 1, 0, 9, 1, 2}), kNotRead,
         "PCX bytes per line 2 is shorter than a row of 10 pixels at 8 bits"},
        {"PCX window", "PCX", Build(Pcx{5, 1, 8, 1, 10, 5}), kNotRead,
         "PCX window (10, 0) to (5, 1) ends before it starts"},
        {"PCX header cut", "PCX", Build(Pcx{5, 1, 8, 1, 0, 9, 1, 10, 100}), kNotRead,
         "file is shorter than a PCX header (100 of 128 bytes)"},
        {"PCX raw rows cut", "PCX", Build(Pcx{5, 0, 8, 1, 0, 3, 1, 4, 133}), kShort,
         "file is shorter than its header requires: 133 bytes, where its header asks for 136"},
        {"PCX run-length too short", "PCX", Build(Pcx{5, 1, 8, 1, 0, 15999, 15999, 16000, 130}), kShort,
         "its 2 bytes of run-length data cannot hold a 16000 × 16000 image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The status is given, not derived from the bytes, so the text has to suit both: a whole
        // BMP called truncated gets only the general sentence, without byte counts.
        EXPECT_EQ(RefusalText(ReadStoredImage(c.format, Whole(c.bytes)), c.status), c.text);
    }
}

// Every prefix, copied to its exact length so that the sanitizer sees an
// overread, is described and explained without reading past its end.
TEST(FormatSniffingTest, EveryPrefixIsReadInsideItsBytes) {
    const Bytes files[] = {
        Build(Bmp{124, 3, 2, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}),
        Build(Bmp{12, 3, 2, 8}),
        Build(Tga{10, 32, 0x28}),
        Build(Pcx{5, 1, 8, 1, 0, 9, 1, 10, 1000, true}),
        Png(5, 4, 4, 3, 0, {{"PLTE", 15}, {"tRNS", 2}}),
    };
    for (const Bytes& file : files) {
        // Runs from the empty file up to and including the whole one, so both ends of the range
        // are covered.
        for (size_t length = 0; length <= file.size(); ++length) {
            const Bytes prefix(file.begin(), file.begin() + static_cast<ptrdiff_t>(length));
            const FileBytes view = Whole(prefix);
            // Each prefix is read as all four formats, so the readers also meet bytes built for
            // another one. A refusal text must come back even where the header shows nothing
            // wrong. The results of CouldBe and SignatureFormat are dropped because only their
            // reads matter here.
            for (const char* format : {"BMP", "TGA", "PCX", "PNG"}) {
                const StoredImage stored = ReadStoredImage(format, view);
                EXPECT_FALSE(RefusalText(stored, kDecodeUnsupported).empty());
                EXPECT_FALSE(RefusalText(stored, kDecodeTruncated).empty());
                CouldBe(format, view);
            }
            SignatureFormat(view);
        }
    }
}

}  // namespace
