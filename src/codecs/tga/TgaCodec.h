#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/common/DecodeCause.h"
#include "codecs/common/OutputBlock.h"
#include "codecs/tga/TgaHeader.h"
#include "plugin/Records.h"

// Decodes the `size` bytes at `data`. Writes `out` only on success. Returns
// why it refused them, if it did.
DecodeResult DecodeTga(const uint8_t* data, size_t size, BitmapProperties& out);

// Whole stored rows the data reaches, up to the height, for a header
// ReadTgaHeader accepted over the same bytes: the decoder's own walk of
// run-length packets, writing nothing and allocating nothing; all rows of
// uncompressed data. `partOfNext`, when given, tells whether the data
// reaches into the next row too.
uint64_t TgaRowsReached(const uint8_t* data, size_t size, const TgaHeader& header, bool* partOfNext = nullptr);

// Lays the file out in `block`. Returns its length, or 0 when nothing is
// encoded. `properties` is a working copy: its format's Image is used.
size_t EncodeTga(TgaProperties& properties, OutputBlock& block);
