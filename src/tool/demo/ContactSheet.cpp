/*
 * Lays out and paints the demo's overview picture in two passes. The first measures columns,
 * wrapped titles, row labels and row heights; the second draws text and pictures at positions
 * derived from those same measurements. Nothing clips a pasted picture, so the two passes must
 * keep agreeing on scale, gaps and which results are shown. Both use the original's scale for a
 * whole row, so a result lines up with the picture it came from.
 */
#include "tool/demo/ContactSheet.h"

#include <algorithm>

#include "tool/demo/BitmapFont.h"

namespace {

constexpr int kGap = 8;
constexpr int kLine = kLineHeight * kSheetTextScale;
// Room for ten characters: 10 * 6 * 2 = 120 pixels, so titles over tiny pictures are not broken at
// every word.
constexpr int kMinTitleWidth = 10 * kGlyphAdvance * kSheetTextScale;
constexpr uint8_t kInk[3] = {32, 32, 32};

// Nearest neighbour by `scale`.
void Paste(Rgba& sheet, int left, int top, const Rgba& picture, int scale) {
    // There is no clipping here: the caller must have sized the sheet so that the scaled picture
    // fits at left, top.
    for (int y = 0; y < picture.height * scale; ++y) {
        for (int x = 0; x < picture.width * scale; ++x) {
            // Integer division repeats each source pixel: at scale 3, x of 0, 1 and 2 read column
            // 0.
            const uint8_t* p = &picture.bytes[(static_cast<size_t>(y / scale) * picture.width + x / scale) * 4];
            uint8_t* s = &sheet.bytes[(static_cast<size_t>(top + y) * sheet.width + left + x) * 4];
            // The squares are counted in sheet pixels, so they stay 8 wide whatever the scale.
            const int board = ((x / 8 + y / 8) % 2) ? 200 : 150;
            const int a = picture.alpha ? p[3] : 255;
            // Channel 100 at alpha 128 over a 200 square gives (100 * 128 + 200 * 127) / 255 =
            // 149.
            for (int c = 0; c < 3; ++c) s[c] = static_cast<uint8_t>((p[c] * a + board * (255 - a)) / 255);
            s[3] = 255;
        }
    }
}

// Called for measuring and again for drawing, so the space reserved matches the text.
std::vector<std::string> RowLabel(const SheetRow& row) {
    std::vector<std::string> lines = {row.name,
                                      std::to_string(row.original.width) + "x" + std::to_string(row.original.height)};
    const int scale = SheetScale(row.original);
    if (scale > 1) lines.push_back("shown x" + std::to_string(scale));
    return lines;
}

}  // namespace

// 37x23 gives 128 / 37 = 3; a side of 256 gives 0, raised to 1. The test for an empty picture
// avoids dividing by zero.
int SheetScale(const Rgba& picture) {
    const int side = std::max(picture.width, picture.height);
    return side <= 0 ? 1 : std::max(1, kSheetSmallSide / side);
}

std::vector<std::string> WrapLabel(const std::string& text, int width) {
    std::vector<std::string> lines;
    std::string line, word;
    auto place = [&] {
        // Runs of spaces, and spaces at either end, produce empty words and are dropped here.
        if (word.empty()) return;
        const std::string joined = line.empty() ? word : line + " " + word;
        // An empty line accepts a word of any length, which is how an overlong word gets a line to
        // itself.
        if (!line.empty() && TextWidth(joined, kSheetTextScale) > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = joined;
        }
        word.clear();
    };
    for (char c : text) {
        if (c == ' ') {
            place();
        } else {
            word += c;
        }
    }
    // The last word has no space after it to trigger this.
    place();
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// titles needs at least one entry when there are rows, because the first column is used for every
// original.
Rgba ContactSheet(const std::vector<std::string>& titles, const std::vector<SheetRow>& rows) {
    const size_t columns = titles.size();
    // Column widths: the widest picture in the column, and room for a title.
    std::vector<int> widths(columns, 0);
    for (const SheetRow& row : rows) {
        const int scale = SheetScale(row.original);
        widths[0] = std::max(widths[0], row.original.width * scale);
        for (size_t c = 0; c < row.results.size() && c + 1 < columns; ++c) {
            widths[c + 1] = std::max(widths[c + 1], row.results[c].width * scale);
        }
    }
    std::vector<std::vector<std::string>> titleLines(columns);
    size_t titleRows = 0;
    for (size_t c = 0; c < columns; ++c) {
        widths[c] = std::max(widths[c], kMinTitleWidth);
        titleLines[c] = WrapLabel(titles[c], widths[c]);
        // A single word wider than the column could not be wrapped, so the column grows to hold
        // it.
        for (const std::string& line : titleLines[c]) widths[c] = std::max(widths[c], TextWidth(line, kSheetTextScale));
        titleRows = std::max(titleRows, titleLines[c].size());
    }
    int labelWidth = 0;
    std::vector<int> heights;
    for (const SheetRow& row : rows) {
        const std::vector<std::string> label = RowLabel(row);
        for (const std::string& line : label) labelWidth = std::max(labelWidth, TextWidth(line, kSheetTextScale));
        // A flat picture still gets the height of its label: three lines need 3 * 18 = 54 pixels.
        heights.push_back(
            std::max(row.original.height * SheetScale(row.original), static_cast<int>(label.size()) * kLine));
    }

    Rgba sheet;
    sheet.width = kGap + labelWidth + kGap;
    for (int width : widths) sheet.width += width + kGap;
    sheet.height = kGap + static_cast<int>(titleRows) * kLine + kGap;
    for (int height : heights) sheet.height += height + kGap;
    sheet.alpha = false;
    // White, and opaque, since the fill covers the alpha bytes too.
    sheet.bytes.assign(static_cast<size_t>(sheet.width) * sheet.height * 4, 255);

    int left = 2 * kGap + labelWidth;
    for (size_t c = 0; c < columns; ++c) {
        for (size_t l = 0; l < titleLines[c].size(); ++l) {
            DrawText(sheet, left, kGap + static_cast<int>(l) * kLine, titleLines[c][l], kSheetTextScale, kInk);
        }
        left += widths[c] + kGap;
    }
    int top = 2 * kGap + static_cast<int>(titleRows) * kLine;
    for (size_t r = 0; r < rows.size(); ++r) {
        const SheetRow& row = rows[r];
        const std::vector<std::string> label = RowLabel(row);
        for (size_t l = 0; l < label.size(); ++l) {
            DrawText(sheet, kGap, top + static_cast<int>(l) * kLine, label[l], kSheetTextScale, kInk);
        }
        const int scale = SheetScale(row.original);
        left = 2 * kGap + labelWidth;
        Paste(sheet, left, top, row.original, scale);
        for (size_t c = 0; c < row.results.size() && c + 1 < columns; ++c) {
            // Moves past the column just handled, before the check below, so a skipped result
            // leaves its cell blank instead of shifting the others.
            left += widths[c] + kGap;
            const Rgba& result = row.results[c];
            // An empty result marks a failed save. One of another size is left out as well,
            // because the row height was measured from the original alone.
            if (result.bytes.empty() || result.width != row.original.width || result.height != row.original.height) {
                continue;
            }
            Paste(sheet, left, top, result, scale);
        }
        top += heights[r] + kGap;
    }
    return sheet;
}
