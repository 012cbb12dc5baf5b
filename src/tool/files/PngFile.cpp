#include "tool/files/PngFile.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include "tool/files/OutputFile.h"

#if defined(IMAGEREADER_HAVE_PNG)
#include <png.h>
#endif

#if defined(IMAGEREADER_HAVE_PNG)

namespace {

// Four bytes a pixel must stay within an int's reach for the tool's images.
constexpr png_uint_32 kMaxPixels = 0x7FFFFFFFu / 4;
// PNG allows 2^31 - 1 pixels either way; libpng stops at 1,000,000 unless told.
constexpr png_uint_32 kPngMaxSide = 0x7FFFFFFFu;

// What libpng said: the error that ended a read or write, and its warnings.
struct PngMessages {
    char error[200] = "";
    std::string warnings;
    int warningCount = 0;
    bool colourWarnings = false;  // keep warnings about gAMA, cHRM, sRGB and iCCP
};

extern "C" void OnPngError(png_structp png, png_const_charp text) {
    auto* messages = static_cast<PngMessages*>(png_get_error_ptr(png));
    std::snprintf(messages->error, sizeof(messages->error), "%s", text);
    png_longjmp(png, 1);
}

// Complaints about colour chunks matter only to a read that applies them;
// libpng names the chunk first ("iCCP: known incorrect sRGB profile").
extern "C" void OnPngWarning(png_structp png, png_const_charp text) {
    auto* messages = static_cast<PngMessages*>(png_get_error_ptr(png));
    const std::string warning = text;
    for (const char* chunk : {"gAMA", "cHRM", "sRGB", "iCCP"}) {
        if (!messages->colourWarnings && warning.rfind(chunk, 0) == 0) return;
    }
    constexpr int kMostKept = 3;  // a damaged file may warn once a row
    if (++messages->warningCount > kMostKept) return;
    messages->warnings += (messages->warnings.empty() ? "" : "; ") + warning;
}

// How far a read got: a failure in the header means the file is not one
// libpng reads, in the pixels that they are damaged or cut; after them only
// the file's end is, and the pixels stand.
enum class Stage { Header, Pixels, End };

struct PngReadState {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t at = 0;  // the next byte libpng reads
    Stage stage = Stage::Header;
    bool tooLarge = false;  // the header asks for more pixels than the tool holds
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_bytep> rows;
    PngMessages messages;
    ~PngReadState() {
        if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

extern "C" void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto* state = static_cast<PngReadState*>(png_get_io_ptr(png));
    if (count > state->size - state->at) {
        png_error(png, state->stage == Stage::Header   ? "the file ends before its pixel data"
                       : state->stage == Stage::Pixels ? "the file ends inside its pixel data"
                                                       : "the file ends after its pixel data, before IEND");
    }
    std::memcpy(out, state->data + state->at, count);
    state->at += count;
}

// The samples as stored, expanded to 8-bit BGR or BGRA: palette entries
// and grey become RGB, tRNS becomes alpha, 16-bit samples are rounded to
// the nearest 8-bit value. No gamma, unless `toSrgb`. No object with a
// destructor lives between the setjmp and a longjmp but `state`'s and
// `out`'s, which outlive both.
bool Decode(PngReadState& state, bool toSrgb, PngPixels& out) {
    state.messages.colourWarnings = toSrgb;
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state.messages, OnPngError, OnPngWarning);
    if (state.png == nullptr) return false;
    state.info = png_create_info_struct(state.png);
    if (state.info == nullptr) return false;
    if (setjmp(png_jmpbuf(state.png))) return state.stage == Stage::End;
    png_set_user_limits(state.png, kPngMaxSide, kPngMaxSide);
    png_set_read_fn(state.png, &state, ReadFromMemory);
    png_read_info(state.png, state.info);

    const png_uint_32 width = png_get_image_width(state.png, state.info);
    const png_uint_32 height = png_get_image_height(state.png, state.info);
    if (height == 0 || width > kMaxPixels / height) {
        std::snprintf(state.messages.error, sizeof(state.messages.error),
                      "the PNG is %u x %u pixels, more than the %u the tool holds", width, height, kMaxPixels);
        state.tooLarge = true;
        return false;
    }
    if (toSrgb) {
        // The file's own gamma (an sRGB chunk sets it too); none: sRGB,
        // which libpng's flag gives as a file's gamma (1/2.2).
        png_fixed_point fileGamma = 0;
        if (!png_get_gAMA_fixed(state.png, state.info, &fileGamma) || fileGamma <= 0) fileGamma = PNG_DEFAULT_sRGB;
        png_set_gamma_fixed(state.png, PNG_DEFAULT_sRGB, fileGamma);
    }
    png_set_expand(state.png);
    png_set_scale_16(state.png);
    png_set_gray_to_rgb(state.png);
    png_set_bgr(state.png);
    png_set_interlace_handling(state.png);
    png_read_update_info(state.png, state.info);
    const size_t channels = png_get_channels(state.png, state.info);
    const size_t rowBytes = png_get_rowbytes(state.png, state.info);
    if ((channels != 3 && channels != 4) || rowBytes != channels * width) {
        std::snprintf(state.messages.error, sizeof(state.messages.error),
                      "unexpected layout after libpng's transforms");
        return false;
    }
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.alpha = channels == 4;
    out.bytes.assign(rowBytes * height, 0);
    state.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) state.rows[y] = &out.bytes[rowBytes * y];
    state.stage = Stage::Pixels;
    png_read_image(state.png, state.rows.data());
    state.stage = Stage::End;
    png_read_end(state.png, nullptr);
    return true;
}

}  // namespace

bool PngAvailable() { return true; }

bool ReadPng(const uint8_t* data, size_t size, bool toSrgb, PngPixels& out, std::string& error) {
    PngReadState state;
    state.data = data;
    state.size = size;
    out = PngPixels();
    const bool read = Decode(state, toSrgb, out);
    const std::string message = state.messages.error;
    if (!read) {
        out = PngPixels();
        const char* prefix = state.tooLarge                 ? ""
                             : state.stage == Stage::Header ? "not a PNG file libpng reads: "
                                                            : "the PNG is damaged: ";
        error = prefix + (message.empty() ? std::string("out of memory") : message);
        return false;
    }
    out.warning = state.messages.warnings;
    if (!message.empty()) out.warning = message + (out.warning.empty() ? "" : "; " + out.warning);
    return true;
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

namespace {

struct PngWriteState {
    std::vector<uint8_t>* out = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_bytep> rows;
    PngMessages messages;
    ~PngWriteState() {
        if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    }
};

extern "C" void WriteToMemory(png_structp png, png_bytep data, png_size_t count) {
    auto* state = static_cast<PngWriteState*>(png_get_io_ptr(png));
    // No exception may unwind through libpng's frames.
    try {
        state->out->insert(state->out->end(), data, data + count);
    } catch (const std::bad_alloc&) {
        png_error(png, "out of memory");
    }
}

extern "C" void FlushNothing(png_structp) {}

// What one PNG holds: rows of `channels` 8-bit samples, and for a palette
// its red, green, blue entries and their alphas.
struct PngLayout {
    int colourType = PNG_COLOR_TYPE_RGB;
    size_t channels = 3;
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;  // empty when every entry is opaque
};

// No object with a destructor lives between the setjmp and a longjmp but
// `state`'s, which outlives both.
bool Encode(PngWriteState& state, png_uint_32 width, png_uint_32 height, const uint8_t* samples,
            const PngLayout& layout) {
    state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state.messages, OnPngError, OnPngWarning);
    if (state.png == nullptr) return false;
    state.info = png_create_info_struct(state.png);
    if (state.info == nullptr) return false;
    const size_t rowBytes = layout.channels * width;
    state.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) state.rows[y] = const_cast<png_bytep>(samples + rowBytes * y);
    if (setjmp(png_jmpbuf(state.png))) return false;
    png_set_user_limits(state.png, kPngMaxSide, kPngMaxSide);
    png_set_write_fn(state.png, &state, WriteToMemory, FlushNothing);
    png_set_IHDR(state.png, state.info, width, height, 8, layout.colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!layout.palette.empty()) {
        png_set_PLTE(state.png, state.info, layout.palette.data(), static_cast<int>(layout.palette.size()));
    }
    if (!layout.paletteAlpha.empty()) {
        png_set_tRNS(state.png, state.info, layout.paletteAlpha.data(), static_cast<int>(layout.paletteAlpha.size()),
                     nullptr);
    }
    // The samples come from formats with no colour space of their own: sRGB,
    // as viewers take them.
    png_set_sRGB(state.png, state.info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(state.png, state.info);
    png_write_image(state.png, state.rows.data());
    png_write_end(state.png, nullptr);
    return true;
}

}  // namespace

bool EncodePng(int width, int height, const uint8_t* rgba, PngKind kind, std::vector<uint8_t>& out,
               std::string& error) {
    out.clear();
    if (width <= 0 || height <= 0) {
        error =
            "a PNG holds at least 1 x 1 pixels; the image is " + std::to_string(width) + " x " + std::to_string(height);
        return false;
    }
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    PngLayout layout;
    std::vector<uint8_t> samples;
    const uint8_t* data = rgba;
    switch (kind) {
        case PngKind::Rgba:
            layout.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
            layout.channels = 4;
            break;
        case PngKind::Rgb:
        case PngKind::Grey:
        case PngKind::GreyAlpha: {
            layout.colourType = kind == PngKind::Rgb    ? PNG_COLOR_TYPE_RGB
                                : kind == PngKind::Grey ? PNG_COLOR_TYPE_GRAY
                                                        : PNG_COLOR_TYPE_GRAY_ALPHA;
            const size_t keep = kind == PngKind::Rgb ? 3 : kind == PngKind::Grey ? 1 : 2;
            layout.channels = keep;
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
            layout.colourType = PNG_COLOR_TYPE_PALETTE;
            layout.channels = 1;
            const std::vector<uint8_t> map = palette.Map(4);
            for (size_t i = 0; i + 4 <= map.size(); i += 4) {
                layout.palette.push_back(png_color{map[i], map[i + 1], map[i + 2]});
                layout.paletteAlpha.push_back(map[i + 3]);
            }
            if (palette.Opaque()) layout.paletteAlpha.clear();
            data = samples.data();
            break;
        }
    }
    PngWriteState state;
    state.out = &out;
    if (Encode(state, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), data, layout)) return true;
    error = std::string("libpng cannot write it: ") + state.messages.error;
    out.clear();
    return false;
}

#else

bool PngAvailable() { return false; }

bool ReadPng(const uint8_t*, size_t, bool, PngPixels&, std::string& error) {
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
