#pragma once

#include "plugin/Records.h"

// size 0: `source` is a file name; else a block of `size` bytes. Writes `out`
// only on success. Returns a decoder status.
int DecodeTga(const void* source, int size, BitmapProperties* out);

// A non-null *target names the file to write; a null *target receives the
// new block on success. Returns the byte count, or 0, 1 or 5.
int EncodeTga(void** target, TgaProperties* properties);
