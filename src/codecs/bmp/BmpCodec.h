#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/bmp/BmpHeader.h"
#include "codecs/common/DecodeCause.h"
#include "codecs/common/OutputBlock.h"
#include "plugin/Records.h"

// Decodes the `size` bytes at `data`. Writes `out` only on success. Returns
// why it refused them, if it did.
DecodeResult DecodeBmp(const uint8_t* data, size_t size, BitmapProperties& out);

// Whole stored rows the data reaches, up to the height, for a header
// ReadBmpHeader accepted over the same bytes: the decoder's own walk of
// run-length codes, writing nothing and allocating nothing; all rows of
// uncompressed data. `partOfNext`, when given, tells whether the data
// reaches into the next row too.
// `endsInsideCode`: run-length data that stops inside a code, with no end
// of bitmap before it.
uint64_t BmpRowsReached(const uint8_t* data, size_t size, const BmpHeader& header, bool* partOfNext = nullptr,
                        bool* endsInsideCode = nullptr);

// Lays the file out in `block`. Returns its length, or 0 when nothing is
// encoded. `properties` is a working copy: its format's Image is used.
size_t EncodeBmp(BmpProperties& properties, OutputBlock& block);

// RLE8 data for `height` rows of `width` indices, `pitch` bytes apart, top
// row first, written bottom row first into `destination`, never at or past
// offset `limit`. Returns the bytes written, or 0 when they do not fit.
int CompressBmpRle8(const uint8_t* topRow, int width, int height, int pitch, uint8_t* destination, int limit);
