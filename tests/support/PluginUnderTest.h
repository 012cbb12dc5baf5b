#pragma once

// The built plug-in, opened with dlopen (LoadLibrary on Windows) as a host
// opens it: tests that use this reach the library only through its exported
// entry points.
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "plugin/ImageReader.h"

namespace plugintest {

struct Entries {
    PJGetPluginInfoCountFn count = nullptr;
    PJGetPluginInfoFn info = nullptr;
    PJGetReaderFn reader = nullptr;
};

// Opened once per test process and never closed: readers may outlive a test.
inline const Entries& Plugin() {
    static const Entries entries = [] {
        Entries e;
#if defined(_WIN32)
        HMODULE handle = LoadLibraryA(IMAGEREADER_PLUGIN_PATH);
        if (handle == nullptr) {
            ADD_FAILURE() << "LoadLibrary " << IMAGEREADER_PLUGIN_PATH << ": error " << GetLastError();
            std::abort();
        }
        auto symbol = [handle](const char* name) { return reinterpret_cast<void*>(GetProcAddress(handle, name)); };
#else
        void* handle = dlopen(IMAGEREADER_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            ADD_FAILURE() << "dlopen " << IMAGEREADER_PLUGIN_PATH << ": " << dlerror();
            std::abort();
        }
        auto symbol = [handle](const char* name) { return dlsym(handle, name); };
#endif
        e.count = reinterpret_cast<PJGetPluginInfoCountFn>(symbol("PJGetPluginInfoCount"));
        e.info = reinterpret_cast<PJGetPluginInfoFn>(symbol("PJGetPluginInfo"));
        e.reader = reinterpret_cast<PJGetReaderFn>(symbol("PJGetReader"));
        if (e.count == nullptr || e.info == nullptr || e.reader == nullptr) std::abort();
        return e;
    }();
    return entries;
}

struct ReleaseReader {
    void operator()(BitmapReader* reader) const { reader->Release(); }
};
using ReaderPtr = std::unique_ptr<BitmapReader, ReleaseReader>;

constexpr int kBmp = 0, kTga = 1, kPcx = 2;

inline ReaderPtr NewReader(int index) { return ReaderPtr(Plugin().reader(index)); }

}  // namespace plugintest

#include <cstring>
#include <vector>

#include "support/HandMadeImages.h"

namespace plugintest {

// Pixels in a layout a host hands to a save.
struct HostImage {
    QmImageDescEx format{};
    std::vector<uint8_t> pixels;
};

// Blue, green, red, alpha; AlphaMask set only when the picture has alpha.
inline HostImage Bgra32(const handmade::Picture& p, bool alpha) {
    HostImage image;
    image.format.Size = kQmImageDescSize;
    image.format.Width = p.width;
    image.format.Height = p.height;
    image.format.BytesPerLine = p.width * 4;
    image.format.BitsPerPixel = 32;
    image.format.RedMask = 0x00FF0000;
    image.format.GreenMask = 0x0000FF00;
    image.format.BlueMask = 0x000000FF;
    image.format.AlphaMask = alpha ? 0xFF000000 : 0;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* c = p.At(x, y);
            image.pixels.insert(image.pixels.end(), {c[2], c[1], c[0], c[3]});
        }
    }
    return image;
}

// Blue, green, red with rows padded to 4 bytes.
inline HostImage Bgr24Padded(const handmade::Picture& p) {
    HostImage image;
    image.format.Size = kQmImageDescSize;
    image.format.Width = p.width;
    image.format.Height = p.height;
    image.format.BytesPerLine = (p.width * 3 + 3) & ~3;
    image.format.BitsPerPixel = 24;
    image.format.RedMask = 0x00FF0000;
    image.format.GreenMask = 0x0000FF00;
    image.format.BlueMask = 0x000000FF;
    image.pixels.assign(static_cast<size_t>(image.format.BytesPerLine) * p.height, 0xEE);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* c = p.At(x, y);
            uint8_t* to = &image.pixels[static_cast<size_t>(y) * image.format.BytesPerLine + x * 3];
            to[0] = c[2];
            to[1] = c[1];
            to[2] = c[0];
        }
    }
    return image;
}

// A properties record of `size` bytes for `image`, `shiftWords` 4-byte words
// into 8-byte aligned storage; the option fields follow the base record when
// the size leaves room.
class HostRecord {
public:
    HostRecord(uint32_t size, const HostImage& image, int32_t depth = 0, uint32_t compress = 0, size_t shiftWords = 0)
        : words_((size + 3) / 4 + 2 + shiftWords, 0), shift_(shiftWords) {
        BitmapProperties& base = Base();
        base.Size = size;
        base.Format = image.format;
        base.Data = const_cast<uint8_t*>(image.pixels.data());
        std::memcpy(Bytes() + sizeof(BitmapProperties), &depth, 4);
        std::memcpy(Bytes() + sizeof(BitmapProperties) + 4, &compress, 4);
    }
    BitmapProperties& Base() { return *reinterpret_cast<BitmapProperties*>(words_.data() + shift_); }
    BitmapProperties* Record() { return &Base(); }
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(words_.data() + shift_); }

private:
    std::vector<uint32_t> words_;
    size_t shift_;
};

// The record's first `size` bytes, to see whether anything changed it.
inline std::vector<uint8_t> Snapshot(const BitmapProperties* record) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record);
    return std::vector<uint8_t>(bytes, bytes + record->Size);
}

// The plug-in hands a PCX colour map to the host and never frees it: the
// host gives it back through the reader.
inline void FreeColorMap(BitmapReader& reader, BitmapProperties* record) {
    reader.FreeMemory(record->Format.ColorMap);
    record->Format.ColorMap = nullptr;
}

}  // namespace plugintest
