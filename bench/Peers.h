#pragma once

// The general image libraries the codec benches time beside ours, each
// decoding a whole file from memory into its own new buffer and freeing it.
// A peer the machine lacks is left out at build time (bench/CMakeLists.txt).
// Each peer writes its natural output, noted beside it: the tables compare
// times, and say what each one hands out.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(HAVE_STB)
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#endif
#if defined(HAVE_SDL2)
#include <SDL.h>
#endif
#if defined(HAVE_SDL2_IMAGE)
#include <SDL_image.h>
#endif
#if defined(HAVE_FREEIMAGE)
#include <FreeImage.h>
#endif
#if defined(HAVE_AVCODEC)
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}
#endif
#if defined(HAVE_OIIO)
#include <dlfcn.h>
#endif

namespace peers {

enum class Format { Bmp, Tga, Pcx };

// One peer ready to decode one file again and again; false when it refuses.
class Decoder {
public:
    virtual ~Decoder() = default;
    // Not const, because a successful call also refreshes outputBytes. The output is released
    // before the call returns, so timing a call covers allocation, decoding and freeing.
    virtual bool Decode() = 0;
    // Pixel bytes of the last decode's output, rows unpadded.
    size_t outputBytes = 0;
};

struct Peer {
    const char* name;
    const char* output;  // what it hands out
    // Null when the peer does not read this file.
    std::unique_ptr<Decoder> (*make)(Format, const std::vector<uint8_t>& file, const std::string& name);
};

#if defined(HAVE_STB)
class StbDecoder : public Decoder {
public:
    explicit StbDecoder(const std::vector<uint8_t>& file) : file_(file) {}
    bool Decode() override {
        int w = 0, h = 0, n = 0;
        // The final 0 asks for the file's own channel count, which comes back in n: a 64 × 64 file
        // with 3 channels gives 64 * 64 * 3 = 12288 output bytes.
        stbi_uc* p = stbi_load_from_memory(file_.data(), static_cast<int>(file_.size()), &w, &h, &n, 0);
        outputBytes = static_cast<size_t>(w) * h * n;
        stbi_image_free(p);
        return p != nullptr;
    }

private:
    const std::vector<uint8_t>& file_;
};

inline std::unique_ptr<Decoder> MakeStb(Format format, const std::vector<uint8_t>& file, const std::string&) {
    if (format == Format::Pcx) return nullptr;
    auto d = std::make_unique<StbDecoder>(file);
    // The trial decode settles whether stb_image accepts this file, and a refusal becomes null
    // instead of a failing benchmark.
    return d->Decode() ? std::move(d) : nullptr;
}
#endif

#if defined(HAVE_SDL2)
// SDL_LoadBMP_RW for BMP; SDL2_image's loaders for TGA and PCX.
class SdlDecoder : public Decoder {
public:
    SdlDecoder(Format format, const std::vector<uint8_t>& file) : format_(format), file_(file) {}
    bool Decode() override {
        SDL_RWops* rw = SDL_RWFromConstMem(file_.data(), static_cast<int>(file_.size()));
        SDL_Surface* s = nullptr;
        // The 0 leaves the stream open after loading, as the SDL2_image loaders do, so the single
        // SDL_RWclose below serves all three formats.
        if (format_ == Format::Bmp) s = SDL_LoadBMP_RW(rw, 0);
#if defined(HAVE_SDL2_IMAGE)
        else if (format_ == Format::Tga) s = IMG_LoadTGA_RW(rw);
        else s = IMG_LoadPCX_RW(rw);
#endif
        SDL_RWclose(rw);
        // Counted from width and bytes per pixel, not from the surface's pitch, so row padding
        // stays out. A palette surface counts one byte per pixel and its palette is not included.
        if (s) outputBytes = static_cast<size_t>(s->w) * s->h * s->format->BytesPerPixel;
        SDL_FreeSurface(s);
        return s != nullptr;
    }

private:
    Format format_;
    const std::vector<uint8_t>& file_;
};

inline std::unique_ptr<Decoder> MakeSdl(Format format, const std::vector<uint8_t>& file, const std::string&) {
#if !defined(HAVE_SDL2_IMAGE)
    // Without SDL2_image, Decode has a loader for BMP only and would leave the surface null for
    // the other formats.
    if (format != Format::Bmp) return nullptr;
#endif
    auto d = std::make_unique<SdlDecoder>(format, file);
    return d->Decode() ? std::move(d) : nullptr;
}
#endif

#if defined(HAVE_FREEIMAGE)
class FreeImageDecoder : public Decoder {
public:
    FreeImageDecoder(Format format, const std::vector<uint8_t>& file) : file_(file) {
        type_ = format == Format::Bmp ? FIF_BMP : format == Format::Tga ? FIF_TARGA : FIF_PCX;
    }
    bool Decode() override {
        // The cast is needed because FreeImage takes a non-const pointer even for a stream that is
        // only read; the stream uses the vector's bytes in place.
        FIMEMORY* memory = FreeImage_OpenMemory(const_cast<BYTE*>(file_.data()), static_cast<DWORD>(file_.size()));
        FIBITMAP* bitmap = FreeImage_LoadFromMemory(type_, memory, 0);
        const bool ok = bitmap != nullptr;
        if (bitmap) {
            // The multiplication by the bit depth comes before the division by 8. For a 4-bit
            // image, 4 / 8 alone would be 0 in integers, while 64 * 64 * 4 / 8 gives 2048.
            outputBytes = static_cast<size_t>(FreeImage_GetWidth(bitmap)) * FreeImage_GetHeight(bitmap) *
                          FreeImage_GetBPP(bitmap) / 8;
            FreeImage_Unload(bitmap);
        }
        FreeImage_CloseMemory(memory);
        return ok;
    }

private:
    FREE_IMAGE_FORMAT type_;
    const std::vector<uint8_t>& file_;
};

inline std::unique_ptr<Decoder> MakeFreeImage(Format format, const std::vector<uint8_t>& file, const std::string&) {
    // A function-local static runs the initialisation once, on the first call. The comma
    // expression supplies the value that the void call cannot.
    static const bool initialised = (FreeImage_Initialise(FALSE), true);
    (void)initialised;
    auto d = std::make_unique<FreeImageDecoder>(format, file);
    return d->Decode() ? std::move(d) : nullptr;
}
#endif

#if defined(HAVE_AVCODEC)
// One decoder context for the whole run, as a program reading an image
// sequence keeps it: its frame pool hands the same buffers out again.
class AvcodecDecoder : public Decoder {
public:
    AvcodecDecoder(Format format, const std::vector<uint8_t>& file) {
        const AVCodecID id = format == Format::Bmp   ? AV_CODEC_ID_BMP
                             : format == Format::Tga ? AV_CODEC_ID_TARGA
                                                     : AV_CODEC_ID_PCX;
        const AVCodec* codec = avcodec_find_decoder(id);
        // libavcodec may read a little past the end of a packet, so the file is copied into a
        // buffer with the required zeroed padding behind it. This copy is made once, outside the
        // timed decodes.
        padded_.assign(file.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        std::memcpy(padded_.data(), file.data(), file.size());
        size_ = static_cast<int>(file.size());
        context_ = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (context_) {
            // With one thread there is no frame-threading delay, so the frame can be received
            // straight after its packet is sent, as Decode expects.
            context_->thread_count = 1;
            // A failed open frees the context and sets it to null, which Decode reports as a
            // refusal.
            if (avcodec_open2(context_, codec, nullptr) < 0) avcodec_free_context(&context_);
        }
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
    }
    ~AvcodecDecoder() override {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&context_);
    }
    bool Decode() override {
        if (!context_) return false;
        packet_->data = padded_.data();
        packet_->size = size_;
        const bool ok = avcodec_send_packet(context_, packet_) >= 0 && avcodec_receive_frame(context_, frame_) >= 0;
        if (ok) {
            const int bytes =
                av_image_get_buffer_size(static_cast<AVPixelFormat>(frame_->format), frame_->width, frame_->height, 1);
            // A palette frame's 1024-byte palette is not pixels.
            outputBytes = bytes > 0 ? static_cast<size_t>(bytes) : 0;
            if (frame_->format == AV_PIX_FMT_PAL8) outputBytes -= 1024;
        }
        // Gives the frame's buffers back to the pool, where the next decode can pick them up.
        av_frame_unref(frame_);
        return ok;
    }

private:
    std::vector<uint8_t> padded_;
    int size_ = 0;
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
};

inline std::unique_ptr<Decoder> MakeAvcodec(Format format, const std::vector<uint8_t>& file, const std::string&) {
    av_log_set_level(AV_LOG_QUIET);
    auto d = std::make_unique<AvcodecDecoder>(format, file);
    return d->Decode() ? std::move(d) : nullptr;
}
#endif

#if defined(HAVE_OIIO)
// In bench/OiioPeer.cpp's module, loaded at the first file it is asked to
// read (see there why).
using OiioDecodeFunction = int (*)(const uint8_t*, size_t, const char*, size_t*);
inline OiioDecodeFunction OiioDecode() {
    static const OiioDecodeFunction decode = [] {
        void* module = dlopen(IMAGEREADER_OIIO_PEER, RTLD_NOW | RTLD_LOCAL);
        return module ? reinterpret_cast<OiioDecodeFunction>(dlsym(module, "OiioPeerDecode")) : nullptr;
    }();
    return decode;
}

class OiioDecoder : public Decoder {
public:
    OiioDecoder(const std::vector<uint8_t>& file, const std::string& name) : file_(file), name_(name) {}
    bool Decode() override { return OiioDecode()(file_.data(), file_.size(), name_.c_str(), &outputBytes) != 0; }

private:
    const std::vector<uint8_t>& file_;
    std::string name_;
};

inline std::unique_ptr<Decoder> MakeOiio(Format format, const std::vector<uint8_t>& file, const std::string& name) {
    // OpenImageIO has no PCX reader.
    if (format == Format::Pcx || OiioDecode() == nullptr) return nullptr;
    auto d = std::make_unique<OiioDecoder>(file, name);
    return d->Decode() ? std::move(d) : nullptr;
}
#endif

// Built once, on first use. The order here is the order of the peer columns in the real-file
// tables; with no library compiled in, the list is empty.
inline const std::vector<Peer>& All() {
    static const std::vector<Peer> peers = {
#if defined(HAVE_STB)
        {"stb_image", "8-bit channels, the file's count", MakeStb},
#endif
#if defined(HAVE_SDL2)
        {"SDL2", "a surface in the file's layout, palettes kept", MakeSdl},
#endif
#if defined(HAVE_FREEIMAGE)
        {"FreeImage", "a bitmap in the file's layout, palettes kept", MakeFreeImage},
#endif
#if defined(HAVE_AVCODEC)
        {"libavcodec", "a frame in the file's layout, palettes kept", MakeAvcodec},
#endif
#if defined(HAVE_OIIO)
        {"OpenImageIO", "8-bit channels, palettes expanded", MakeOiio},
#endif
    };
    return peers;
}

}  // namespace peers
