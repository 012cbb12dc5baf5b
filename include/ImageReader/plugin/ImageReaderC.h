/* The plug-in as a C host sees it (C99): the records, the three entry
 * points, and a reader as a struct whose first member points to its sixteen
 * slots, in the order of BitmapReader (plugin/BitmapReader.h). Each slot
 * takes the reader itself first. The records keep the C++ headers' layout;
 * pointers are 4 bytes on the 32-bit host, so there the sizes are 52, 72,
 * 76 and 80, and 52 for the descriptor; with 8-byte pointers they are 60,
 * 84, 88 and 92, and 64. */
#ifndef IMAGEREADER_PLUGIN_IMAGEREADERC_H
#define IMAGEREADER_PLUGIN_IMAGEREADERC_H

#include <stddef.h>
#include <stdint.h>

/* Member functions on 32-bit Windows take `this` in ECX and pop their own
 * arguments; elsewhere `this` is an ordinary first argument. */
#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
#if defined(__GNUC__) || defined(__clang__)
#define PJ_THISCALL __attribute__((thiscall))
#elif defined(__cplusplus)
#define PJ_THISCALL __thiscall
#else
#error "this C compiler cannot declare thiscall functions; use GCC or Clang, or the C++ headers"
#endif
#else
#define PJ_THISCALL
#endif

#pragma pack(push, 4)
typedef struct PJHostString {
    char* Text; /* null for an empty string */
    uint16_t Length;
    uint16_t Capacity;
} PJHostString;

typedef struct PJImageDesc {
    uint32_t Size;
    uint32_t Reserved;
    int32_t Width;
    int32_t Height;
    int32_t BytesPerLine;
    int32_t BitsPerPixel;
    uint32_t RedMask;
    uint32_t GreenMask;
    uint32_t BlueMask;
    uint32_t AlphaMask;
    uint16_t BytesPerColorEntry;
    int16_t ColorMapEntries;
    uint8_t* ColorMap;
    uint8_t* Image;
} PJImageDesc;

typedef struct PJPluginDescriptor {
    uint32_t ReaderGuid[2];
    char Extension[4];
    PJHostString Description;
    PJHostString Author;
    PJHostString Summary;
    uint32_t Version;
    uint32_t Reserved[3];
} PJPluginDescriptor;

typedef struct PJBitmapProperties {
    uint32_t Size;
    uint32_t ReaderGuid[2];
    char Extension[4];
    PJImageDesc Format;
    uint8_t* Data;
} PJBitmapProperties;

typedef struct PJBmpProperties {
    PJBitmapProperties Base;
    int32_t BitDepth;
} PJBmpProperties;

typedef struct PJTgaProperties {
    PJBitmapProperties Base;
    int32_t BitDepth;
    uint32_t Compress;
} PJTgaProperties;

typedef struct PJPcxProperties {
    PJBitmapProperties Base;
    int32_t BitDepth;
    uint32_t Compress;
} PJPcxProperties;
#pragma pack(pop)

/* The sizes and offsets a host relies on, for each pointer width; a negative
 * array size when one moves. On 64-bit hosts pack(4) leaves the 8-byte
 * pointers on 4-byte boundaries. */
#define PJ_LAYOUT(name, condition) typedef char PJLayout_##name[(condition) ? 1 : -1]
#if UINTPTR_MAX == 0xFFFFFFFFu
PJ_LAYOUT(ColorMap, offsetof(PJImageDesc, ColorMap) == 44);
PJ_LAYOUT(Image, offsetof(PJImageDesc, Image) == 48);
PJ_LAYOUT(ImageDesc, sizeof(PJImageDesc) == 52);
PJ_LAYOUT(PluginDescriptor, sizeof(PJPluginDescriptor) == 52);
PJ_LAYOUT(Data, offsetof(PJBitmapProperties, Data) == 68);
PJ_LAYOUT(BitmapProperties, sizeof(PJBitmapProperties) == 72);
PJ_LAYOUT(BmpBitDepth, offsetof(PJBmpProperties, BitDepth) == 72);
PJ_LAYOUT(BmpProperties, sizeof(PJBmpProperties) == 76);
PJ_LAYOUT(TgaBitDepth, offsetof(PJTgaProperties, BitDepth) == 72);
PJ_LAYOUT(TgaCompress, offsetof(PJTgaProperties, Compress) == 76);
PJ_LAYOUT(TgaProperties, sizeof(PJTgaProperties) == 80);
PJ_LAYOUT(PcxCompress, offsetof(PJPcxProperties, Compress) == 76);
PJ_LAYOUT(PcxProperties, sizeof(PJPcxProperties) == 80);
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
PJ_LAYOUT(ColorMap, offsetof(PJImageDesc, ColorMap) == 44);
PJ_LAYOUT(Image, offsetof(PJImageDesc, Image) == 52);
PJ_LAYOUT(ImageDesc, sizeof(PJImageDesc) == 60);
PJ_LAYOUT(PluginDescriptor, sizeof(PJPluginDescriptor) == 64);
PJ_LAYOUT(Data, offsetof(PJBitmapProperties, Data) == 76);
PJ_LAYOUT(BitmapProperties, sizeof(PJBitmapProperties) == 84);
PJ_LAYOUT(BmpBitDepth, offsetof(PJBmpProperties, BitDepth) == 84);
PJ_LAYOUT(BmpProperties, sizeof(PJBmpProperties) == 88);
PJ_LAYOUT(TgaBitDepth, offsetof(PJTgaProperties, BitDepth) == 84);
PJ_LAYOUT(TgaCompress, offsetof(PJTgaProperties, Compress) == 88);
PJ_LAYOUT(TgaProperties, sizeof(PJTgaProperties) == 92);
PJ_LAYOUT(PcxCompress, offsetof(PJPcxProperties, Compress) == 88);
PJ_LAYOUT(PcxProperties, sizeof(PJPcxProperties) == 92);
#endif
#undef PJ_LAYOUT

typedef struct PJReader PJReader;

/* GCC applies thiscall to these pointers but warns that they are not members. */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
#endif
typedef struct PJReaderSlots {
    void*(PJ_THISCALL* DeletingDestructor)(PJReader* self, unsigned flags); /* bit 0: free the reader */
    void(PJ_THISCALL* Release)(PJReader* self);
    const PJPluginDescriptor*(PJ_THISCALL* GetDescriptor)(PJReader* self);
    int(PJ_THISCALL* GetOptionCount)(PJReader* self);
    const char*(PJ_THISCALL* GetOptionText)(PJReader* self, int index);
    int(PJ_THISCALL* GetCapabilities)(PJReader* self);
    int(PJ_THISCALL* SavesAlpha)(PJReader* self, PJBitmapProperties* properties);
    void(PJ_THISCALL* GetDefaultProperties)(PJReader* self, PJBitmapProperties** properties);
    void(PJ_THISCALL* SetDefaultProperties)(PJReader* self, PJBitmapProperties* properties);
    int(PJ_THISCALL* LoadFile)(PJReader* self, const char* name, PJBitmapProperties** out);
    int(PJ_THISCALL* LoadMemory)(PJReader* self, const void* block, int size, PJBitmapProperties** out);
    int(PJ_THISCALL* LoadFileAsync)(PJReader* self, const char* name, void* context);
    int(PJ_THISCALL* SaveToFile)(PJReader* self, const char* name, PJBitmapProperties* properties);
    int(PJ_THISCALL* SaveToMemory)(PJReader* self, void** block, PJBitmapProperties* properties);
    void(PJ_THISCALL* FreeMemory)(PJReader* self, void* block);
    int(PJ_THISCALL* AuxQuery)(PJReader* self, int query, void* argument);
} PJReaderSlots;

struct PJReader {
    const PJReaderSlots* Slots;
};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

/* A negative array size when the table is not sixteen slots. */
typedef char PJReaderSlotsAreSixteen[sizeof(PJReaderSlots) == 16 * sizeof(void (*)(void)) ? 1 : -1];

typedef int (*PJGetPluginInfoCountCFn)(void);
typedef const PJPluginDescriptor* (*PJGetPluginInfoCFn)(int index);
typedef PJReader* (*PJGetReaderCFn)(int index);

/* C++ hosts take these from plugin/ImageReader.h, with C++ types. */
#if !defined(__cplusplus)
#if defined(_WIN32)
#define PJ_C_API __declspec(dllimport)
#else
#define PJ_C_API
#endif
PJ_C_API int PJGetPluginInfoCount(void);
PJ_C_API const PJPluginDescriptor* PJGetPluginInfo(int index);
PJ_C_API PJReader* PJGetReader(int index);
#endif

#endif
