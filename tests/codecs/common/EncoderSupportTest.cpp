#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/bmp/BmpCodec.h"
#include "codecs/tga/TgaCodec.h"
#include "support/DirectLayout.h"
#include "support/XorShift.h"

// An encoder reads the record's rows in place when they already are in its
// layout and converts them otherwise; which one runs depends on the row
// pitch and Format.Size alone, and the file must not.
namespace {

using Bytes = std::vector<uint8_t>;

struct SourceKind {
    const char* name;
    int bits;
    testlayout::Masks masks;
    bool indexed;  // 256 entries of 4 bytes declared
    bool withMap;  // and given
};

// Every layout that one of the encoders reads in place.
const SourceKind kKinds[] = {
    {"5-5-5 with bit 15 set at random", 16, {0x7C00, 0x03E0, 0x001F, 0}, false, false},
    {"blue, green, red", 24, {0xFF0000, 0xFF00, 0xFF, 0}, false, false},
    {"blue, green, red, alpha", 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, false, false},
    {"8-bit with its colour map", 8, {0xFF, 0xFF, 0xFF, 0xFF}, true, true},
    {"8-bit with its colour map declared but null", 8, {0xFF, 0xFF, 0xFF, 0xFF}, true, false},
};

struct SaveOption {
    const char* name;
    bool bmp;
    int32_t bitDepth;
    uint32_t compress;
};

const SaveOption kOptions[] = {
    {"BMP 8", true, 8, 0},          {"BMP RLE8", true, 9, 0},     {"BMP 16", true, 16, 0},
    {"BMP 24", true, 24, 0},        {"BMP 32", true, 32, 0},      {"TGA 16", false, 16, 0},
    {"TGA 24", false, 24, 0},       {"TGA 32", false, 32, 0},     {"TGA grey", false, 64, 0},
    {"TGA RLE 16", false, 16, 1},   {"TGA RLE 24", false, 24, 1}, {"TGA RLE 32", false, 32, 1},
    {"TGA RLE grey", false, 64, 1},
};

// One picture: rows of pixels drawn from a few values, so that runs form,
// each value's unused bits set at random where the layout has any.
struct Picture {
    int width = 0, height = 0, pixelBytes = 0;
    Bytes packed;  // rows without gaps
    Bytes colourMap;
};

Picture MakePicture(const SourceKind& kind, int width, XorShift& random) {
    Picture p;
    p.width = width;
    p.height = 3;
    p.pixelBytes = kind.bits / 8;
    uint8_t values[4][4];
    for (auto& value : values)
        for (uint8_t& b : value) b = static_cast<uint8_t>(random.Next());
    for (int i = 0; i < width * p.height; ++i) {
        const uint8_t* value = values[random.Below(4)];
        for (int b = 0; b < p.pixelBytes; ++b) p.packed.push_back(value[b]);
        if (kind.bits == 16) p.packed.back() = static_cast<uint8_t>((p.packed.back() & 0x7F) | (random.Below(2) << 7));
    }
    if (kind.withMap) {
        for (int i = 0; i < 256 * 4; ++i) p.colourMap.push_back(static_cast<uint8_t>(random.Next()));
    }
    return p;
}

// What one save gives: the file, or nothing.
Bytes Save(const SourceKind& kind, const Picture& picture, int pitch, uint32_t descSize, const SaveOption& option) {
    Bytes rows(static_cast<size_t>(pitch) * picture.height, 0xA5);
    const size_t used = static_cast<size_t>(picture.width) * picture.pixelBytes;
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(rows.data() + static_cast<size_t>(y) * pitch, picture.packed.data() + y * used, used);
    Bytes colourMap = picture.colourMap;

    BitmapProperties base{};
    base.Format = testlayout::Masked(picture.width, picture.height, kind.bits, pitch, kind.masks);
    base.Format.Size = descSize;
    if (kind.indexed) {
        base.Format.BytesPerColorEntry = 4;
        base.Format.ColorMapEntries = 256;
        base.Format.ColorMap = kind.withMap ? colourMap.data() : nullptr;
    }
    base.Data = rows.data();

    OutputBlock block;
    size_t length = 0;
    if (option.bmp) {
        BmpProperties record{base, option.bitDepth};
        record.Base.Size = sizeof(record);
        length = EncodeBmp(record, block);
    } else {
        TgaProperties record{base, option.bitDepth, option.compress};
        record.Base.Size = sizeof(record);
        length = EncodeTga(record, block);
    }
    return length == 0 ? Bytes() : Bytes(block.Data(), block.Data() + length);
}

std::string Describe(const Bytes& file) {
    if (file.empty()) return "refused";
    return std::to_string(file.size()) + " bytes";
}

// "" when the two saves agree, else where they part.
std::string Difference(const Bytes& file, const Bytes& want) {
    if (file == want) return "";
    if (file.empty() || want.empty() || file.size() != want.size())
        return Describe(file) + " against " + Describe(want) + " at the minimal pitch";
    size_t at = 0;
    while (file[at] == want[at]) ++at;
    return "byte " + std::to_string(at) + " is " + std::to_string(file[at]) + ", " + std::to_string(want[at]) +
           " at the minimal pitch";
}

// The first save of each kind and option that differs from the same
// picture's save at the minimal pitch with the full descriptor size.
TEST(EncoderSupportTest, SavesDoNotDependOnPitchOrDescriptorSize) {
    for (const SourceKind& kind : kKinds) {
        for (const SaveOption& option : kOptions) {
            XorShift random{0x51ED270Bu};
            std::string difference;
            for (int width = 1; width <= 67 && difference.empty(); ++width) {
                const Picture picture = MakePicture(kind, width, random);
                const int minimal = width * picture.pixelBytes;
                std::vector<int> pitches;
                for (int extra = 0; extra <= 7; ++extra) pitches.push_back(minimal + extra);
                pitches.push_back((minimal / 16 + 1) * 16);
                const Bytes first = Save(kind, picture, minimal, kQmImageDescSize, option);
                for (int pitch : pitches) {
                    for (uint32_t descSize : {kQmImageDescSize, 52u, 0u}) {
                        const std::string d = Difference(Save(kind, picture, pitch, descSize, option), first);
                        if (!d.empty() && difference.empty())
                            difference = "width " + std::to_string(width) + ", pitch " + std::to_string(pitch) +
                                         ", Size " + std::to_string(descSize) + ": " + d;
                    }
                }
            }
            EXPECT_EQ(difference, "") << kind.name << ", " << option.name;
        }
    }
}

}  // namespace
