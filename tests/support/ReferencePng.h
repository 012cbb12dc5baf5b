#pragma once

// Reads reference renderings (PNG) as RGBA for corpus comparisons. Only in
// builds that have libpng (IMAGEREADER_HAVE_PNG); the golden checksum
// manifests cover the others.
#include <string>

#include "PixelChecksum.h"

#if defined(IMAGEREADER_HAVE_PNG)
#include <png.h>

namespace pixels {

inline bool LoadPng(const std::string& path, Rgba& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.bytes.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.bytes.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

// Largest per-channel difference over all pixels; -1 when the sizes differ.
// With ignoreAlpha the alpha bytes take no part.
inline int MaxDifference(const Rgba& a, const Rgba& b, bool ignoreAlpha) {
    if (a.width != b.width || a.height != b.height || a.bytes.size() != b.bytes.size()) return -1;
    int worst = 0;
    for (size_t i = 0; i < a.bytes.size(); ++i) {
        if (ignoreAlpha && i % 4 == 3) continue;
        int d = a.bytes[i] > b.bytes[i] ? a.bytes[i] - b.bytes[i] : b.bytes[i] - a.bytes[i];
        if (d > worst) worst = d;
    }
    return worst;
}

}  // namespace pixels
#endif
