/*
 * Turns decoded true-colour files into pictures held in several pixel layouts, then times our
 * encoder and each built-in peer on them and prints one row per path and picture. PrintTable
 * drives it: FromBgr builds a Picture, HostImage wraps it for our encoder, and each entry of
 * PeerWriters makes a Writer, a closure that encodes the picture once per call. Setup is done when
 * a Writer is made, so the timed calls hold little beyond the encoding and its output buffer.
 * Writers and host images may point into the Picture's vectors, so a Picture has to stay in place
 * and unchanged while they are in use.
 */
#pragma once

// Each save path timed beside the peers that write the same kind of file
// (stb_image_write, FreeImage, libavcodec), on pictures from the real files
// a bench is given: the first true-colour file of each size, decoded by
// ours. Every contender starts from the picture already in the layout it
// writes, except our grey TGA, which starts from the colour picture as a
// host hands it over. The table gives each peer's time ÷ ours, timed in
// turns, and its file's bytes ÷ ours.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/Floor.h"
#include "bench/Peers.h"
#include "codecs/common/OutputBlock.h"
#include "plugin/Records.h"
#include "support/DirectLayout.h"

#if defined(HAVE_AVCODEC)
extern "C" {
#include <libavutil/opt.h>
}
#endif

namespace realencodes {

enum class Layout { Indexed8, Grey8, Rgb555, Bgr24, Bgra32 };

// One picture in every layout, top row first, rows packed: the sides the
// real files come in (4096, 64) keep every row a multiple of 4 bytes.
struct Picture {
    int side = 0;
    std::vector<uint8_t> bgr, bgra, rgb, rgba, rgb555, grey, indices;
    std::vector<uint8_t> palette;  // 256 entries of red, green, blue, 0
    std::vector<uint32_t> argb;    // the same, as libavcodec takes it

    // Hands out a reference into this picture, not a copy; callers keep raw pointers from it, so
    // the vectors must not grow or move afterwards.
    const std::vector<uint8_t>& In(Layout layout) const {
        switch (layout) {
            case Layout::Indexed8: return indices;
            case Layout::Grey8: return grey;
            case Layout::Rgb555: return rgb555;
            case Layout::Bgr24: return bgr;
            case Layout::Bgra32: return bgra;
        }
        // Reached only by a value outside the enum, since the switch returns for each named
        // layout.
        return bgr;
    }
    int Bits(Layout layout) const {
        return layout == Layout::Rgb555 ? 16 : layout == Layout::Bgr24 ? 24 : layout == Layout::Bgra32 ? 32 : 8;
    }
};

// Indices by 3-3-2 bits of red, green, blue.
inline Picture FromBgr(const uint8_t* bgr, int side) {
    Picture p;
    p.side = side;
    // Widened before multiplying, so the byte counts built on it are size_t too: a side of 4096
    // gives 16777216 pixels and 50331648 bytes of bgr.
    const size_t n = static_cast<size_t>(side) * side;
    p.bgr.assign(bgr, bgr + 3 * n);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = bgr[3 * i], g = bgr[3 * i + 1], r = bgr[3 * i + 2];
        p.bgra.insert(p.bgra.end(), {b, g, r, 255});
        p.rgb.insert(p.rgb.end(), {r, g, b});
        p.rgba.insert(p.rgba.end(), {r, g, b, 255});
        // Five bits a channel, red on top, stored low byte first. Red 255, green 128, blue 0
        // become 31 << 10 | 16 << 5 | 0 = 0x7E00, stored as 0x00, 0x7E.
        const uint16_t v = static_cast<uint16_t>((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
        p.rgb555.insert(p.rgb555.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
        // A plain mean; the sum is an int, so 3 * 255 = 765 does not wrap before the division.
        p.grey.push_back(static_cast<uint8_t>((b + g + r) / 3));
        // Red 255, green 128, blue 64 give 7 << 5 | 4 << 2 | 1 = 241. The palette below must undo
        // this same packing, so change the two together.
        p.indices.push_back(static_cast<uint8_t>((r >> 5) << 5 | (g >> 5) << 2 | (b >> 6)));
    }
    for (uint32_t i = 0; i < 256; ++i) {
        // Spreads each field over 0 to 255, so that its top value reaches full brightness. Index
        // 241 holds red 7, green 4, blue 1 and becomes 255, 145, 85.
        const uint8_t r = static_cast<uint8_t>((i >> 5) * 255 / 7), g = static_cast<uint8_t>((i >> 2 & 7) * 255 / 7),
                      b = static_cast<uint8_t>((i & 3) * 255 / 3);
        p.palette.insert(p.palette.end(), {r, g, b, 0});
        // Alpha is set to opaque here, while the byte palette keeps 0 in its fourth place. Index
        // 241 gives 0xFFFF9155.
        p.argb.push_back(0xFF000000u | uint32_t{r} << 16 | uint32_t{g} << 8 | b);
    }
    return p;
}

// What a host hands our encoders for a picture in `layout`.
inline BitmapProperties HostImage(const Picture& p, Layout layout) {
    // The record only borrows the picture's pixels and palette: it must not outlive p, and its
    // Data must not be deleted as PrintTable deletes a decoded image's.
    BitmapProperties base{};
    const int bits = p.Bits(layout);
    if (layout == Layout::Indexed8) {
        QmImageDescEx& f = base.Format;
        f.Size = kQmImageDescSize;
        f.Width = f.Height = p.side;
        f.BitsPerPixel = 8;
        f.BytesPerLine = p.side;
        f.RedMask = f.GreenMask = f.BlueMask = f.AlphaMask = 0xFF;
        f.BytesPerColorEntry = 4;
        f.ColorMapEntries = 256;
        f.ColorMap = const_cast<uint8_t*>(p.palette.data());
    } else {
        // Meant for 16, 24 and 32 bits. Grey8 would arrive here as 8 bits without a colour map,
        // which PrintTable avoids by asking for Bgr24 on the grey paths.
        base.Format = testlayout::Direct(p.side, p.side, bits);
    }
    base.Data = const_cast<uint8_t*>(p.In(layout).data());
    return base;
}

// A peer ready to write one picture again and again: returns the file's
// bytes, 0 when it fails.
using Writer = std::function<size_t()>;

struct Path {
    const char* name;
    Layout layout;  // what the peers start from
    // Not always a bit count: run-length BMP has 9, and the grey TGA paths have 64, the value
    // PrintTable tests to hand ours the colour picture.
    int code;       // our save code (BitDepth)
    bool runLength;
};

// Any format but Bmp gets the TGA list. The order here is the order of the table's rows.
inline const std::vector<Path>& Paths(peers::Format format) {
    static const std::vector<Path> bmp = {{"bmp8", Layout::Indexed8, 8, false},
                                          {"bmp_rle8", Layout::Indexed8, 9, true},
                                          {"bmp16", Layout::Rgb555, 16, false},
                                          {"bmp24", Layout::Bgr24, 24, false},
                                          {"bmp32", Layout::Bgra32, 32, false}};
    static const std::vector<Path> tga = {
        {"tga16", Layout::Rgb555, 16, false},   {"tga16_rle", Layout::Rgb555, 16, true},
        {"tga24", Layout::Bgr24, 24, false},    {"tga24_rle", Layout::Bgr24, 24, true},
        {"tga32", Layout::Bgra32, 32, false},   {"tga32_rle", Layout::Bgra32, 32, true},
        {"tga_grey", Layout::Grey8, 64, false}, {"tga_grey_rle", Layout::Grey8, 64, true}};
    return format == peers::Format::Bmp ? bmp : tga;
}

#if defined(HAVE_STB)
// The write callback for stb, which may deliver one file in many pieces, so each piece is appended
// to the vector that context points to.
inline void AppendTo(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

// BMP 24 and TGA 24, 32 and grey, red first.
inline Writer Stb(peers::Format format, const Path& path, const Picture& p) {
    const bool bmp = format == peers::Format::Bmp;
    const std::vector<uint8_t>* in = path.layout == Layout::Bgr24    ? &p.rgb
                                     : path.layout == Layout::Bgra32 ? &p.rgba
                                     : path.layout == Layout::Grey8  ? &p.grey
                                                                     : nullptr;
    // A null return makes an empty Writer, which PrintTable tests for and shows as "-".
    if (in == nullptr || (bmp && path.layout != Layout::Bgr24)) return nullptr;
    const int comps = path.layout == Layout::Bgr24 ? 3 : path.layout == Layout::Bgra32 ? 4 : 1;
    const bool rle = path.runLength;
    const int side = p.side;
    // Captures a pointer to the picture's vector, not its pixels, so the picture must outlive the
    // Writer.
    return [bmp, in, comps, rle, side] {
        std::vector<uint8_t> out;
        // Room for the pixels, a quarter more and 1024 bytes, so that regrowth stays out of the
        // timing as far as possible: 64 by 64 at 3 bytes reserves 12288 + 3072 + 1024 = 16384.
        out.reserve(in->size() + in->size() / 4 + 1024);
        // A global of the library, so it is set on every call: a writer for another path may have
        // left it the other way.
        stbi_write_tga_with_rle = rle ? 1 : 0;
        const int ok = bmp ? stbi_write_bmp_to_func(AppendTo, &out, side, side, comps, in->data())
                           : stbi_write_tga_to_func(AppendTo, &out, side, side, comps, in->data());
        return ok ? out.size() : 0;
    };
}
#endif

#if defined(HAVE_FREEIMAGE)
// Held through a shared_ptr, because a std::function needs a copyable closure while the bitmap
// must be unloaded just once.
struct FreeImageBitmap {
    FIBITMAP* bitmap = nullptr;
    ~FreeImageBitmap() {
        if (bitmap) FreeImage_Unload(bitmap);
    }
};

inline Writer FreeImageWriter(peers::Format format, const Path& path, const Picture& p) {
    // The comma expression runs the initialisation once, at the first call, and yields true for
    // the static.
    static const bool initialised = (FreeImage_Initialise(FALSE), true);
    (void)initialised;
    const int bits = p.Bits(path.layout);
    const unsigned red = bits == 16 ? FI16_555_RED_MASK : FI_RGBA_RED_MASK;
    const unsigned green = bits == 16 ? FI16_555_GREEN_MASK : FI_RGBA_GREEN_MASK;
    const unsigned blue = bits == 16 ? FI16_555_BLUE_MASK : FI_RGBA_BLUE_MASK;
    std::vector<uint8_t>& in = const_cast<std::vector<uint8_t>&>(p.In(path.layout));
    auto owned = std::make_shared<FreeImageBitmap>();
    // Copies the pixels into a bitmap of FreeImage's own, so this Writer does not lean on the
    // picture later. The last argument says that the first row in memory is the top one.
    owned->bitmap = FreeImage_ConvertFromRawBits(in.data(), p.side, p.side, p.side * bits / 8,
                                                 static_cast<unsigned>(bits), red, green, blue, TRUE);
    if (owned->bitmap == nullptr) return nullptr;
    if (bits == 8) {
        RGBQUAD* palette = FreeImage_GetPalette(owned->bitmap);
        for (int i = 0; i < 256; ++i) {
            // Grey pixels are values, not indices into our palette, so they get a ramp in which
            // entry i is grey i.
            const bool grey = path.layout == Layout::Grey8;
            palette[i].rgbRed = grey ? static_cast<BYTE>(i) : p.palette[4 * i];
            palette[i].rgbGreen = grey ? static_cast<BYTE>(i) : p.palette[4 * i + 1];
            palette[i].rgbBlue = grey ? static_cast<BYTE>(i) : p.palette[4 * i + 2];
        }
    }
    const FREE_IMAGE_FORMAT type = format == peers::Format::Bmp ? FIF_BMP : FIF_TARGA;
    const int flags = !path.runLength ? 0 : format == peers::Format::Bmp ? BMP_SAVE_RLE : TARGA_SAVE_RLE;
    return [owned, type, flags] {
        FIMEMORY* memory = FreeImage_OpenMemory();
        size_t bytes = 0;
        // The stream starts empty, so its position after the save serves as the file's length; a
        // failed save leaves 0.
        if (FreeImage_SaveToMemory(type, owned->bitmap, memory, flags)) bytes = FreeImage_TellMemory(memory);
        FreeImage_CloseMemory(memory);
        return bytes;
    };
}
#endif

#if defined(HAVE_AVCODEC)
// The free functions accept null members, so an encoder dropped half built, as when opening fails,
// is still released properly.
struct AvcodecEncoder {
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    ~AvcodecEncoder() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }
};

// Its `bmp` and `targa` encoders; run-length BMP it does not write.
inline Writer Avcodec(peers::Format format, const Path& path, const Picture& p) {
    const bool bmp = format == peers::Format::Bmp;
    if (bmp && path.runLength) return nullptr;
    const AVCodec* codec = avcodec_find_encoder(bmp ? AV_CODEC_ID_BMP : AV_CODEC_ID_TARGA);
    if (codec == nullptr) return nullptr;
    AVPixelFormat pixels = AV_PIX_FMT_NONE;
    switch (path.layout) {
        case Layout::Indexed8: pixels = AV_PIX_FMT_PAL8; break;
        case Layout::Grey8: pixels = AV_PIX_FMT_GRAY8; break;
        // The little-endian variant, to match the low byte first that FromBgr stores.
        case Layout::Rgb555: pixels = AV_PIX_FMT_RGB555LE; break;
        case Layout::Bgr24: pixels = AV_PIX_FMT_BGR24; break;
        case Layout::Bgra32: pixels = AV_PIX_FMT_BGRA; break;
    }
    auto e = std::make_shared<AvcodecEncoder>();
    e->context = avcodec_alloc_context3(codec);
    // Size, pixel format, time base and the run-length option all have to be set before
    // avcodec_open2, which reads them.
    e->context->width = e->context->height = p.side;
    e->context->pix_fmt = pixels;
    e->context->time_base = AVRational{1, 25};
    if (!bmp) av_opt_set_int(e->context->priv_data, "rle", path.runLength ? 1 : 0, 0);
    if (avcodec_open2(e->context, codec, nullptr) < 0) return nullptr;
    e->frame = av_frame_alloc();
    e->packet = av_packet_alloc();
    e->frame->width = e->frame->height = p.side;
    e->frame->format = pixels;
    // The frame points straight at the picture's rows and owns no buffer, so freeing it leaves the
    // pixels alone, and the picture must outlive the Writer.
    e->frame->data[0] = const_cast<uint8_t*>(p.In(path.layout).data());
    e->frame->linesize[0] = p.side * p.Bits(path.layout) / 8;
    if (pixels == AV_PIX_FMT_PAL8) {
        // A PAL8 frame carries its palette in the second plane, as 256 native 32-bit words, hence
        // argb and not the byte palette.
        e->frame->data[1] = reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(p.argb.data()));
        e->frame->linesize[1] = 4;
    }
    return [e] {
        if (avcodec_send_frame(e->context, e->frame) < 0 || avcodec_receive_packet(e->context, e->packet) < 0)
            return size_t{0};
        // Read before the unref, which resets the packet so that the next call can use it again.
        const size_t bytes = static_cast<size_t>(e->packet->size);
        av_packet_unref(e->packet);
        return bytes;
    };
}
#endif

struct PeerWriter {
    const char* name;
    Writer (*make)(peers::Format, const Path&, const Picture&);
};

// Both the heading and the rows walk this list, which keeps the columns lined up; with no peer
// built in, the table shows ours alone.
inline const std::vector<PeerWriter>& PeerWriters() {
    static const std::vector<PeerWriter> writers = {
#if defined(HAVE_STB)
        {"stb_image_write", Stb},
#endif
#if defined(HAVE_FREEIMAGE)
        {"FreeImage", FreeImageWriter},
#endif
#if defined(HAVE_AVCODEC)
        {"libavcodec", Avcodec},
#endif
    };
    return writers;
}

// Times every path on the first file of each side whose path is
// `trueColour`, decoded by ours to 24-bit rows, with `encode` ours
// (EncodeBmp or EncodeTga through a properties record it fills), and prints
// the table.
// `decode` is true when ours decodes the file.
using Decode = std::function<bool(const std::vector<uint8_t>& file, BitmapProperties& out)>;
using Encode = std::function<size_t(const BitmapProperties& image, const Path& path, OutputBlock& block)>;

template <typename Files>
void PrintTable(peers::Format format, const Files& files, const std::string& trueColour, const Decode& decode,
                const Encode& encode) {
    // Filled completely before the first Writer is made: a later push_back could move the pictures
    // and leave the writers' pointers dangling.
    std::vector<Picture> pictures;
    std::vector<std::string> from;
    for (int side : {4096, 64}) {
        for (const auto& f : files) {
            if (f->kind.path != trueColour || f->kind.side != side) continue;
            BitmapProperties decoded{};
            // A file that fails to decode, or is not 24-bit, is passed over, and the next one of
            // the same side gets its turn.
            if (!decode(f->bytes, decoded)) continue;
            if (decoded.Format.BitsPerPixel != 24) {
                delete[] decoded.Data;
                continue;
            }
            // FromBgr reads 3 * side * side bytes in one run, so the decoded rows must be packed.
            // It copies them, which is why Data can be deleted right after; that delete[] also
            // requires decode to allocate with new[].
            pictures.push_back(FromBgr(decoded.Data, side));
            from.push_back(f->name);
            delete[] decoded.Data;
            break;
        }
    }
    if (pictures.empty()) return;
    std::printf("\nencoders on pictures from %s", from[0].c_str());
    for (size_t i = 1; i < from.size(); ++i) std::printf(", %s", from[i].c_str());
    std::printf(
        ":\neach peer's time / ours (above 1: we are ahead; median of 5 rounds timed in turns, least-greatest)\n"
        "and its file's bytes / ours (above 1: ours is smaller)\n");
    std::printf("%-14s %5s %10s %10s", "path", "side", "ours", "bytes");
    for (const PeerWriter& w : PeerWriters()) std::printf(" %32s", w.name);
    std::printf("\n");
    for (const Path& path : Paths(format)) {
        for (const Picture& p : pictures) {
            // Our grey starts from the colour picture, as a host hands it over.
            const BitmapProperties image = HostImage(p, path.code == 64 ? Layout::Bgr24 : path.layout);
            size_t ourBytes = 0;
            auto ours = [&] {
                // A new block for each call, so that no call starts from the output of the one
                // before, just as the peers' writers start with an empty buffer.
                OutputBlock block;
                ourBytes = encode(image, path, block);
            };
            // Has to come before the peers: running ours also fills ourBytes, which the file-size
            // ratios divide by. The time shown is the best batch, not the median used for the
            // ratios.
            const double seconds = benchfloor::BestSeconds(ours);
            std::printf("%-14s %5d %8.2f%s %10zu", path.name, p.side, p.side >= 1024 ? seconds * 1e3 : seconds * 1e6,
                        p.side >= 1024 ? "ms" : "us", ourBytes);
            for (const PeerWriter& w : PeerWriters()) {
                const Writer write = w.make(format, path, p);
                // One untimed write gives the peer's file size and weeds out a peer that fails,
                // before any rounds are spent on it.
                const size_t theirBytes = write ? write() : 0;
                if (theirBytes == 0 || ourBytes == 0) {
                    std::printf(" %32s", "-");
                    continue;
                }
                // The peer goes first and so is the dividend: 2.00x means that it takes twice our
                // time.
                const benchfloor::Ratio r = benchfloor::InTurns(write, ours);
                char text[64];
                // Time ratio, spread, then file size ratio: a peer's 15000 bytes against our 12000
                // end the cell with 1.250.
                std::snprintf(text, sizeof text, "%.2fx (%.2f-%.2f) %.3f", r.median, r.low, r.high,
                              static_cast<double>(theirBytes) / static_cast<double>(ourBytes));
                std::printf(" %32s", text);
            }
            std::printf("\n");
        }
    }
}

}  // namespace realencodes
