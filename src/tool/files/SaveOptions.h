#pragma once

#include <string>

#include "tool/host/Catalogue.h"
#include "tool/files/SaveImage.h"
#include "tool/host/ReaderSet.h"

// Where the converted image goes: a reader of the plug-in, or PNG.
struct Target {
    const FormatInfo* format = nullptr;  // null for PNG
    std::string name;                    // "TGA", "PNG"
    std::string extension;
    OptionValues options;  // with the user's --depth, or the reader's default
    std::string depth;     // as the user gave it; empty: follow each source
    bool rle = false;
    bool pngToSrgb = false;    // --srgb: PNG sources converted by their gAMA
    bool storedAlpha = false;  // --stored-alpha: 32-bit fourth bytes as stored, never read as opaque
};

// The output format `wanted` names ("tga", ".png"), with the user's --depth
// and --rle. False with `error` when the format cannot be written so.
bool ResolveTarget(const Catalogue& catalogue, ReaderSet& readers, const std::string& wanted, const std::string& depth,
                   bool rle, Target& target, std::string& error);

// Save options for `format` from the user's --depth (empty: `keptDepth`
// when not 0, else the reader's default) and --rle. False with `error` when
// the format has no such choice.
bool ChooseOptions(const FormatInfo& format, ReaderSet& readers, const std::string& depth, bool rle, int keptDepth,
                   OptionValues& values, std::string& error);
std::string DescribeOptions(const FormatInfo& format, const OptionValues& values);
