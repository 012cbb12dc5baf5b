#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/common/OutputBlock.h"
#include "codecs/common/DecodeCause.h"
#include "plugin/Records.h"

// Decodes the `size` bytes at `data`. Writes `out` only on success. Returns
// why it refused them, if it did.
DecodeResult DecodeBmp(const uint8_t* data, size_t size, BitmapProperties& out);

// Lays the file out in `block`. Returns its length, or 0 when nothing is
// encoded. `properties` is a working copy: its format's Image is used.
size_t EncodeBmp(BmpProperties& properties, OutputBlock& block);

// RLE8 data for `height` rows of `width` indices, `pitch` bytes apart, top
// row first, written bottom row first into `destination`, never at or past
// offset `limit`. Returns the bytes written, or 0 when they do not fit.
int CompressBmpRle8(const uint8_t* topRow, int width, int height, int pitch, uint8_t* destination, int limit);
