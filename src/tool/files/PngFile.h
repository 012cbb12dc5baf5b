#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tool/files/OutputKind.h"
#include "tool/host/Image.h"

// PNG through libpng, for the tool only: the plug-in does not read PNG.
// Builds without libpng answer every call with an error.

// Pixels as the tool reads a PNG: blue, green, red (, alpha) bytes, rows
// without gaps, top row first; the layout the encoders write natively.
struct PngPixels {
    int width = 0;
    int height = 0;
    bool alpha = false;  // 4 bytes a pixel when set, else 3
    std::vector<uint8_t> bytes;
    // What libpng warned of, or why the file's end after the pixels did not
    // read; empty for a whole file.
    std::string warning;
};

bool PngAvailable();
// The whole file, in memory, as the samples it stores (16-bit ones rounded
// to 8 bits, tRNS as alpha), whatever its colour chunks say; `toSrgb`
// converts them by the file's gAMA to sRGB, as a colour-managed viewer
// shows them.
bool ReadPng(const uint8_t* data, size_t size, bool toSrgb, PngPixels& out, std::string& error);
// `rgba`: width × height pixels of red, green, blue, alpha bytes, written
// as `kind`: grey takes the red channel, a palette holds each distinct
// colour (at most 256) in the order it first appears, RGB drops alpha.
// Distinct colours of `pixels` red, green, blue, alpha quads, counted up to
// 257 (a PNG palette holds 256).
size_t DistinctColours(const uint8_t* rgba, size_t pixels);
bool EncodePng(int width, int height, const uint8_t* rgba, PngKind kind, std::vector<uint8_t>& out, std::string& error);

// Through WriteOutputFile: refuses an existing file unless `overwrite`.
bool WritePngFile(const std::string& path, const Rgba& rgba, bool overwrite, std::string& error);
