// The demo's contact sheet: enlargement, row heights and drawn labels,
// checked by finding the expected pixels in the sheet.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tool/demo/BitmapFont.h"
#include "tool/demo/ContactSheet.h"

namespace {

// Fills an opaque picture from a linear congruential generator, so one seed gives the same pixels
// on each run. The arithmetic wraps at 32 bits, and the colours come from the upper 24 bits
// because the low bits of such a generator repeat after short periods.
Rgba Noise(int width, int height, uint32_t seed) {
    Rgba picture;
    picture.width = width;
    picture.height = height;
    for (int i = 0; i < width * height; ++i) {
        seed = seed * 1103515245u + 12345u;
        picture.bytes.insert(picture.bytes.end(), {static_cast<uint8_t>(seed >> 24), static_cast<uint8_t>(seed >> 16),
                                                   static_cast<uint8_t>(seed >> 8), 255});
    }
    return picture;
}

Rgba Enlarged(const Rgba& picture, int scale) {
    Rgba out;
    out.width = picture.width * scale;
    out.height = picture.height * scale;
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            // Integer division repeats each source pixel `scale` times in both directions: at
            // scale 3, columns 0 to 2 read source column 0 and columns 3 to 5 read column 1.
            const uint8_t* p = &picture.bytes[(static_cast<size_t>(y / scale) * picture.width + x / scale) * 4];
            out.bytes.insert(out.bytes.end(), p, p + 4);
        }
    }
    return out;
}

// Black text on white, as the sheet draws it but for the ink colour.
Rgba Text(const std::string& text) {
    Rgba out;
    out.width = TextWidth(text, kSheetTextScale);
    out.height = kGlyphHeight * kSheetTextScale;
    out.bytes.assign(static_cast<size_t>(out.width) * out.height * 4, 255);
    const uint8_t ink[3] = {0, 0, 0};
    DrawText(out, 0, 0, text, kSheetTextScale, ink);
    return out;
}

// `a` is the wanted picture and `b` the sheet. With inkOnly their order matters: ink is exactly 0
// in `a` but anything below 128 in `b`. Alpha is not compared.
bool SamePixel(const uint8_t* a, const uint8_t* b, bool inkOnly) {
    if (!inkOnly) return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
    return (a[0] == 0) == (b[0] < 128);  // ink where the text has ink, white elsewhere
}

// How many times `part` appears in `sheet`, pixel for pixel.
int Occurrences(const Rgba& sheet, const Rgba& part, bool inkOnly = false) {
    int found = 0;
    // A part larger than the sheet is tried nowhere and gives 0.
    for (int top = 0; top + part.height <= sheet.height; ++top) {
        for (int left = 0; left + part.width <= sheet.width; ++left) {
            bool match = true;
            for (int y = 0; y < part.height && match; ++y) {
                for (int x = 0; x < part.width && match; ++x) {
                    match =
                        SamePixel(&part.bytes[(static_cast<size_t>(y) * part.width + x) * 4],
                                  &sheet.bytes[(static_cast<size_t>(top + y) * sheet.width + left + x) * 4], inkOnly);
                }
            }
            found += match ? 1 : 0;
        }
    }
    return found;
}

TEST(ContactSheetTest, SmallPicturesAreEnlargedByWholeFactors) {
    struct Case {
        int width, height, scale;
    };
    // The expected factors agree with 128 divided by the longer side, rounded down but at least 1:
    // 128 / 37 gives 3, 128 / 65 gives 1, and a side of 200 stays at 1.
    for (const Case& c : {Case{37, 23, 3}, Case{160, 120, 1}, Case{128, 128, 1}, Case{64, 65, 1}, Case{64, 64, 2},
                          Case{1, 1, 128}, Case{200, 2, 1}}) {
        EXPECT_EQ(SheetScale(Noise(c.width, c.height, 1)), c.scale) << c.width << "x" << c.height;
    }
}

TEST(ContactSheetTest, EachRowShowsItsPicturesAtItsOwnSizeWithLabels) {
    const Rgba small = Noise(37, 23, 7), large = Noise(160, 120, 9);
    const std::vector<SheetRow> rows = {
        {"odd-width", small, {small}},
        {"big", large, {large}},
        {"tiny", Noise(37, 23, 11), {Rgba()}},  // a failed save leaves its cell empty
    };
    // The enlarged pictures are 3 × 23 + 120 + 3 × 23 = 258 pixels high together, so the height
    // bound of 360 below leaves less than 102 for titles, labels and gaps.
    const Rgba sheet = ContactSheet({"original", "BMP 8 bit RLE8 compression"}, rows);

    // Original and result, nearest neighbour at the row's own factor.
    EXPECT_EQ(Occurrences(sheet, Enlarged(small, 3)), 2);
    EXPECT_EQ(Occurrences(sheet, large), 2);
    EXPECT_EQ(Occurrences(sheet, Enlarged(rows[2].original, 3)), 1);
    // Rows as tall as the tallest picture would need 3 × 120 pixels.
    EXPECT_LT(sheet.height, 3 * 120);

    // Two rows hold a 37x23 picture, hence the counts of 2. Names given in small letters are
    // sought in capitals, which works because letters such as a and A share a glyph; x has its own
    // and must be spelt as drawn.
    const std::pair<std::string, int> labels[] = {{"ORIGINAL", 1}, {"ODD-WIDTH", 1}, {"37x23", 2}, {"SHOWN x3", 2},
                                                  {"BIG", 1},      {"160x120", 1},   {"TINY", 1}};
    for (const auto& [label, count] : labels) EXPECT_EQ(Occurrences(sheet, Text(label), true), count) << label;
    // A title wider than its column wraps at a space.
    EXPECT_EQ(Occurrences(sheet, Text("COMPRESSION"), true), 1);
    EXPECT_EQ(Occurrences(sheet, Text("BMP 8 BIT RLE8 COMPRESSION"), true), 0);
}

TEST(ContactSheetTest, WrapLabelKeepsWholeWords) {
    // Ten characters hold "TGA 24 bit" exactly. "BMP 8 bit RLE8" has 14 and must break, while
    // "compression" has 11 and still stays in one piece: a word too wide for the column gets a
    // line of its own.
    const int tenCharacters = TextWidth("0123456789", kSheetTextScale);
    EXPECT_EQ(WrapLabel("BMP 8 bit RLE8 compression", tenCharacters),
              (std::vector<std::string>{"BMP 8 bit", "RLE8", "compression"}));
    EXPECT_EQ(WrapLabel("TGA 24 bit", tenCharacters), (std::vector<std::string>{"TGA 24 bit"}));
    EXPECT_EQ(WrapLabel("", tenCharacters), (std::vector<std::string>{}));
}

TEST(BitmapFontTest, EveryCharacterHasAGlyphOfItsOwn) {
    const std::string drawn = "ABCDEFGHIJKLMNOPQRSTUVWXYZx0123456789-_.,:/()+='?";
    for (size_t i = 0; i < drawn.size(); ++i) {
        for (size_t j = i + 1; j < drawn.size(); ++j) {
            EXPECT_NE(std::vector<uint8_t>(Glyph(drawn[i]), Glyph(drawn[i]) + kGlyphHeight),
                      std::vector<uint8_t>(Glyph(drawn[j]), Glyph(drawn[j]) + kGlyphHeight))
                << drawn[i] << " and " << drawn[j];
        }
    }
    EXPECT_EQ(Glyph('a'), Glyph('A'));
    EXPECT_NE(Glyph('x'), Glyph('X'));
    EXPECT_EQ(Glyph('#'), Glyph('?'));
    // This character is negative where char is signed, so the lookup has to fall back to the
    // question mark there too.
    EXPECT_EQ(Glyph('\xE9'), Glyph('?'));
}

}  // namespace
