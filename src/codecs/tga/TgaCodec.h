#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/common/OutputBlock.h"
#include "codecs/common/DecodeCause.h"
#include "plugin/Records.h"

// Decodes the `size` bytes at `data`. Writes `out` only on success. Returns
// why it refused them, if it did.
DecodeResult DecodeTga(const uint8_t* data, size_t size, BitmapProperties& out);

// Lays the file out in `block`. Returns its length, or 0 when nothing is
// encoded. `properties` is a working copy: its format's Image is used.
size_t EncodeTga(TgaProperties& properties, OutputBlock& block);
