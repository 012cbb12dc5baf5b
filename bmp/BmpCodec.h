#pragma once

#include <cstdint>

#include "plugin/Records.h"

// size 0: `source` is a file name; else a block of `size` bytes. Writes `out`
// only on success. Returns a decoder status.
int DecodeBmp(const void* source, int size, BitmapProperties* out);

// A non-null *target names the file to write; a null *target receives the
// new block on success. Returns the byte count, or 0, 1 or 5.
int EncodeBmp(void** target, BmpProperties* properties);

// RLE8 data for `height` rows of `width` indices, `pitch` bytes apart, top
// row first, written bottom row first into `destination`, never at or past
// offset `limit`. Returns the bytes written, or 0 when they do not fit.
int CompressBmpRle8(const uint8_t* topRow, int width, int height, int pitch, uint8_t* destination, int limit);
