/*
 * Checks the plug-in's descriptor table through its count and lookup functions alone. Three
 * entries are compared with literal values, the fourth must be zero in every byte, and an index on
 * either side of the table must give null. The tests share no state and need no order.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "plugin/ImageReader.h"

namespace {

struct Expected {
    uint32_t guid0, guid1;
    const char* extension;
    const char* description;
    const char* summary;
};

TEST(DescriptorTableTest, FourEntriesInHostOrder) {
    ASSERT_EQ(PJGetPluginInfoCount(), 4);
    const Expected expected[] = {
        {0x614A243F, 0x437B3343, "Bmp", "Windows Bitmap", "Windows Bitmap"},
        {0xBCA97223, 0x48578BCA, "Tga", "Truevision Targa", "Targa"},
        {0x585C7216, 0x33302657, "Pcx", "ZSoft PCX", "PCX"},
    };
    // Stops at 3 although the count is 4: index 3 is the all-zero entry, tested separately below.
    for (int i = 0; i < 3; ++i) {
        const PluginDescriptor* d = PJGetPluginInfo(i);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->ReaderGuid[0], expected[i].guid0);
        EXPECT_EQ(d->ReaderGuid[1], expected[i].guid1);
        EXPECT_STREQ(d->Extension, expected[i].extension);
        EXPECT_STREQ(d->Description.Text(), expected[i].description);
        EXPECT_STREQ(d->Author.Text(), "Trovanel");
        EXPECT_STREQ(d->Summary.Text(), expected[i].summary);
        EXPECT_EQ(d->Summary.Length(), std::strlen(expected[i].summary));
        EXPECT_EQ(d->Version, 1u);
        // OR-ing the three words lets one comparison fail if a bit is set in any of them.
        EXPECT_EQ(d->Reserved[0] | d->Reserved[1] | d->Reserved[2], 0u);
    }
}

TEST(DescriptorTableTest, LastEntryIsAllZero) {
    const PluginDescriptor* d = PJGetPluginInfo(3);
    ASSERT_NE(d, nullptr);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(d);
    // Going through raw bytes also covers padding.
    for (size_t i = 0; i < sizeof(PluginDescriptor); ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;
    EXPECT_TRUE(d->Description.IsEmpty());
}

TEST(DescriptorTableTest, IndicesOutsideTheTableGiveNull) {
    EXPECT_EQ(PJGetPluginInfo(-1), nullptr);
    EXPECT_EQ(PJGetPluginInfo(4), nullptr);
    EXPECT_EQ(PJGetPluginInfo(1), PJGetPluginInfo(1));
}

}  // namespace
