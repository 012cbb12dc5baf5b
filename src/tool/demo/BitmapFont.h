#pragma once

#include <cstdint>
#include <string>

#include "tool/host/Image.h"

// A 5×7 pixel font of our own for the labels the tool draws into pictures:
// upper-case letters, digits and a little punctuation. Lower case is drawn
// as upper case (except 'x', kept for sizes such as 37x23); any other
// character as '?'.
constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphAdvance = 6;  // one blank column between characters
constexpr int kLineHeight = 9;

// Seven rows, leftmost pixel in bit 4.
const uint8_t* Glyph(char c);
int TextWidth(const std::string& text, int scale);
// Each font pixel as a scale × scale block; clipped to the image.
void DrawText(Rgba& image, int left, int top, const std::string& text, int scale, const uint8_t rgb[3]);
