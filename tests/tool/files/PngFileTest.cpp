// PNG sizes: every size PNG allows is written and read back; a header
// beyond what the tool holds is refused by a cause that names the limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool/files/PngFile.h"

#include <zlib.h>

namespace {

// Past libpng's default user limit of 1,000,000 pixels a side.
TEST(PngFileTest, WritesAndReadsSidesPastOneMillion) {
    struct Size {
        int width, height;
    };
    for (const Size size : {Size{1000001, 1}, Size{1, 1000001}}) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        const size_t pixels = static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
        std::vector<uint8_t> rgba(pixels * 4);
        for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 7 + i / 4096);
        for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
        std::vector<uint8_t> png;
        std::string error;
        ASSERT_TRUE(EncodePng(size.width, size.height, rgba.data(), PngKind::Rgb, png, error)) << error;
        PngPixels back;
        ASSERT_TRUE(ReadPng(png.data(), png.size(), false, back, error)) << error;
        EXPECT_EQ(back.width, size.width);
        EXPECT_EQ(back.height, size.height);
        EXPECT_EQ(back.warning, "");
        ASSERT_FALSE(back.alpha);
        ASSERT_EQ(back.bytes.size(), pixels * 3);
        size_t differ = 0;
        for (size_t i = 0; i < pixels; ++i) {
            for (size_t k = 0; k < 3; ++k) differ += back.bytes[3 * i + k] != rgba[4 * i + 2 - k];  // BGR
        }
        EXPECT_EQ(differ, 0u);
    }
}

TEST(PngFileTest, RefusesAHeaderLargerThanTheToolHolds) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (uint32_t side : {100000u, 100000u}) {
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<uint8_t>(side >> shift));
    }
    png.insert(png.end(), {8, 6, 0, 0, 0});
    const uLong crc = crc32(0, &png[12], 17);
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<uint8_t>(crc >> shift));
    // An empty IDAT: the refusal comes from the header, before any pixel.
    png.insert(png.end(), {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E});
    PngPixels out;
    std::string error;
    EXPECT_FALSE(ReadPng(png.data(), png.size(), false, out, error));
    EXPECT_EQ(error, "the PNG is 100000 x 100000 pixels, more than the 536870911 the tool holds");
    EXPECT_TRUE(out.bytes.empty());
}

TEST(PngFileTest, RefusesToWriteNoPixels) {
    std::vector<uint8_t> png;
    std::string error;
    EXPECT_FALSE(EncodePng(0, 3, nullptr, PngKind::Rgb, png, error));
    EXPECT_EQ(error, "a PNG holds at least 1 x 1 pixels; the image is 0 x 3");
}

}  // namespace
