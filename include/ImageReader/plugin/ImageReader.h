#pragma once

// The plug-in's three exported entry points, by their plain names.
#include "plugin/BitmapReader.h"

#if defined(_WIN32)
#if defined(IMAGEREADER_BUILDING)
#define PJ_API __declspec(dllexport)
#else
#define PJ_API __declspec(dllimport)
#endif
#else
#define PJ_API __attribute__((visibility("default")))
#endif

extern "C" {
// 4: BMP, TGA, PCX and a final all-zero entry.
PJ_API int PJGetPluginInfoCount();
// Entry `index` (0 to 3), valid until the library unloads; null for other indices.
PJ_API const PluginDescriptor* PJGetPluginInfo(int index);
// A new reader for descriptor `index`: 0 BMP, 1 TGA, 2 PCX; null otherwise.
// The host ends it with Release().
PJ_API BitmapReader* PJGetReader(int index);
}

// Function-pointer types for hosts that look the entry points up at run time.
using PJGetPluginInfoCountFn = int (*)();
using PJGetPluginInfoFn = const PluginDescriptor* (*)(int);
using PJGetReaderFn = BitmapReader* (*)(int);
