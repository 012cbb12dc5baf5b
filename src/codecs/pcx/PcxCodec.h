#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/common/DecodeCause.h"
#include "codecs/pcx/PcxHeader.h"
#include "plugin/Records.h"

// Decodes the `size` bytes at `data`. Writes `out` only on success. Returns
// why it refused them, if it did.
//
// Images of 1, 2, 4 and 8 bits per pixel keep their palette indices and come
// with a colour map of 3-byte entries (16 entries for 1, 2 and 4 bits, 256
// for 8) in out.Format.ColorMap. That colour map is a new byte array (new[])
// that nothing in the plug-in releases, not even the reader that holds the
// record: the host owns it and gives it back with the reader's FreeMemory
// once it is done with the image, and before a later load replaces the
// pointer. Images of other depths leave the three colour-map fields as they
// were.
DecodeResult DecodePcx(const uint8_t* data, size_t size, BitmapProperties& out);

// Whole scan lines the data reaches, up to the height, for a header
// ReadPcxHeader accepted over the same bytes: the decoder's own run-length
// stream, writing nothing and allocating nothing; all lines of uncompressed
// data. `partOfNext`, when given, tells whether the data reaches into the
// next line too.
uint64_t PcxRowsReached(const uint8_t* data, size_t size, const PcxHeader& header, bool* partOfNext = nullptr);
