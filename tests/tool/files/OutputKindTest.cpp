// The kind of output a conversion takes without --depth, over the plug-in's
// own option texts for BMP and TGA, and the PNG colour type.
#include <gtest/gtest.h>

#include <string>

#include "tool/files/OutputKind.h"

namespace {

// Uses EXPECT rather than ASSERT because a fatal assertion can only return from a void function;
// after a failed parse the caller goes on with whatever the option then holds.
OptionText Parsed(const std::string& text) {
    OptionText option;
    EXPECT_TRUE(ParseOptionText(text, option)) << text;
    return option;
}

TEST(OutputKindTest, DefaultDepthFollowsTheSource) {
    const OptionText bmp = Parsed("Enum:Bit Depth:8 bit=8,8 bit RLE8 compression=9,16 bit=16,24 bit=24,32 bit=32");
    // This list has no 8-bit choice, so opaque paletted sources move up to 24, and its grey choice
    // carries the value 64.
    const OptionText tga = Parsed("Enum:Bit Depth:16 bit=16,24 bit=24,32 bit=32,Greyscale=64");
    struct Case {
        std::string name;
        SourceKind source;  // stored bits, grey, colour-mapped, opaque, channel bits
        int bmpDepth;
        int tgaDepth;
    };
    // Alpha outranks palette and grey: sources that are not opaque get 32. Of the opaque colour
    // sources, those with 5 bits in each channel get 16; a 4-bit 1, which is 17 of 255, would come
    // back from 5 bits as 16. An opaque 32-bit source still keeps 32, but an opaque 64-bit one
    // gets 24.
    const Case cases[] = {
        {"paletted 8-bit", {8, false, true, true}, 8, 24},
        {"paletted 4-bit", {4, false, true, true}, 8, 24},
        {"paletted 1-bit", {1, false, true, true}, 8, 24},
        {"paletted with transparent entries", {8, false, true, false}, 32, 32},
        {"grey", {8, true, false, true}, 8, 64},
        {"grey and alpha", {16, true, false, false}, 32, 32},
        {"16-bit grey, opaque", {16, true, false, true}, 8, 64},
        {"5-5-5 colour", {16, false, false, true, 5, 5, 5}, 16, 16},
        {"15-bit colour", {15, false, false, true, 5, 5, 5}, 16, 16},
        {"5-6-5 colour: 16 bits would lose green", {16, false, false, true, 5, 6, 5}, 24, 24},
        {"4-4-4 colour: rescaled to 5 bits it changes", {16, false, false, true, 4, 4, 4}, 24, 24},
        {"1-5-5-5 with alpha", {16, false, false, false, 5, 5, 5}, 32, 32},
        {"24-bit", {24, false, false, true}, 24, 24},
        {"32-bit with alpha", {32, false, false, false}, 32, 32},
        {"32-bit, every alpha full", {32, false, false, true}, 32, 32},
        {"48-bit", {48, false, false, true}, 24, 24},
        {"64-bit with alpha, never Greyscale", {64, false, false, false}, 32, 32},
        {"64-bit opaque", {64, false, false, true}, 24, 24},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DefaultDepth(bmp, c.source), c.bmpDepth) << c.name;
        EXPECT_EQ(DefaultDepth(tga, c.source), c.tgaDepth) << c.name;
    }
    EXPECT_EQ(DefaultDepth(Parsed("Enum:Bit Depth:1bit=1,4bit=4"), {24, false, false, true}), 0)
        << "no choice fits: the reader's default";
}

TEST(OutputKindTest, PngColourTypeFollowsTheSource) {
    struct Case {
        std::string name;
        SourceKind source;
        bool greyPixels;
        size_t colours;
        PngKind kind;
    };
    // A palette needs a colour-mapped source and at most 256 colours, so 257 is the smallest count
    // that rules it out; two colours from a true-colour source still give Rgb. Grey needs both a
    // grey source and grey pixels. Transparency does not stop a palette: the case with 256 colours
    // is not opaque.
    const Case cases[] = {
        {"grey", {8, true, false, true}, true, 257, PngKind::Grey},
        {"grey and alpha", {16, true, false, false}, true, 257, PngKind::GreyAlpha},
        {"grey source, colour pixels", {8, true, false, true}, false, 257, PngKind::Rgb},
        {"paletted", {8, false, true, true}, false, 200, PngKind::Palette},
        {"paletted, all 256", {8, false, true, false}, false, 256, PngKind::Palette},
        {"paletted past 256 colours", {8, false, true, true}, false, 257, PngKind::Rgb},
        {"true colour, few colours", {24, false, false, true}, false, 2, PngKind::Rgb},
        {"opaque", {32, false, false, true}, false, 257, PngKind::Rgb},
        {"alpha", {32, false, false, false}, false, 257, PngKind::Rgba},
    };
    for (const Case& c : cases) EXPECT_EQ(ChoosePngKind(c.source, c.greyPixels, c.colours), c.kind) << c.name;
}

}  // namespace
