#pragma once

#include <cstdint>
#include <string>

#include "tool/stored/FileBytes.h"
#include "tool/stored/StoredImage.h"

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// What a PNG's header and the chunks before its pixels say, as far as the
// view reaches. PNG has no header reader in the plug-in: the tool reads it.
StoredImage StoredPng(const FileBytes& bytes);
// "gAMA 0.45455, cHRM, sRGB perceptual, iCCP \"name\"", or "none".
std::string ColourChunksText(const PngColourChunks& chunks);
// gAMA's value as a number ("0.45455"), or "" when absent.
std::string GammaText(const PngColourChunks& chunks);
// sRGB's rendering intent in words, or "" when absent.
std::string SrgbIntentText(const PngColourChunks& chunks);
