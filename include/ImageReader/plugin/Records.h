#pragma once

#include <stddef.h>
#include <stdint.h>

#include "host/QmImageDesc.h"

// Records shared with the host. Little-endian fields with no gaps; with
// 4-byte pointers the sizes are those of the 32-bit host: 72, 76 and 80.
// `Size` always carries the real size of the record, so it also tells which
// extension a record has.
#pragma pack(push, 4)
struct BitmapProperties {
    uint32_t Size;
    uint32_t ReaderGuid[2];
    char Extension[4];     // up to three characters and a zero byte
    QmImageDescEx Format;  // describes the pixels in Data; Format.Image is not used here
    uint8_t* Data;         // Format.Height rows, Format.BytesPerLine bytes apart, top row first
};

// The extensions keep the base record as their first member, so a pointer to
// one is also a pointer to its BitmapProperties.
struct BmpProperties {
    BitmapProperties Base;
    int32_t BitDepth;  // save code: 8, 9 (RLE8), 16, 24, 32
};

struct TgaProperties {
    BitmapProperties Base;
    int32_t BitDepth;   // 16, 24, 32, or 64 for greyscale
    uint32_t Compress;  // nonzero: run-length packets
};

// PCX is read-only; its options are only stored.
struct PcxProperties {
    BitmapProperties Base;
    int32_t BitDepth;
    uint32_t Compress;
};
#pragma pack(pop)

static_assert(offsetof(BitmapProperties, Size) == 0, "properties layout");
static_assert(offsetof(BitmapProperties, ReaderGuid) == 4, "properties layout");
static_assert(offsetof(BitmapProperties, Extension) == 12, "properties layout");
static_assert(offsetof(BitmapProperties, Format) == 16, "properties layout");
static_assert(offsetof(BitmapProperties, Data) == 16 + sizeof(QmImageDescEx), "properties layout");
static_assert(sizeof(BitmapProperties) == 16 + sizeof(QmImageDescEx) + sizeof(void*), "properties layout");
static_assert(offsetof(BmpProperties, BitDepth) == sizeof(BitmapProperties), "properties layout");
static_assert(sizeof(BmpProperties) == sizeof(BitmapProperties) + 4, "properties layout");
static_assert(offsetof(TgaProperties, BitDepth) == sizeof(BitmapProperties), "properties layout");
static_assert(offsetof(TgaProperties, Compress) == sizeof(BitmapProperties) + 4, "properties layout");
static_assert(sizeof(TgaProperties) == sizeof(BitmapProperties) + 8, "properties layout");
static_assert(offsetof(PcxProperties, BitDepth) == sizeof(BitmapProperties), "properties layout");
static_assert(offsetof(PcxProperties, Compress) == sizeof(BitmapProperties) + 4, "properties layout");
static_assert(sizeof(PcxProperties) == sizeof(BitmapProperties) + 8, "properties layout");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(BitmapProperties, Data) == 68, "32-bit host record");
static_assert(sizeof(BitmapProperties) == 72, "32-bit host record");
static_assert(offsetof(BmpProperties, BitDepth) == 72, "32-bit host record");
static_assert(offsetof(TgaProperties, Compress) == 76, "32-bit host record");
static_assert(sizeof(BmpProperties) == 76, "32-bit host record");
static_assert(sizeof(TgaProperties) == 80, "32-bit host record");
static_assert(sizeof(PcxProperties) == 80, "32-bit host record");
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(offsetof(BitmapProperties, Data) == 76, "64-bit record");
static_assert(sizeof(BitmapProperties) == 84, "64-bit record");
static_assert(offsetof(BmpProperties, BitDepth) == 84, "64-bit record");
static_assert(sizeof(BmpProperties) == 88, "64-bit record");
static_assert(offsetof(TgaProperties, BitDepth) == 84, "64-bit record");
static_assert(offsetof(TgaProperties, Compress) == 88, "64-bit record");
static_assert(sizeof(TgaProperties) == 92, "64-bit record");
static_assert(offsetof(PcxProperties, BitDepth) == 84, "64-bit record");
static_assert(offsetof(PcxProperties, Compress) == 88, "64-bit record");
static_assert(sizeof(PcxProperties) == 92, "64-bit record");
#endif

// Decoder statuses, passed to the host unchanged by the load operations.
constexpr int kDecodeOk = 0;
constexpr int kDecodeNullArgument = 1;
constexpr int kDecodeUnreadable = 2;   // empty source, or the file does not open or read
constexpr int kDecodeUnsupported = 3;  // not this format, an unsupported variant, or too large
constexpr int kDecodeTruncated = 4;    // shorter than its header requires

// Encoder results: a byte count above 5 on success, else one of these.
constexpr int kEncodeNothing = 0;
constexpr int kEncodeNullArgument = 1;  // never returned (a null argument gives 0); kept for hosts that name it
constexpr int kEncodeFileError = 5;
