#pragma once

// The tests' one PNG reader (libpng): reference renderings as RGBA. Only in
// builds that have libpng (IMAGEREADER_HAVE_PNG); the golden checksum
// manifests cover the others.
#include <string>
#include <vector>

#include "PixelChecksum.h"

#if defined(IMAGEREADER_HAVE_PNG)
#include <png.h>

#include <csetjmp>
#include <cstdio>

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

// Samples as stored, expanded to RGBA, with no gamma applied: for files
// whose gAMA would make LoadPng render them rather than give them back.
inline bool LoadPngSamples(const std::string& path, Rgba& out) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    if (png != nullptr && info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_png(png, info, PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_STRIP_16 | PNG_TRANSFORM_GRAY_TO_RGB, nullptr);
        const png_uint_32 width = png_get_image_width(png, info);
        const png_uint_32 height = png_get_image_height(png, info);
        const int channels = png_get_channels(png, info);
        png_bytepp rows = png_get_rows(png, info);
        out.width = static_cast<int>(width);
        out.height = static_cast<int>(height);
        out.bytes.assign(static_cast<size_t>(width) * height * 4, 255);
        for (png_uint_32 y = 0; y < height; ++y) {
            for (png_uint_32 x = 0; x < width; ++x) {
                for (int c = 0; c < channels && c < 4; ++c) {
                    out.bytes[(static_cast<size_t>(y) * width + x) * 4 + c] = rows[y][x * channels + c];
                }
            }
        }
        ok = channels == 3 || channels == 4;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return ok;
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
