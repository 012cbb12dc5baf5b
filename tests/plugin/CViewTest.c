/* A host written in C: opens the plug-in by path and calls each of the
 * sixteen reader slots by its number, as a table of function pointers. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "plugin/ImageReaderC.h"

/* Counted by CHECK across all the functions; main prints both and derives the exit code from
   failures. */
static int checks;
static int failures;

/* Evaluates the condition once, so calls with side effects may stand inside it. A failure is
   printed and counted but the run goes on, so code that cannot continue must test and return
   itself. The do-while makes the macro a single statement. */
#define CHECK(condition)                                                    \
    do {                                                                    \
        ++checks;                                                           \
        if (!(condition)) {                                                 \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                     \
        }                                                                   \
    } while (0)

/* A common type for storing function pointers. C allows the conversion there and back, but a call
   must go through the slot's real type, hence the cast at each use of Slot. */
typedef void (*AnySlot)(void);

/* GCC applies thiscall to function pointers but warns that they are not members. */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wattributes"
#endif

/* These types follow signatures, not slots: IntFn serves both slot 3 and slot 5. The reader is
   passed explicitly first, where a C++ member call would pass `this`, and PJ_THISCALL supplies the
   matching calling convention. */
typedef void*(PJ_THISCALL* DestroyFn)(PJReader*, unsigned);
typedef void(PJ_THISCALL* ReleaseFn)(PJReader*);
typedef const PJPluginDescriptor*(PJ_THISCALL* DescriptorFn)(PJReader*);
typedef int(PJ_THISCALL* IntFn)(PJReader*);
typedef const char*(PJ_THISCALL* TextFn)(PJReader*, int);
typedef int(PJ_THISCALL* RecordFn)(PJReader*, PJBitmapProperties*);
typedef void(PJ_THISCALL* GetRecordFn)(PJReader*, PJBitmapProperties**);
typedef void(PJ_THISCALL* SetRecordFn)(PJReader*, PJBitmapProperties*);
typedef int(PJ_THISCALL* LoadFileFn)(PJReader*, const char*, PJBitmapProperties**);
typedef int(PJ_THISCALL* LoadMemoryFn)(PJReader*, const void*, int, PJBitmapProperties**);
typedef int(PJ_THISCALL* NameContextFn)(PJReader*, const char*, void*);
typedef int(PJ_THISCALL* SaveFileFn)(PJReader*, const char*, PJBitmapProperties*);
typedef int(PJ_THISCALL* SaveMemoryFn)(PJReader*, void**, PJBitmapProperties*);
typedef void(PJ_THISCALL* FreeFn)(PJReader*, void*);
typedef int(PJ_THISCALL* AuxFn)(PJReader*, int, void*);

/* Slot n of the reader's table, by position only. */
static AnySlot Slot(PJReader* reader, int n) { return ((const AnySlot*)reader->Slots)[n]; }

/* This array and the two after it are indexed by reader number, 0 for bmp, 1 for tga and 2 for
   pcx, and must stay in the same order. */
static const char* const kOptionZero[3] = {
    "Enum:Bit Depth:8 bit=8,8 bit RLE8 compression=9,16 bit=16,24 bit=24,32 bit=32",
    "Enum:Bit Depth:16 bit=16,24 bit=24,32 bit=32,Greyscale=64",
    "Enum:Bit Depth:1bit=1,4bit=4,8bit=8,24 bit=24",
};
static const char* const kExtension[3] = {"bmp", "tga", "pcx"};
static const uint32_t kRecordSize[3] = {sizeof(PJBmpProperties), sizeof(PJTgaProperties), sizeof(PJPcxProperties)};

/* A 3 x 2 picture, blue, green, red, alpha. */
static uint8_t pixels[2][3][4] = {
    {{1, 2, 3, 255}, {40, 50, 60, 128}, {200, 100, 0, 0}},
    {{255, 255, 255, 255}, {0, 0, 0, 7}, {9, 8, 7, 66}},
};

/* Describes the static array without copying it. The masks fit its byte order on a little-endian
   machine: the first pixel 1, 2, 3, 255 reads as 0xFF030201, from which the red mask takes 3. */
static void FillPicture(PJBitmapProperties* base) {
    base->Format.Size = sizeof(PJImageDesc);
    base->Format.Width = 3;
    base->Format.Height = 2;
    base->Format.BytesPerLine = 12;
    base->Format.BitsPerPixel = 32;
    base->Format.RedMask = 0x00FF0000u;
    base->Format.GreenMask = 0x0000FF00u;
    base->Format.BlueMask = 0x000000FFu;
    base->Format.AlphaMask = 0xFF000000u;
    base->Data = &pixels[0][0][0];
}

/* Compares row by row at the loaded image's own stride, since its rows may be padded beyond the 12
   bytes of pixels. Alpha counts as well. */
static int SamePicture(const PJBitmapProperties* loaded) {
    int y;
    if (loaded->Format.Width != 3 || loaded->Format.Height != 2 || loaded->Format.BitsPerPixel != 32) return 0;
    for (y = 0; y < 2; ++y) {
        if (memcmp(loaded->Data + y * loaded->Format.BytesPerLine, pixels[y], 12) != 0) return 0;
    }
    return 1;
}

/* The host takes the loaded image over, so that the next load leaks nothing. */
static void TakeImage(PJReader* reader, PJBitmapProperties* loaded) {
    ((FreeFn)Slot(reader, 14))(reader, loaded->Data);
    /* The record outlives the image, so it must not keep the freed address. */
    loaded->Data = NULL;
}

/* Takes one reader from creation to its end. The record fetched through slot 7 belongs to the
   reader and is where the loads put their result, which is why `out == own` is checked after them.
   Ending the reader has to come last, as `own` and the slots depend on it. */
static void CallsEverySlot(PJGetReaderCFn getReader, PJGetPluginInfoCFn info, int index) {
    PJReader* reader = getReader(index);
    PJBitmapProperties* own = NULL;
    PJBitmapProperties* out = NULL;
    PJBitmapProperties plain;
    PJTgaProperties before;
    PJTgaProperties full; /* big enough for each format's options */
    /* Starts as a non-null address, so that finding NULL after a refused save proves that slot 13
       wrote it. */
    void* block = (void*)&block;
    int length;

    CHECK(reader != NULL);
    if (reader == NULL) return;
    /* Compares addresses, not contents: the reader must hand out the same descriptor as the entry
       point. */
    CHECK(((DescriptorFn)Slot(reader, 2))(reader) == info(index));
    CHECK(((IntFn)Slot(reader, 3))(reader) == (index == 0 ? 1 : 2));
    CHECK(strcmp(((TextFn)Slot(reader, 4))(reader, 0), kOptionZero[index]) == 0);
    /* An index out of range must give an empty string rather than NULL, which strcmp could not
       take. */
    CHECK(strcmp(((TextFn)Slot(reader, 4))(reader, -1), "") == 0);
    CHECK(((IntFn)Slot(reader, 5))(reader) == (index == 2 ? 5 : 15));

    memset(&plain, 0, sizeof(plain));
    plain.Size = sizeof(plain);
    /* This record has the plain size, without room for any format's options; only the TGA reader
       answers 1 to it. */
    CHECK(((RecordFn)Slot(reader, 6))(reader, &plain) == (index == 1));

    ((GetRecordFn)Slot(reader, 7))(reader, &own);
    CHECK(own != NULL && own->Size == kRecordSize[index] && strcmp(own->Extension, kExtension[index]) == 0);
    /* Copies as many bytes as the record claims, so `before` has the TGA type to fit each format. */
    memcpy(&before, own, own->Size);
    ((SetRecordFn)Slot(reader, 8))(reader, own);
    /* Handing the reader its own record must leave every byte as it was. */
    CHECK(memcmp(&before, own, own->Size) == 0);

    CHECK(((LoadFileFn)Slot(reader, 9))(reader, NULL, &out) == 1);
    /* A missing file is told apart from a NULL name, 2 against 1, and `out` is set even though the
       load fails. The && guarantees that `out` is read after the call has written it. */
    CHECK(((LoadFileFn)Slot(reader, 9))(reader, "no such file.img", &out) == 2 && out == own);
    CHECK(((LoadMemoryFn)Slot(reader, 10))(reader, "x", 0, &out) == 2);
    CHECK(((NameContextFn)Slot(reader, 11))(reader, "ignored", NULL) == 0);
    CHECK(((AuxFn)Slot(reader, 15))(reader, 3, NULL) == 7);

    /* A save to memory loaded back, then a file save loaded back. */
    memset(&full, 0, sizeof(full));
    /* The size is that of the format's own record, though the storage is the TGA one and BitDepth
       is set through the TGA layout. The 16-bit check further down therefore relies on BMP keeping
       its depth at the same offset. */
    full.Base.Size = kRecordSize[index];
    full.BitDepth = 32;
    FillPicture(&full.Base);
    length = ((SaveMemoryFn)Slot(reader, 13))(reader, &block, &full.Base);
    /* PCX is not written: both kinds of save return 0, and the memory save also leaves no block. */
    if (index == 2) {
        CHECK(length == 0 && block == NULL);
        CHECK(((SaveFileFn)Slot(reader, 12))(reader, "c view.pcx", &full.Base) == 0);
    } else {
        /* A successful save returns the length in bytes, which slot 10 then needs to load the
           block. */
        CHECK(length > 5 && block != NULL);
        CHECK(((LoadMemoryFn)Slot(reader, 10))(reader, block, length, &out) == 0 && out == own);
        CHECK(SamePicture(own));
        ((FreeFn)Slot(reader, 14))(reader, block);
        ((FreeFn)Slot(reader, 14))(reader, NULL);
        /* A later load would not free this image: the host takes it over. */
        block = own->Data;
        /* The address has moved to `block`, so clearing it here leaves one owner to free the
           image. */
        own->Data = NULL;
        ((FreeFn)Slot(reader, 14))(reader, block);

        length = ((SaveFileFn)Slot(reader, 12))(reader, index == 0 ? "c view.bmp" : "c view.tga", &full.Base);
        CHECK(length > 5);
        CHECK(((LoadFileFn)Slot(reader, 9))(reader, index == 0 ? "c view.bmp" : "c view.tga", &out) == 0);
        CHECK(SamePicture(own));

        /* At 16 bits the encoder converts through QmDoBlit. */
        TakeImage(reader, own);
        full.BitDepth = 16;
        /* Still holds the address of the image freed above until this line clears it. */
        block = NULL;
        length = ((SaveMemoryFn)Slot(reader, 13))(reader, &block, &full.Base);
        CHECK(length > 5 && ((LoadMemoryFn)Slot(reader, 10))(reader, block, length, &out) == 0);
        /* Sixteen bits cannot hold four 8-bit channels, so only depth and size are compared here,
           not the pixels. */
        CHECK(own->Format.BitsPerPixel == 16 && own->Format.Width == 3 && own->Format.Height == 2);
        ((FreeFn)Slot(reader, 14))(reader, block);
        TakeImage(reader, own);
    }

    /* One reader ends through slot 0, as a Microsoft-built host's `delete` does. */
    if (index == 0) {
        /* The argument 1 asks the deleting destructor to free the object as well, and that
           function returns the object's address. */
        CHECK(((DestroyFn)Slot(reader, 0))(reader, 1) == (void*)reader);
    } else {
        ((ReleaseFn)Slot(reader, 1))(reader);
    }
}

static const char* pluginPath = IMAGEREADER_PLUGIN_PATH;

#if defined(_WIN32)
static HMODULE library;
/* The assignment inside the test keeps the handle for EntryPoint and ClosePlugin, which work only
   after a successful open. */
static int OpenPlugin(void) { return (library = LoadLibraryA(pluginPath)) != NULL; }
static AnySlot EntryPoint(const char* name) { return (AnySlot)GetProcAddress(library, name); }
static int ClosePlugin(void) { return FreeLibrary(library) != 0; }
#else
static void* library;
/* RTLD_NOW resolves the plug-in's undefined functions here, so a missing one fails the open
   instead of a later call. RTLD_LOCAL keeps its symbols from serving libraries loaded afterwards. */
static int OpenPlugin(void) { return (library = dlopen(pluginPath, RTLD_NOW | RTLD_LOCAL)) != NULL; }
static AnySlot EntryPoint(const char* name) {
    /* ISO C has no cast from an object pointer to a function pointer. */
    AnySlot entry;
    void* address = dlsym(library, name);
    /* Copies the bits of the address, which needs both kinds of pointer to have one size, as POSIX
       systems provide. */
    memcpy(&entry, &address, sizeof(entry));
    return entry;
}
static int ClosePlugin(void) { return dlclose(library) == 0; }
#endif

/* usage: CViewTest [PLUGIN], the built plug-in by default */
int main(int argc, char** argv) {
    PJGetPluginInfoCountCFn count;
    PJGetPluginInfoCFn info;
    PJGetReaderCFn getReader;
    int index;

    if (argc > 1) pluginPath = argv[1];
    if (!OpenPlugin()) {
        fprintf(stderr, "cannot open %s\n", pluginPath);
        return 1;
    }
    count = (PJGetPluginInfoCountCFn)EntryPoint("PJGetPluginInfoCount");
    info = (PJGetPluginInfoCFn)EntryPoint("PJGetPluginInfo");
    getReader = (PJGetReaderCFn)EntryPoint("PJGetReader");
    /* Checked before any call, since a lookup that fails yields NULL. */
    if (count == NULL || info == NULL || getReader == NULL) {
        fprintf(stderr, "an entry point is missing\n");
        return 1;
    }

    /* Four formats are counted but only the first three have a reader: index 3 must give NULL, and
       the loop stops before it. */
    CHECK(count() == 4);
    CHECK(strcmp(info(1)->Description.Text, "Truevision Targa") == 0);
    /* The length leaves out the terminating zero: 16 for this text. */
    CHECK(info(1)->Description.Length == strlen("Truevision Targa"));
    CHECK(getReader(3) == NULL);
    for (index = 0; index < 3; ++index) CallsEverySlot(getReader, info, index);

    /* Comes after every reader has ended, because the code behind their slots is unloaded with the
       library. */
    CHECK(ClosePlugin());
    printf("C host: %d checks, %d failed\n", checks, failures);
    return failures == 0 ? 0 : 1;
}
