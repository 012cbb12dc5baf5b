/*
 * Pins the byte layout of the plug-in records and the filling of the four-byte extension field.
 * The layout tests compare offsets and sizes with literal numbers, one of two sets by pointer
 * width, so a changed field order, type or packing fails here. The extension test runs a table of
 * inputs through FillExtension and compares raw bytes.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "plugin/PluginDescriptor.h"
#include "plugin/Extension.h"
#include "plugin/Records.h"

namespace {

constexpr bool kPointer32 = sizeof(void*) == 4;

// Offsets of the pointer fields and everything after them move with the
// pointer width; the rest is fixed.
TEST(RecordsTest, DescriptorOffsetsMatchTheHostLayout) {
    EXPECT_EQ(offsetof(QmImageDescEx, Reserved), 4u);
    EXPECT_EQ(offsetof(QmImageDescEx, BytesPerColorEntry), 40u);
    EXPECT_EQ(offsetof(QmImageDescEx, ColorMapEntries), 42u);
    // With 8-byte pointers natural alignment would put this field at 48; 44 needs a packed record,
    // and Image then follows at 44 + 8 = 52.
    EXPECT_EQ(offsetof(QmImageDescEx, ColorMap), 44u);
    EXPECT_EQ(offsetof(QmImageDescEx, Image), kPointer32 ? 48u : 52u);
    EXPECT_EQ(sizeof(QmImageDescEx), kPointer32 ? 52u : 60u);
}

TEST(RecordsTest, PropertiesRecordSizesMatchThePointerWidth) {
    EXPECT_EQ(offsetof(BitmapProperties, Format), 16u);
    EXPECT_EQ(offsetof(BitmapProperties, Data), kPointer32 ? 68u : 76u);
    EXPECT_EQ(sizeof(BitmapProperties), kPointer32 ? 72u : 84u);
    EXPECT_EQ(sizeof(BmpProperties), kPointer32 ? 76u : 88u);
    EXPECT_EQ(sizeof(TgaProperties), kPointer32 ? 80u : 92u);
    EXPECT_EQ(sizeof(PcxProperties), kPointer32 ? 80u : 92u);
    EXPECT_EQ(offsetof(TgaProperties, BitDepth), kPointer32 ? 72u : 84u);
    EXPECT_EQ(offsetof(TgaProperties, Compress), kPointer32 ? 76u : 88u);
}

TEST(RecordsTest, PluginDescriptorLayout) {
    EXPECT_EQ(offsetof(PluginDescriptor, Extension), 8u);
    EXPECT_EQ(offsetof(PluginDescriptor, Description), 12u);
    EXPECT_EQ(offsetof(PluginDescriptor, Version), kPointer32 ? 36u : 48u);
    EXPECT_EQ(sizeof(PluginDescriptor), kPointer32 ? 52u : 64u);
}

// One leading dot is dropped, at most three characters are kept in their own case, and the rest is
// zero, so "..x" gives ".x". Null counts as empty.
TEST(RecordsTest, ExtensionRule) {
    struct Case {
        const char* text;
        const char expected[4];
    };
    const Case cases[] = {
        {nullptr, {0, 0, 0, 0}},      {"", {0, 0, 0, 0}},
        {".", {0, 0, 0, 0}},          {"bmp", {'b', 'm', 'p', 0}},
        {".bmp", {'b', 'm', 'p', 0}}, {"Tga", {'T', 'g', 'a', 0}},
        {"jpeg", {'j', 'p', 'e', 0}}, {".jpeg", {'j', 'p', 'e', 0}},
        {"..x", {'.', 'x', 0, 0}},    {"a", {'a', 0, 0, 0}},
    };
    for (const Case& c : cases) {
        char field[4];
        // The filler exposes bytes left unwritten, which is why all four are compared.
        std::memset(field, 0x55, sizeof(field));
        FillExtension(field, c.text);
        EXPECT_EQ(std::memcmp(field, c.expected, 4), 0) << (c.text ? c.text : "(null)");
    }
}

}  // namespace
