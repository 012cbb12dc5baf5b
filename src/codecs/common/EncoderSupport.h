#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "host/QmImageDesc.h"
#include "plugin/Records.h"

// The result of an encoder is a byte count in an int.
constexpr uint64_t kMaxEncodedBytes = INT32_MAX;

// Room for run-length data: up to a third larger than the plain bytes it
// replaces, 133% rounded down.
inline uint64_t RunLengthRoom(uint64_t plainBytes) { return 133 * plainBytes / 100; }

// The output layout at `bitsPerPixel` 16, 24 or 32, with the default masks.
QmImageDescEx DirectColourLayout(const QmImageDescEx& source, int32_t bitsPerPixel, int32_t bytesPerLine);

// Whether pixels in layout `a` can be read as layout `b`; the colour map and
// the pixels themselves are not compared.
bool SameLayout(const QmImageDescEx& a, const QmImageDescEx& b);

// The record's pixels in the layout `output` describes: its own rows when
// QmDoBlit would leave them as they are, else a copy that QmDoBlit converts
// into `converted`, so that the pitch and Format.Size of a record never
// change the file. Rows read in place bring their colour map where the
// layout has one. Null when the copy cannot be allocated.
const uint8_t* PixelsInLayout(BitmapProperties& record, QmImageDescEx& output, std::unique_ptr<uint8_t[]>& converted);
