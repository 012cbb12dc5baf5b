#pragma once

#include "plugin/Records.h"

// size 0: `source` is a file name; else a block of `size` bytes. Writes `out`
// only on success. Returns a decoder status. The colour map it hands over in
// out->Format.ColorMap is released by nobody in the plug-in.
int DecodePcx(const void* source, int size, BitmapProperties* out);
