#pragma once

#include "plugin/PluginDescriptor.h"
#include "plugin/Records.h"

// The host's reader interface. The slot order is part of the host interface:
// never reorder, insert or remove a virtual function here.
class ReaderRoot {
public:
    virtual ~ReaderRoot() {}
    virtual void Release() = 0;
    virtual const PluginDescriptor* GetDescriptor() = 0;
    virtual int GetOptionCount() = 0;
    virtual const char* GetOptionText(int index) = 0;
    virtual int GetCapabilities() = 0;
};

// Ownership: the reader owns the pixel buffer that its record's Data names
// and deletes it when the reader is destroyed. A later load puts a new buffer
// in Data without releasing the earlier one, so a host may take a buffer over
// by keeping the pointer before loading again. A PCX colour map is released
// by nobody: give it back with FreeMemory. Blocks from SaveToMemory belong to
// the host until it returns them through FreeMemory.
class BitmapReader : public ReaderRoot {
public:
    virtual int SavesAlpha(BitmapProperties* properties) = 0;
    virtual void GetDefaultProperties(BitmapProperties** properties) = 0;
    virtual void SetDefaultProperties(BitmapProperties* properties) = 0;
    virtual int LoadFile(const char* name, BitmapProperties** out) = 0;
    virtual int LoadMemory(const void* block, int size, BitmapProperties** out) = 0;
    virtual int LoadFileAsync(const char* name, void* context) = 0;
    virtual int SaveToFile(const char* name, BitmapProperties* properties) = 0;
    virtual int SaveToMemory(void** block, BitmapProperties* properties) = 0;
    virtual void FreeMemory(void* block) = 0;
    virtual int AuxQuery(int query, void* argument) = 0;
};
