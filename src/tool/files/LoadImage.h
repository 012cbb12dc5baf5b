#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tool/host/Catalogue.h"
#include "tool/stored/FormatSniffing.h"
#include "tool/host/Image.h"
#include "tool/host/ReaderSet.h"

// Loads `path` ("-" for standard input). The reader the extension names
// is tried first, then the others, then PNG (by its signature); a reader
// whose format's signature the bytes lack is passed over. `stored` gets
// what the file's header says, whenever the bytes show a format, loaded or
// not. On failure `error` says why: the cause the header shows for the
// format the file is, or the formats tried; an image of no pixels fails
// too, though the plug-in loads it. A PNG loads as the samples it stores,
// unless `pngToSrgb` asks for them converted to sRGB.
bool LoadImage(const Catalogue& catalogue, ReaderSet& readers, const std::string& path, Image& out, StoredImage& stored,
               std::string& error, bool pngToSrgb = false);
// As LoadImage, but an image whose header claims more than `maxPixels`
// pixels (0: no such bound) is refused before any reader decodes it.
// `cause` gets the failure's short name: a header cause's (CauseName), or
// "unreadable", "unknown-format", "too-many-pixels", "not-decoded".
// `storedAlpha` keeps 32-bit fourth bytes as stored, where the tool would
// read them as opaque (all 0, or a TGA that declares no alpha).
bool LoadImageWithin(const Catalogue& catalogue, ReaderSet& readers, const std::string& path, uint64_t maxPixels,
                     bool pngToSrgb, Image& out, StoredImage& stored, std::string& error, std::string& cause,
                     bool storedAlpha = false);
// Through one named reader only, from memory.
bool LoadMemoryWith(const FormatInfo& format, ReaderSet& readers, const uint8_t* bytes, size_t size, Image& out,
                    std::string& error);
