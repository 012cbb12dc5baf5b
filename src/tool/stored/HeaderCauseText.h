#pragma once

#include <string>

#include "tool/stored/StoredImage.h"

// A short stable name for each cause ("plane-layout", "too-short"), as
// `info --json` and batch reports give it; "none" for no refusal.
const char* CauseName(DecodeCause cause);

// The tool's own refusal of an image the plug-in loads with no pixels:
// its name ("empty-image") and sentence ("the image is 0 × 5 pixels: it holds
// no picture").
extern const char* const kEmptyImageName;
std::string NoPixelsText(int64_t width, int64_t height);

// The sentence for the cause the header reader found ("PCX with 6 planes
// of 1 bit is not read"); empty for none.
std::string CauseText(const StoredImage& stored);

// Why a reader of the stored format refused the file with `status`: the
// cause the header shows, else the status sentence with the variant.
std::string RefusalText(const StoredImage& stored, int status);

// Where a file's data ends before its image does, in the picture's own
// terms whatever the stored order: "its data ends after 23 of 43 rows; the
// top 20 rows are empty", with `empty`'s words in brackets when given
// ("(black)"), and ", the lowest of them only in part" when the data ends
// inside a row. Empty for a whole image.
// A cut that loses no pixel (a BMP's last padding, a TGA footer), or "".
std::string ShortEndText(const StoredImage& stored);
std::string TruncationText(const StoredImage& stored, const std::string& empty = "");

// What the pixels no data reaches come out as, in words true for an output
// that is `indexed` (pixels are palette indices) or `keepsAlpha`: "palette
// entry 0" for indices and for BMP run-length data (which fills with that
// entry), else "transparent" when the output keeps alpha, else "black".
const char* EmptyPixelsText(const StoredImage& stored, bool indexed, bool keepsAlpha);

// The part of the picture a truncated file misses: "top" or "bottom".
const char* MissingEdge(const StoredImage& stored);

// An 8-bit PCX without its end palette: "its colours come from the
// 16-entry header palette (no 256-colour palette ends the file)". Empty
// for any other file.
std::string HeaderPaletteText(const StoredImage& stored);

// Every way the loaded picture falls short of what the file means, joined
// by "; ", the empty pixels in `empty`'s words; empty for a whole file.
std::string LossText(const StoredImage& stored, const std::string& empty);
