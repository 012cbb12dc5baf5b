#pragma once

#include <string>

#include "tool/stored/StoredImage.h"

// A short stable name for each cause ("plane-layout", "too-short"), as
// `info --json` and batch reports give it; "none" for no refusal.
const char* CauseName(DecodeCause cause);

// The sentence for the cause the header reader found ("PCX with 6 planes
// of 1 bit is not read"); empty for none.
std::string CauseText(const StoredImage& stored);

// Why a reader of the stored format refused the file with `status`: the
// cause the header shows, else the status sentence with the variant.
std::string RefusalText(const StoredImage& stored, int status);

// Where a file's data ends before its image does: "its data ends in row 23
// of 43" (rows as the file stores them). Empty for a whole image.
std::string TruncationText(const StoredImage& stored);
