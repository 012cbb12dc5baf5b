/*
 * Checks the parser that splits an option's text into a kind, a label and a list of choices with
 * values, and the lookup of a choice in the result. The lookup test parses its text first and
 * stops if that fails, since FindChoice searches what the parser filled in. The tests share no
 * state.
 */
#include "tool/host/OptionText.h"

#include <gtest/gtest.h>

namespace {

TEST(OptionTextTest, ReadsTheReadersTexts) {
    OptionText option;
    ASSERT_TRUE(
        ParseOptionText("Enum:Bit Depth:8 bit=8,8 bit RLE8 compression=9,16 bit=16,24 bit=24,32 bit=32", option));
    EXPECT_EQ(option.kind, OptionText::Kind::Enum);
    EXPECT_EQ(option.label, "Bit Depth");
    ASSERT_EQ(option.choices.size(), 5u);
    EXPECT_EQ(option.choices[1].label, "8 bit RLE8 compression");
    EXPECT_EQ(option.choices[1].value, 9);
    EXPECT_EQ(option.choices[4].value, 32);

    // The same object is parsed into again, so the five choices of the first text must be gone
    // afterwards.
    ASSERT_TRUE(ParseOptionText("Boolean:Run Length Encoding", option));
    EXPECT_EQ(option.kind, OptionText::Kind::Boolean);
    EXPECT_EQ(option.label, "Run Length Encoding");
    EXPECT_TRUE(option.choices.empty());
}

TEST(OptionTextTest, RefusesMalformedTexts) {
    // The value 99999999999 is all digits but exceeds the 2147483647 of a 32-bit int, so overflow
    // has to refuse the text as well.
    const char* const texts[] = {
        "",
        "Enum",
        "Boolean:",
        "Enum:Bit Depth",
        "Enum:Bit Depth:",
        "Enum:Bit Depth:8 bit",
        "Enum:Bit Depth:8 bit=",
        "Enum:Bit Depth:=8",
        "Enum:Bit Depth:8 bit=8,",
        "Enum:Bit Depth:8 bit=x8",
        "Enum:Bit Depth:a=99999999999",
        "Colour:Red",
        "Boolean:A:B",
    };
    for (const char* text : texts) {
        OptionText option;
        EXPECT_FALSE(ParseOptionText(text, option)) << '"' << text << '"';
    }
}

// Users name a choice by its label, loosely spelt, or by its value.
TEST(OptionTextTest, FindsAChoiceByLabelOrValue) {
    OptionText option;
    ASSERT_TRUE(ParseOptionText("Enum:Bit Depth:1bit=1,4bit=4,8bit=8,24 bit=24,Greyscale=64", option));
    struct Case {
        const char* wanted;
        int value;  // -1: no choice
    };
    // "8 BIT" finds the label "8bit" once case and spaces are ignored, "24" finds its choice by
    // value, and "bit" shows that part of a label is not enough.
    const Case cases[] = {
        {"8bit", 8}, {"8 bit", 8}, {"8 BIT", 8}, {"24", 24}, {"24 bit", 24}, {"greyscale", 64},
        {"64", 64},  {"16", -1},   {"bit", -1},  {"", -1},   {"8.0", -1},
    };
    for (const Case& c : cases) {
        const OptionChoice* choice = FindChoice(option, c.wanted);
        if (c.value < 0) {
            EXPECT_EQ(choice, nullptr) << c.wanted;
        } else {
            ASSERT_NE(choice, nullptr) << c.wanted;
            EXPECT_EQ(choice->value, c.value) << c.wanted;
        }
    }
}

}  // namespace
