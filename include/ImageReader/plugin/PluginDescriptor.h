/*
 * Fixes the byte layout of the record that PJGetPluginInfo and GetDescriptor hand to a host, and
 * stops the build if a field moves.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "host/HostString.h"

// The host's plug-in descriptor: 52 bytes with 4-byte pointers.
#pragma pack(push, 4)
struct PluginDescriptor {
    // PJPluginDescriptor in plugin/ImageReaderC.h repeats these fields for C hosts, so a change
    // here must be made there too.
    uint32_t ReaderGuid[2];
    char Extension[4];
    HostString Description;
    HostString Author;
    HostString Summary;
    uint32_t Version;
    uint32_t Reserved[3];
};
#pragma pack(pop)

static_assert(offsetof(PluginDescriptor, Extension) == 8, "descriptor layout");
static_assert(offsetof(PluginDescriptor, Description) == 12, "descriptor layout");
static_assert(offsetof(PluginDescriptor, Author) == 12 + sizeof(HostString), "descriptor layout");
static_assert(offsetof(PluginDescriptor, Summary) == 12 + 2 * sizeof(HostString), "descriptor layout");
static_assert(offsetof(PluginDescriptor, Version) == 12 + 3 * sizeof(HostString), "descriptor layout");
static_assert(offsetof(PluginDescriptor, Reserved) == 16 + 3 * sizeof(HostString), "descriptor layout");
// The 28 is every byte outside the strings: 8 + 4 before them, 4 + 12 after, so padding anywhere
// fails here.
static_assert(sizeof(PluginDescriptor) == 28 + 3 * sizeof(HostString), "descriptor layout");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(PluginDescriptor, Summary) == 28, "32-bit host descriptor");
static_assert(offsetof(PluginDescriptor, Version) == 36, "32-bit host descriptor");
static_assert(sizeof(PluginDescriptor) == 52, "32-bit host descriptor");
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
// A HostString takes 12 bytes here, not 8, so Author starts at 12 + 12 = 24 and the whole is 28 +
// 36 = 64.
static_assert(offsetof(PluginDescriptor, Author) == 24, "64-bit descriptor");
static_assert(offsetof(PluginDescriptor, Summary) == 36, "64-bit descriptor");
static_assert(offsetof(PluginDescriptor, Version) == 48, "64-bit descriptor");
static_assert(sizeof(PluginDescriptor) == 64, "64-bit descriptor");
#endif
