// Row converters for the layouts the codecs exchange most, written so that
// the compiler can keep whole words in registers (and vectorise where it
// can). Everything else goes through the RGBA rows of PixelLayout.cpp.
#include "pixels/FastRows.h"

#include <cstring>

#include "pixels/PixelLayout.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "pixel words are assembled for a little-endian machine"
#endif

namespace pixels {
namespace {

// The names give the colour bytes in memory order, so Bgr24 has blue at the lowest address and red
// at the highest. Other covers the remaining layouts and makes FindFastPath return null.
enum class Known { Other, Bgr24, Rgb24, Bgra32, Bgrx32, Rgba32, X555, R565 };

bool HasMasks(const Layout& l, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
    return l.red.mask == red && l.green.mask == green && l.blue.mask == blue && l.alpha.mask == alpha;
}

// A layout is recognised by an exact match of its bit count and four masks. One differing mask,
// such as a 32-bit red-first layout without alpha, gives Other and so the general route.
Known Identify(const Layout& l) {
    if (l.kind != LayoutKind::Masked) return Known::Other;
    switch (l.bitsPerPixel) {
        case 15:
        case 16:
            if (HasMasks(l, 0x7C00, 0x03E0, 0x001F, 0)) return Known::X555;
            // The red mask reaches bit 15, so this needs a full 16 bits. The X555 masks end at bit
            // 14 and fit 15-bit pixels as well, which also take two bytes.
            if (HasMasks(l, 0xF800, 0x07E0, 0x001F, 0) && l.bitsPerPixel == 16) return Known::R565;
            return Known::Other;
        case 24:
            if (HasMasks(l, 0xFF0000, 0xFF00, 0xFF, 0)) return Known::Bgr24;
            if (HasMasks(l, 0xFF, 0xFF00, 0xFF0000, 0)) return Known::Rgb24;
            return Known::Other;
        case 32:
            if (HasMasks(l, 0xFF0000, 0xFF00, 0xFF, 0xFF000000)) return Known::Bgra32;
            // Without an alpha mask the fourth byte carries no meaning, so converters from Bgrx32
            // must overwrite or drop it instead of passing it on as alpha.
            if (HasMasks(l, 0xFF0000, 0xFF00, 0xFF, 0)) return Known::Bgrx32;
            if (HasMasks(l, 0xFF, 0xFF00, 0xFF0000, 0xFF000000)) return Known::Rgba32;
            return Known::Other;
        default: return Known::Other;
    }
}

// Copying through memcpy allows any address, which matters because rows of 3-byte pixels put words
// at unaligned positions.
inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline uint16_t Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
// Touches exactly three bytes, so it can read the last pixel of a row where Load32 would run one
// byte past it.
inline uint32_t Load24(const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16); }
inline void Store24(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
}

// Exchanges the bytes 0 and 2 of a pixel word, keeping bytes 1 and 3.
inline uint32_t SwapRedBlue(uint32_t v) { return (v & 0xFF00FF00u) | ((v >> 16) & 0xFF) | ((v & 0xFF) << 16); }

// Repeats the top bits in the low ones so that the range reaches both ends: 31 becomes 248 | 7 =
// 255, 16 becomes 128 | 4 = 132, and 0 stays 0.
inline uint32_t Widen5(uint32_t v) { return (v << 3) | (v >> 2); }

// Masking each field to five bits discards bit 15. For example 0x7C00 has red 31 and gives
// 0xFFFF0000, opaque red with blue in the low byte.
inline uint32_t X555ToBgra(uint32_t v) {
    return Widen5(v & 0x1F) | (Widen5((v >> 5) & 0x1F) << 8) | (Widen5((v >> 10) & 0x1F) << 16) | kOpaque;
}

// Keeps the top five bits of each colour byte and ignores byte 3, so words with or without alpha
// will do. For 0xFF8040, blue gives 0x0008, green 0x0200 and red 0x7C00, together 0x7E08; bit 15
// is always 0.
inline uint16_t BgrToX555(uint32_t v) {
    return static_cast<uint16_t>(((v >> 3) & 0x1F) | ((v >> 6) & 0x3E0) | ((v >> 9) & 0x7C00));
}

template <bool kSwap>
void ThreeToFour(const uint8_t* s, uint8_t* d, int width) {
    int x = 0;
    // Four pixels are three whole source words.
    for (; x + 4 <= width; x += 4, s += 12, d += 16) {
        const uint32_t w0 = Load32(s), w1 = Load32(s + 4), w2 = Load32(s + 8);
        // Every element holds its pixel in the low three bytes. The top byte of the first three is
        // the next pixel's first byte, and that of the last is 0; SwapRedBlue leaves that byte in
        // place and the OR with kOpaque below overwrites it.
        const uint32_t p[4] = {w0, (w0 >> 24) | (w1 << 8), (w1 >> 16) | (w2 << 16), w2 >> 8};
        for (int i = 0; i < 4; ++i) Store32(d + 4 * i, (kSwap ? SwapRedBlue(p[i]) : p[i]) | kOpaque);
    }
    // Handles the zero to three pixels left over: a width of 7 takes one round of four above and
    // three rounds here.
    for (; x < width; ++x, s += 3, d += 4) {
        const uint32_t v = Load24(s);
        Store32(d, (kSwap ? SwapRedBlue(v) : v) | kOpaque);
    }
}

template <bool kSwap>
void FourToThree(const uint8_t* s, uint8_t* d, int width) {
    int x = 0;
    for (; x + 4 <= width; x += 4, s += 16, d += 12) {
        uint32_t p[4];
        for (int i = 0; i < 4; ++i) p[i] = kSwap ? SwapRedBlue(Load32(s + 4 * i)) : Load32(s + 4 * i);
        // Packs four pixels into three words. Pixel 1 is split 1 + 2 bytes over the first two
        // words and pixel 2 is split 2 + 1 over the last two; the masks and shifts push out each
        // pixel's fourth byte.
        Store32(d, (p[0] & 0xFFFFFF) | (p[1] << 24));
        Store32(d + 4, ((p[1] >> 8) & 0xFFFF) | (p[2] << 16));
        Store32(d + 8, ((p[2] >> 16) & 0xFF) | (p[3] << 8));
    }
    for (; x < width; ++x, s += 4, d += 3) {
        const uint32_t v = Load32(s);
        Store24(d, kSwap ? SwapRedBlue(v) : v);
    }
}

// Serves both directions, as exchanging the outer bytes undoes itself. The source and destination
// must not be the same row: d[0] is written before s[0] is read.
void SwapThree(const uint8_t* s, uint8_t* d, int width) {
    for (int x = 0; x < width; ++x, s += 3, d += 3) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
    }
}

// With kOpaqueOut false the source's alpha passes through; with true the fourth byte becomes 0xFF,
// as needed when the source has no alpha there.
template <bool kOpaqueOut>
void SwapFour(const uint8_t* s, uint8_t* d, int width) {
    for (int x = 0; x < width; ++x, s += 4, d += 4) Store32(d, SwapRedBlue(Load32(s)) | (kOpaqueOut ? kOpaque : 0));
}

void SetOpaque(const uint8_t* s, uint8_t* d, int width) {
    for (int x = 0; x < width; ++x, s += 4, d += 4) Store32(d, Load32(s) | kOpaque);
}

template <bool kSwap>
void X555ToFour(const uint8_t* s, uint8_t* d, int width) {
    for (int x = 0; x < width; ++x) {
        const uint32_t v = X555ToBgra(Load16(s + 2 * x));
        Store32(d + 4 * x, kSwap ? SwapRedBlue(v) : v);
    }
}

// Store24 writes three bytes, so the alpha that X555ToBgra adds is dropped.
void X555ToBgr24(const uint8_t* s, uint8_t* d, int width) {
    for (int x = 0; x < width; ++x, s += 2, d += 3) Store24(d, X555ToBgra(Load16(s)));
}

void R565ToBgra32(const uint8_t* s, uint8_t* d, int width) {
    for (int x = 0; x < width; ++x) {
        const uint32_t v = Load16(s + 2 * x);
        // Green has six bits, so its widening repeats the top two: 63 becomes 252 | 3 = 255. Red
        // needs no mask below because a 16-bit value shifted right by 11 leaves just five bits.
        const uint32_t g = (v >> 5) & 0x3F;
        Store32(d + 4 * x, Widen5(v & 0x1F) | (((g << 2) | (g >> 4)) << 8) | (Widen5(v >> 11) << 16) | kOpaque);
    }
}

void Bgra32ToX555(const uint8_t* s, uint8_t* d, int width) {
    for (int x = 0; x < width; ++x) Store16(d + 2 * x, BgrToX555(Load32(s + 4 * x)));
}

void Bgr24ToX555(const uint8_t* s, uint8_t* d, int width) {
    for (int x = 0; x < width; ++x, s += 3, d += 2) Store16(d, BgrToX555(Load24(s)));
}

// Not a plain copy: bit 15 belongs to no channel and may hold anything in the source, so it is
// cleared, as BgrToX555 also leaves it.
void X555ToX555(const uint8_t* s, uint8_t* d, int width) {
    for (int x = 0; x < width; ++x) Store16(d + 2 * x, static_cast<uint16_t>(Load16(s + 2 * x) & 0x7FFF));
}

template <size_t kBytes>
void CopyPixels(const uint8_t* s, uint8_t* d, int width) {
    std::memcpy(d, s, kBytes * static_cast<size_t>(width));
}

}  // namespace

// Null is an ordinary answer meaning that the caller must take the general route. RowDecoder asks
// for the pair of its source and Rgba32 and keeps the result.
FastRowFunction FindFastPath(const Layout& source, const Layout& destination) {
    const Known from = Identify(source), to = Identify(destination);
    if (from == Known::Other || to == Known::Other) return nullptr;
    if (from == to) {
        switch (from) {
            case Known::Bgr24:
            case Known::Rgb24: return CopyPixels<3>;
            case Known::Bgra32:
            case Known::Rgba32: return CopyPixels<4>;
            case Known::R565: return CopyPixels<2>;
            case Known::X555: return X555ToX555;
            // Bgrx32 to itself ends here. A plain copy would carry over the source's meaningless
            // fourth byte, whereas RowEncoder writes 0 there.
            default: return nullptr;
        }
    }
    switch (to) {
        case Known::Bgra32:
            switch (from) {
                case Known::Bgr24: return ThreeToFour<false>;
                case Known::Rgb24: return ThreeToFour<true>;
                case Known::Bgrx32: return SetOpaque;
                case Known::Rgba32: return SwapFour<false>;
                case Known::X555: return X555ToFour<false>;
                case Known::R565: return R565ToBgra32;
                default: return nullptr;
            }
        case Known::Bgr24:
            switch (from) {
                case Known::Rgb24: return SwapThree;
                case Known::Bgra32:
                case Known::Bgrx32: return FourToThree<false>;
                case Known::Rgba32: return FourToThree<true>;
                case Known::X555: return X555ToBgr24;
                default: return nullptr;
            }
        case Known::Rgb24: return from == Known::Bgr24 ? SwapThree : nullptr;
        case Known::Rgba32:
            switch (from) {
                case Known::Bgra32: return SwapFour<false>;
                case Known::Bgrx32: return SwapFour<true>;
                case Known::Bgr24: return ThreeToFour<true>;
                case Known::Rgb24: return ThreeToFour<false>;
                case Known::X555: return X555ToFour<true>;
                default: return nullptr;
            }
        case Known::X555:
            switch (from) {
                case Known::Bgra32:
                case Known::Bgrx32: return Bgra32ToX555;
                case Known::Bgr24: return Bgr24ToX555;
                default: return nullptr;
            }
        // Bgrx32 and R565 as destinations have no converter from another layout.
        default: return nullptr;
    }
}

}  // namespace pixels
