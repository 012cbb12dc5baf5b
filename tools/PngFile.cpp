/*
 * Reads PNG files into packed 8-bit BGR or BGRA pixels and encodes RGBA pixels as a PNG in memory.
 * A read first opens the file through libpng's regular API, which decodes 16-bit files without
 * colour information itself and passes the others on to the simplified API, which opens the path
 * afresh. The two APIs report errors differently: the regular one jumps back to a setjmp, the
 * simplified one returns zero with a message in its image struct. Without libpng, stubs with the
 * same signatures report that PNG support is absent.
 */
#include "tools/PngFile.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#if defined(IMAGEREADER_HAVE_PNG)
#include <png.h>
#endif

// A file that cannot be opened or holds fewer than 8 bytes counts as no match, not as an error.
bool IsPngSignature(const std::string& path) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    uint8_t head[8] = {};
    const bool match =
        std::fread(head, 1, sizeof(head), file) == sizeof(head) && std::memcmp(head, kSignature, sizeof(head)) == 0;
    std::fclose(file);
    return match;
}

#if defined(IMAGEREADER_HAVE_PNG)

namespace {

// At 4 bytes a pixel this keeps a whole image within a signed 32-bit byte count: 536870911 pixels
// take 2147483644 bytes.
constexpr png_uint_32 kMaxPixels = 0x7FFFFFFFu / 4;

// Owns what the regular API needs, so each early return and each libpng error releases it through
// the destructor. Members are null until acquired, and the destructor copes with any prefix of
// them. libpng's structs go before the file they read from.
struct PngReadState {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[200] = "";
    ~PngReadState() {
        if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        if (file != nullptr) std::fclose(file);
    }
};

// libpng requires that an error handler does not return, hence the jump to the setjmp in
// ReadStored16. The text is copied first, cut to 199 characters if longer.
extern "C" void OnPngError(png_structp png, png_const_charp text) {
    auto* state = static_cast<PngReadState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof(state->message), "%s", text);
    png_longjmp(png, 1);
}

// Given to libpng so that its default handler does not print warnings to stderr.
extern "C" void OnPngWarning(png_structp, png_const_charp) {}

// libpng's simplified reader takes 16-bit samples without gAMA or sRGB as
// linear light and re-encodes them for sRGB, brightening mid-tones; every
// peer reads such files as their stored values. Those files go through the
// regular API; every other file keeps the simplified reader.
enum class Route { Simplified, Stored16, Failed };

// The pixels are read into `out` only on Route::Stored16. No object with a
// destructor lives between the setjmp and a longjmp but `state`'s, which
// outlives both.
Route ReadStored16(PngReadState& state, const std::string& path, PngPixels& out) {
    state.file = std::fopen(path.c_str(), "rb");
    if (state.file == nullptr) {
        std::snprintf(state.message, sizeof(state.message), "%s", std::strerror(errno));
        return Route::Failed;
    }
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnPngError, OnPngWarning);
    if (state.png == nullptr) return Route::Failed;
    state.info = png_create_info_struct(state.png);
    if (state.info == nullptr) return Route::Failed;
    // Returns 0 when first called; an error in any libpng call below comes back here with a
    // nonzero value. `out` may be partly filled by then.
    if (setjmp(png_jmpbuf(state.png))) return Route::Failed;
    png_init_io(state.png, state.file);
    png_read_info(state.png, state.info);
    const bool colourManaged = png_get_valid(state.png, state.info, PNG_INFO_gAMA | PNG_INFO_sRGB | PNG_INFO_iCCP);
    // Only the header chunks have been read so far and `out` is untouched, so the simplified
    // reader can start over from the path.
    if (png_get_bit_depth(state.png, state.info) != 16 || colourManaged) return Route::Simplified;

    const png_uint_32 width = png_get_image_width(state.png, state.info);
    const png_uint_32 height = png_get_image_height(state.png, state.info);
    // Dividing avoids overflow in width * height, and the zero test guards the division. For a
    // height of 20000 the limit is 26843 columns.
    if (height == 0 || width > kMaxPixels / height) {
        std::snprintf(state.message, sizeof(state.message), "the PNG is too large");
        return Route::Failed;
    }
    // These requests must all precede png_read_update_info, after which the channel count and row
    // size describe the converted 8-bit BGR(A) rows rather than the stored ones.
    png_set_scale_16(state.png);
    png_set_expand(state.png);  // tRNS becomes alpha
    png_set_gray_to_rgb(state.png);
    png_set_bgr(state.png);
    // 7 passes for an interlaced file, otherwise 1. Each pass fills in more pixels of the same
    // rows, so the whole image has to stay in `out.bytes` between passes.
    const int passes = png_set_interlace_handling(state.png);
    png_read_update_info(state.png, state.info);
    const size_t channels = png_get_channels(state.png, state.info);
    const size_t rowBytes = png_get_rowbytes(state.png, state.info);
    // The row loop and the callers rely on rows without gaps: 100 pixels with alpha must take
    // exactly 400 bytes.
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

bool ReadSimplified(const std::string& path, PngPixels& out, std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = std::string("not a PNG file libpng reads: ") + image.message;
        return false;
    }
    // `format` first tells what the file holds, then is overwritten with the layout wanted. This
    // has to come before PNG_IMAGE_SIZE and the final read, which both go by it.
    out.alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = out.alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    // Checked before the buffer is allocated. The read has begun but will not be finished, so the
    // image must be freed by hand.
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

bool ReadPng(const std::string& path, PngPixels& out, std::string& error) {
    Route route;
    std::string message;
    {
        // The block ends the state's life, closing the file before ReadSimplified opens it again;
        // the message is copied out because it dies with the state.
        PngReadState state;
        route = ReadStored16(state, path, out);
        message = state.message;
    }
    if (route == Route::Stored16) return true;
    if (route == Route::Simplified) return ReadSimplified(path, out, error);
    error = "not a PNG file libpng reads: " + message;
    return false;
}

// `rgba` must hold width * height * 4 bytes in either case; without `keepAlpha` the colours are
// first packed into a buffer of 3 bytes a pixel. On failure `out` is left empty.
bool EncodePng(int width, int height, const uint8_t* rgba, bool keepAlpha, std::vector<uint8_t>& out,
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
            // Pixel 2, for example, moves from bytes 8-10 to bytes 6-8, leaving its alpha at byte
            // 11 behind.
            std::memcpy(&rgb[i * 3], rgba + i * 4, 3);
        }
        image.format = PNG_FORMAT_RGB;
        pixels = rgb.data();
    }
    // Room for the worst case, so the image is compressed once, not once to
    // measure and again to write.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    out.resize(size);
    // `size` goes in as the buffer's capacity and comes back as the bytes written, to which `out`
    // is then cut.
    if (png_image_write_to_memory(&image, out.data(), &size, 0, pixels, 0, nullptr)) {
        out.resize(size);
        return true;
    }
    error = std::string("libpng cannot write it: ") + image.message;
    out.clear();
    return false;
}

#else

bool PngAvailable() { return false; }

bool ReadPng(const std::string&, PngPixels&, std::string& error) {
    error = "this build of imagereader has no PNG support (built without libpng)";
    return false;
}

bool EncodePng(int, int, const uint8_t*, bool, std::vector<uint8_t>& out, std::string& error) {
    out.clear();
    error = "this build of imagereader has no PNG support (built without libpng)";
    return false;
}

#endif
