#include "tools/PngFile.h"

#include <cstring>

#if defined(IMAGEREADER_HAVE_PNG)
#include <png.h>
#endif

bool IsPngSignature(const std::string& path) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    uint8_t head[8] = {};
    const bool match = std::fread(head, 1, sizeof(head), file) == sizeof(head) &&
                       std::memcmp(head, kSignature, sizeof(head)) == 0;
    std::fclose(file);
    return match;
}

#if defined(IMAGEREADER_HAVE_PNG)

bool PngAvailable() { return true; }

bool ReadPng(const std::string& path, PngPixels& out, std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = std::string("not a PNG file libpng reads: ") + image.message;
        return false;
    }
    out.alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = out.alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    if (image.width > 0x7FFFFFFFu / 4 / (image.height ? image.height : 1)) {
        png_image_free(&image);
        error = "the PNG is too large";
        return false;
    }
    out.bytes.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.bytes.data(), 0, nullptr)) {
        error = std::string("the PNG is damaged: ") + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

bool WritePng(std::FILE* file, int width, int height, const uint8_t* rgba, bool keepAlpha,
              std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgb;
    const uint8_t* pixels = rgba;
    if (!keepAlpha) {
        rgb.resize(static_cast<size_t>(width) * height * 3);
        for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) {
            std::memcpy(&rgb[i * 3], rgba + i * 4, 3);
        }
        image.format = PNG_FORMAT_RGB;
        pixels = rgb.data();
    }
    if (!png_image_write_to_stdio(&image, file, 0, pixels, 0, nullptr)) {
        error = std::string("libpng cannot write it: ") + image.message;
        return false;
    }
    return true;
}

#else

bool PngAvailable() { return false; }

bool ReadPng(const std::string&, PngPixels&, std::string& error) {
    error = "this build of imagereader has no PNG support (built without libpng)";
    return false;
}

bool WritePng(std::FILE*, int, int, const uint8_t*, bool, std::string& error) {
    error = "this build of imagereader has no PNG support (built without libpng)";
    return false;
}

#endif
