#pragma once

#include <string>
#include <vector>

#include "tool/host/Image.h"

// One row of the demo's contact sheet: a picture and what each save option
// made of it (an empty Rgba where that save failed).
struct SheetRow {
    std::string name;
    Rgba original;
    std::vector<Rgba> results;
};

constexpr int kSheetTextScale = 2;  // font pixels drawn 2×2
constexpr int kSheetSmallSide = 128;

// Pictures smaller than kSheetSmallSide on their longer side are shown
// enlarged by this whole factor.
int SheetScale(const Rgba& picture);
// Word-wraps `text` to lines of at most `width` pixels at the sheet's scale
// (a word longer than that keeps a line of its own).
std::vector<std::string> WrapLabel(const std::string& text, int width);
// A column per title (the original first, then one per result), a row per
// picture as tall as its own (enlarged) picture, labelled at the left with its
// name and size; transparent parts over a checkerboard.
Rgba ContactSheet(const std::vector<std::string>& titles, const std::vector<SheetRow>& rows);
