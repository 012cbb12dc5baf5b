#pragma once

#include "host/QmImageDesc.h"
#include "host/QmMathApi.h"

// Converts the pixels of `source` into the layout that `destination`
// describes, writing destination.Image (and destination.ColorMap for a
// colour-indexed target). The source is never changed; the two buffers must
// not overlap. Size and the word after it are not read.
//
// A descriptor is read by its bit count:
// - 1, 2, 4 or 8 bits with a ColorMap: indices, leftmost pixel in the high
//   bits, into entries of BytesPerColorEntry (3 or 4) bytes holding red,
//   green, blue. A source index at or beyond ColorMapEntries is black.
// - 1, 2, 4 or 8 bits without a ColorMap: grey levels.
// - 9 to 32 bits: (bits + 7) / 8 bytes read little-endian, channels chosen
//   by the masks; no alpha when AlphaMask is 0. With all three colour masks
//   0, 15/16 bits mean 5-5-5 and 24/32 bits blue, green, red in memory order.
// Channels narrower than 8 bits widen by bit replication (5-bit 31 is 255);
// a destination's bits outside every mask, and the alpha of a source without
// it, are 0 and 255. Grey destinations take the luma of the colour.
//
// A colour-indexed destination gets a palette of up to
// min(ColorMapEntries, 2^bits) colours, entries red, green, blue (and 0 when
// 4 bytes wide); unused entries are all 0. A colour-mapped source whose
// indices all fit keeps its indices and its palette. Otherwise an image with
// few enough colours gets all of them exactly, and any other is quantized
// deterministically, without dithering. Row padding is written as 0.
//
// Bad input never makes it read or write outside the buffers the two
// descriptors describe:
// - A destination it cannot describe (null Image, Width or Height below 1,
//   an unknown bit count, BytesPerLine too short for Width pixels, or an
//   indexed target without 3- or 4-byte entries and 1 to 256 of them) is
//   left untouched.
// - Otherwise, a source it cannot describe (the same tests, with 0 to 256
//   colour-map entries allowed), or one whose Width or Height differs from
//   the destination's, gives a destination of all-zero bytes: every row of
//   BytesPerLine bytes, and the colour map of an indexed target. So does
//   running out of memory for its working rows and tables.
QM_API void QmDoBlit(const QmImageDescEx& source, const QmImageDescEx& destination);
