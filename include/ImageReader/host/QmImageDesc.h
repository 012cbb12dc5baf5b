#pragma once

#include <stddef.h>
#include <stdint.h>

// The host's image descriptor. Fields are little-endian with no gaps; with
// 4-byte pointers the record is 52 bytes, as the 32-bit host expects.
// Pixel rows lie BytesPerLine apart, top row first; a pixel's value is its
// bytes read little-endian, and the masks select its channels.
#pragma pack(push, 4)
struct QmImageDescEx {
    uint32_t Size;      // sizeof(QmImageDescEx) in every descriptor the plug-in builds
    uint32_t Reserved;  // kept 0, never read
    int32_t Width;
    int32_t Height;  // never negative in decoded images
    int32_t BytesPerLine;
    int32_t BitsPerPixel;
    uint32_t RedMask;
    uint32_t GreenMask;
    uint32_t BlueMask;
    uint32_t AlphaMask;           // 0 when the pixels carry no alpha
    uint16_t BytesPerColorEntry;  // 3 or 4 for a paletted layout
    int16_t ColorMapEntries;
    uint8_t* ColorMap;  // entries hold red, green, blue (and one more byte when 4 wide)
    uint8_t* Image;     // first byte of the top row
};
#pragma pack(pop)

static_assert(offsetof(QmImageDescEx, Size) == 0, "descriptor layout");
static_assert(offsetof(QmImageDescEx, Width) == 8, "descriptor layout");
static_assert(offsetof(QmImageDescEx, Height) == 12, "descriptor layout");
static_assert(offsetof(QmImageDescEx, BytesPerLine) == 16, "descriptor layout");
static_assert(offsetof(QmImageDescEx, BitsPerPixel) == 20, "descriptor layout");
static_assert(offsetof(QmImageDescEx, RedMask) == 24, "descriptor layout");
static_assert(offsetof(QmImageDescEx, GreenMask) == 28, "descriptor layout");
static_assert(offsetof(QmImageDescEx, BlueMask) == 32, "descriptor layout");
static_assert(offsetof(QmImageDescEx, AlphaMask) == 36, "descriptor layout");
static_assert(offsetof(QmImageDescEx, BytesPerColorEntry) == 40, "descriptor layout");
static_assert(offsetof(QmImageDescEx, ColorMapEntries) == 42, "descriptor layout");
static_assert(offsetof(QmImageDescEx, ColorMap) == 44, "descriptor layout");
static_assert(offsetof(QmImageDescEx, Image) == 44 + sizeof(void*), "descriptor layout");
static_assert(sizeof(QmImageDescEx) == 44 + 2 * sizeof(void*), "descriptor layout");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(QmImageDescEx) == 52, "32-bit host descriptor is 52 bytes");
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
// pack(4) keeps the 8-byte pointers on 4-byte boundaries: no gap before ColorMap.
static_assert(offsetof(QmImageDescEx, ColorMap) == 44, "64-bit descriptor");
static_assert(offsetof(QmImageDescEx, Image) == 52, "64-bit descriptor");
static_assert(sizeof(QmImageDescEx) == 60, "64-bit descriptor is 60 bytes");
#endif

constexpr uint32_t kQmImageDescSize = sizeof(QmImageDescEx);
