/*
 * Checks the JSON helpers in both directions: JsonString and IsUtf8 on raw bytes, then
 * JsonNameField text fed to ParseFlatJsonObject. The first test pins the escaped output exactly.
 * The second is a round trip, so a name that is not UTF-8 has to come back with its own bytes, not
 * with replacement characters.
 */
#include "tool/stored/Json.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Each malformed form becomes one U+FFFD a byte; well-formed text passes.
TEST(JsonTest, StringsAreValidUtf8WhateverTheBytes) {
    const std::string bad = "\xEF\xBF\xBD";
    const struct {
        std::string in;
        std::string out;
        bool utf8;
    } cases[] = {
        {"plain.bmp", "\"plain.bmp\"", true},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7\"", true},
        {"a\"b\\c\n\x01", "\"a\\\"b\\\\c\\u000a\\u0001\"", true},
        {"a\xFF"
         "b",
         "\"a" + bad + "b\"", false},
        {"\xC0\x80", "\"" + bad + bad + "\"", false},                      // overlong NUL
        {"\xED\xA0\x80", "\"" + bad + bad + bad + "\"", false},            // a UTF-16 surrogate
        {"\xF4\x90\x80\x80", "\"" + bad + bad + bad + bad + "\"", false},  // past U+10FFFF
        {"end\xE2\x82", "\"end" + bad + bad + "\"", false},                // cut short
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonString(c.in), c.out) << c.in;
        EXPECT_EQ(IsUtf8(c.in), c.utf8) << c.in;
    }
}

// What a report writes, the reader gives back byte for byte.
TEST(JsonTest, NameFieldsReadBackAsTheirBytes) {
    for (const std::string name : {"photos/a.bmp",
                                   "photos/a\xFF"
                                   "b.bmp",
                                   "q\"uote\\d \xC3\xA9\t.tga"}) {
        const std::string line = "{" + JsonNameField("file", name) +
                                 ", \"result\": \"failed\", \"seconds\": 0.25, "
                                 "\"cause\": null}";
        std::map<std::string, std::string> members;
        ASSERT_TRUE(ParseFlatJsonObject(line, members)) << line;
        EXPECT_EQ(members["file"], name);
        EXPECT_EQ(members["result"], "failed");
        // Numbers and null arrive as their JSON text, so a null cannot be told from the string
        // "null" in the map.
        EXPECT_EQ(members["seconds"], "0.25");
        EXPECT_EQ(members["cause"], "null");
    }
    std::map<std::string, std::string> members;
    // The pair d83d dcf7 is one character, U+1F4F7, and must give four UTF-8 bytes, not two
    // separate three-byte surrogates.
    ASSERT_TRUE(ParseFlatJsonObject(R"({"a": "\u00e9\ud83d\udcf7"})", members));
    EXPECT_EQ(members["a"], "\xC3\xA9\xF0\x9F\x93\xB7");
    // The last two are valid JSON and still refused: a single digit under a_bytes, and an array
    // where an object must stand.
    for (const char* broken :
         {"", "{", "{\"a\": }", "{\"a\" \"b\"}", "{\"a\": \"b\"} x", "{\"a_bytes\": \"6\"}", "[1]"}) {
        EXPECT_FALSE(ParseFlatJsonObject(broken, members)) << broken;
    }
}

}  // namespace
