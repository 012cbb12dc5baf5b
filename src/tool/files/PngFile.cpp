#include "tool/files/PngFile.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "tool/files/OutputFile.h"

#if defined(IMAGEREADER_HAVE_PNG)
#include <png.h>
#endif

#if defined(IMAGEREADER_HAVE_PNG)

namespace {

constexpr png_uint_32 kMaxPixels = 0x7FFFFFFFu / 4;

struct PngReadState {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t at = 0;  // the next byte libpng reads
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[200] = "";
    ~PngReadState() {
        if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

extern "C" void OnPngError(png_structp png, png_const_charp text) {
    auto* state = static_cast<PngReadState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof(state->message), "%s", text);
    png_longjmp(png, 1);
}

extern "C" void OnPngWarning(png_structp, png_const_charp) {}

extern "C" void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto* state = static_cast<PngReadState*>(png_get_io_ptr(png));
    if (count > state->size - state->at) png_error(png, "the file ends inside the image");
    std::memcpy(out, state->data + state->at, count);
    state->at += count;
}

// libpng's simplified reader takes 16-bit samples without gAMA or sRGB as
// linear light and re-encodes them for sRGB, brightening mid-tones; every
// peer reads such files as their stored values. Those files go through the
// regular API; every other file keeps the simplified reader.
enum class Route { Simplified, Stored16, Failed };

// The pixels are read into `out` only on Route::Stored16. No object with a
// destructor lives between the setjmp and a longjmp but `state`'s, which
// outlives both.
Route ReadStored16(PngReadState& state, PngPixels& out) {
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnPngError, OnPngWarning);
    if (state.png == nullptr) return Route::Failed;
    state.info = png_create_info_struct(state.png);
    if (state.info == nullptr) return Route::Failed;
    if (setjmp(png_jmpbuf(state.png))) return Route::Failed;
    png_set_read_fn(state.png, &state, ReadFromMemory);
    png_read_info(state.png, state.info);
    const bool colourManaged = png_get_valid(state.png, state.info, PNG_INFO_gAMA | PNG_INFO_sRGB | PNG_INFO_iCCP);
    if (png_get_bit_depth(state.png, state.info) != 16 || colourManaged) return Route::Simplified;

    const png_uint_32 width = png_get_image_width(state.png, state.info);
    const png_uint_32 height = png_get_image_height(state.png, state.info);
    if (height == 0 || width > kMaxPixels / height) {
        std::snprintf(state.message, sizeof(state.message), "the PNG is too large");
        return Route::Failed;
    }
    png_set_scale_16(state.png);
    png_set_expand(state.png);  // tRNS becomes alpha
    png_set_gray_to_rgb(state.png);
    png_set_bgr(state.png);
    const int passes = png_set_interlace_handling(state.png);
    png_read_update_info(state.png, state.info);
    const size_t channels = png_get_channels(state.png, state.info);
    const size_t rowBytes = png_get_rowbytes(state.png, state.info);
    if ((channels != 3 && channels != 4) || rowBytes != channels * width) {
        std::snprintf(state.message, sizeof(state.message), "unexpected PNG layout");
        return Route::Failed;
    }
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.alpha = channels == 4;
    out.bytes.assign(rowBytes * height, 0);
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(state.png, &out.bytes[rowBytes * y], nullptr);
    }
    png_read_end(state.png, nullptr);
    return Route::Stored16;
}

bool ReadSimplified(const uint8_t* data, size_t size, PngPixels& out, std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) {
        error = std::string("not a PNG file libpng reads: ") + image.message;
        return false;
    }
    out.alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = out.alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    if (image.width > kMaxPixels / (image.height ? image.height : 1)) {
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

}  // namespace

bool PngAvailable() { return true; }

bool ReadPng(const uint8_t* data, size_t size, PngPixels& out, std::string& error) {
    Route route;
    std::string message;
    {
        PngReadState state;
        state.data = data;
        state.size = size;
        route = ReadStored16(state, out);
        message = state.message;
    }
    if (route == Route::Stored16) return true;
    if (route == Route::Simplified) return ReadSimplified(data, size, out, error);
    error = "not a PNG file libpng reads: " + message;
    return false;
}

namespace {

// Each distinct colour of `rgba` once, in the order it first appears, and
// each pixel's index; false past 256 colours.
class PaletteBuilder {
public:
    bool Build(const uint8_t* rgba, size_t pixels, std::vector<uint8_t>& indices) {
        indices.resize(pixels);
        for (size_t i = 0; i < pixels; ++i) {
            uint32_t colour;
            std::memcpy(&colour, rgba + 4 * i, 4);
            const int index = Find(colour);
            if (index < 0) return false;
            indices[i] = static_cast<uint8_t>(index);
        }
        return true;
    }
    size_t Count() const { return entries_.size(); }
    bool Opaque() const {
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i] >> 24 != 0xFF) return false;
        }
        return true;
    }
    // Entries of red, green, blue (and alpha) bytes.
    std::vector<uint8_t> Map(int channels) const {
        std::vector<uint8_t> map;
        for (uint32_t colour : entries_) {
            uint8_t bytes[4];
            std::memcpy(bytes, &colour, 4);
            map.insert(map.end(), bytes, bytes + channels);
        }
        return map;
    }

private:
    // Open addressing over four times the most entries a palette holds.
    static constexpr size_t kSlots = 1024;
    int Find(uint32_t colour) {
        if (colour == last_ && lastIndex_ >= 0) return lastIndex_;
        size_t slot = (colour * 2654435761u) >> 22;
        while (slots_[slot] != 0) {
            const int index = slots_[slot] - 1;
            if (entries_[static_cast<size_t>(index)] == colour) return Remember(colour, index);
            slot = (slot + 1) % kSlots;
        }
        if (entries_.size() == 256) return -1;
        entries_.push_back(colour);
        slots_[slot] = static_cast<uint16_t>(entries_.size());
        return Remember(colour, static_cast<int>(entries_.size()) - 1);
    }
    int Remember(uint32_t colour, int index) {
        last_ = colour;
        lastIndex_ = index;
        return index;
    }
    uint16_t slots_[kSlots] = {};  // entry index + 1, 0 for a free slot
    std::vector<uint32_t> entries_;
    uint32_t last_ = 0;
    int lastIndex_ = -1;
};

}  // namespace

size_t DistinctColours(const uint8_t* rgba, size_t pixels) {
    PaletteBuilder palette;
    std::vector<uint8_t> indices;
    return palette.Build(rgba, pixels, indices) ? palette.Count() : 257;
}

bool EncodePng(int width, int height, const uint8_t* rgba, PngKind kind, std::vector<uint8_t>& out,
               std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint8_t> samples, map;
    const uint8_t* data = rgba;
    switch (kind) {
        case PngKind::Rgba: image.format = PNG_FORMAT_RGBA; break;
        case PngKind::Rgb:
        case PngKind::Grey:
        case PngKind::GreyAlpha: {
            const size_t keep = kind == PngKind::Rgb ? 3 : kind == PngKind::Grey ? 1 : 2;
            image.format = kind == PngKind::Rgb    ? PNG_FORMAT_RGB
                           : kind == PngKind::Grey ? PNG_FORMAT_GRAY
                                                   : PNG_FORMAT_GA;
            samples.resize(pixels * keep);
            for (size_t i = 0; i < pixels; ++i) {
                const uint8_t* from = rgba + 4 * i;
                uint8_t* to = &samples[i * keep];
                if (keep == 3) std::memcpy(to, from, 3);
                else to[0] = from[0];
                if (keep == 2) to[1] = from[3];
            }
            data = samples.data();
            break;
        }
        case PngKind::Palette: {
            PaletteBuilder palette;
            if (!palette.Build(rgba, pixels, samples)) {
                error = "the image has more than 256 colours, too many for a PNG palette";
                return false;
            }
            const bool opaque = palette.Opaque();
            image.format = opaque ? PNG_FORMAT_RGB_COLORMAP : PNG_FORMAT_RGBA_COLORMAP;
            image.colormap_entries = static_cast<png_uint_32>(palette.Count());
            map = palette.Map(opaque ? 3 : 4);
            data = samples.data();
            break;
        }
    }
    // Room for the worst case, so the image is compressed once, not once to
    // measure and again to write.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    out.resize(size);
    if (png_image_write_to_memory(&image, out.data(), &size, 0, data, 0, map.empty() ? nullptr : map.data())) {
        out.resize(size);
        return true;
    }
    error = std::string("libpng cannot write it: ") + image.message;
    out.clear();
    return false;
}

#else

bool PngAvailable() { return false; }

bool ReadPng(const uint8_t*, size_t, PngPixels&, std::string& error) {
    error = "this build of imagereader has no PNG support (built without libpng)";
    return false;
}

size_t DistinctColours(const uint8_t*, size_t) { return 257; }

bool EncodePng(int, int, const uint8_t*, PngKind, std::vector<uint8_t>& out, std::string& error) {
    out.clear();
    error = "this build of imagereader has no PNG support (built without libpng)";
    return false;
}

#endif

bool WritePngFile(const std::string& path, const Rgba& rgba, bool overwrite, std::string& error) {
    std::vector<uint8_t> png;
    const PngKind kind = rgba.alpha ? PngKind::Rgba : PngKind::Rgb;
    if (!EncodePng(rgba.width, rgba.height, rgba.bytes.data(), kind, png, error)) return false;
    return WriteOutputFile(path, png.data(), png.size(), overwrite, error);
}
