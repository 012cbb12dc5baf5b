#pragma once

#include <cstdint>

#include "plugin/PluginDescriptor.h"

constexpr int kDescriptorCount = 4;  // the last entry is all zero
constexpr int kBmpIndex = 0;
constexpr int kTgaIndex = 1;
constexpr int kPcxIndex = 2;

constexpr uint32_t kBmpGuid[2] = {0x614A243Fu, 0x437B3343u};
constexpr uint32_t kTgaGuid[2] = {0xBCA97223u, 0x48578BCAu};
constexpr uint32_t kPcxGuid[2] = {0x585C7216u, 0x33302657u};

// The table is built when the library loads and destroyed when it unloads.
const PluginDescriptor* DescriptorAt(int index);
