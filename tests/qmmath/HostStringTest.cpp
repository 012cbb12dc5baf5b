/*
 * Checks that HostString owns a separate copy of its text, whether built from a char pointer,
 * copied or assigned, and that null and empty inputs give an empty string.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/HostString.h"

namespace {

TEST(HostStringTest, HoldsItsOwnCopy) {
    char text[] = "Windows Bitmap";
    HostString s(text, 0);
    text[0] = 'X';
    EXPECT_STREQ(s.Text(), "Windows Bitmap");
    EXPECT_EQ(s.Length(), 14);
    EXPECT_NE(s.Text(), text);
}

// A length of 0 takes the whole text, while a positive one is an upper limit: 100 for "PCX" still
// stops at its terminator.
TEST(HostStringTest, PositiveLengthBoundsTheCopy) {
    HostString cut("Truevision", 4);
    EXPECT_STREQ(cut.Text(), "True");
    HostString longer("PCX", 100);
    EXPECT_STREQ(longer.Text(), "PCX");
}

TEST(HostStringTest, CopiesAreDeepAndEmptyOnesAreDestroyable) {
    HostString empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_STREQ(empty.Text(), "");
    HostString fromNull(nullptr, 0);
    EXPECT_TRUE(fromNull.IsEmpty());

    HostString a("Targa", 0);
    HostString b(a);
    EXPECT_NE(a.Text(), b.Text());
    EXPECT_STREQ(b.Text(), "Targa");
    b = empty;
    EXPECT_TRUE(b.IsEmpty());
    b = a;
    const HostString& same = b;  // self-assignment, past the compilers' warning
    b = same;
    EXPECT_STREQ(b.Text(), "Targa");
}

TEST(HostStringTest, LongTextsAreHeldWhole) {
    std::string text(70000, 'a');
    HostString s(text.c_str(), 0);
    EXPECT_EQ(std::string(s.Text()), text);
    // The reported length stops at 0xFFFF, 65535, although all 70000 characters are held.
    EXPECT_EQ(s.Length(), 0xFFFF);
}

}  // namespace
