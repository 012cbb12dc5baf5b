#pragma once

#include <cstdint>
#include <string>
#include <vector>

// PNG through libpng, for the tool only: the plug-in does not read PNG.
// Builds without libpng answer every call with an error.

// Pixels as the tool reads a PNG: blue, green, red (, alpha) bytes, rows
// without gaps, top row first; the layout the encoders write natively.
struct PngPixels {
    int width = 0;
    int height = 0;
    bool alpha = false;  // 4 bytes a pixel when set, else 3
    std::vector<uint8_t> bytes;
};

bool PngAvailable();
bool IsPngSignature(const std::string& path);
// 16-bit files without gAMA, sRGB or iCCP keep their stored samples, scaled
// to 8 bits; files with those chunks are converted to sRGB by libpng.
bool ReadPng(const std::string& path, PngPixels& out, std::string& error);
// `rgba`: width × height pixels of red, green, blue, alpha bytes. Alpha is
// kept only when `keepAlpha`. The whole file, in memory.
bool EncodePng(int width, int height, const uint8_t* rgba, bool keepAlpha, std::vector<uint8_t>& out,
               std::string& error);
