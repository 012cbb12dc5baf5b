#pragma once

#include "plugin/PluginDescriptor.h"
#include "plugin/Records.h"

// The host's reader interface: sixteen slots, in this order, on every
// compiler. Never reorder, insert or remove a virtual function here;
// plugin/ImageReaderC.h lists the same slots for C hosts.
//
// Slot 0 is what Microsoft's compiler makes of a virtual destructor, the
// deleting destructor: it destroys the reader (releasing Data), frees the
// object's memory when bit 0 of `flags` is set, and returns the object's
// address. GCC and Clang would give a C++ virtual destructor two slots, so
// there the slot is this plain function and the destructor is protected:
// end a reader with Release(). Hosts built by Microsoft's compiler (or
// clang-cl) see a virtual destructor, so `delete reader` works there too.
class ReaderRoot {
public:
#if defined(_MSC_VER)
    virtual ~ReaderRoot() {}
#else
    virtual void* DeletingDestructor(unsigned flags) = 0;
#endif
    virtual void Release() = 0;
    virtual const PluginDescriptor* GetDescriptor() = 0;
    virtual int GetOptionCount() = 0;
    virtual const char* GetOptionText(int index) = 0;
    virtual int GetCapabilities() = 0;

#if !defined(_MSC_VER)
protected:
    ~ReaderRoot() = default;
#endif
};

// Ownership, as a host sees it:
// - A reader from PJGetReader is the host's until it calls Release().
// - The pixel buffer named by the reader's record's Data belongs to the
//   reader, which deletes it when it is destroyed. A later load stores a new
//   buffer without releasing the earlier one, so a host may take a buffer
//   over by keeping the pointer before it loads again, and later give it
//   back through FreeMemory.
// - SetDefaultProperties copies Data too: the reader then owns the buffer
//   named there and no longer the one it held. Pass null unless you hand a
//   buffer over.
// - A PCX colour map (Format.ColorMap after a PCX load) is released by
//   nobody in the plug-in: the host owns it and gives it back through
//   FreeMemory, which frees every byte array the plug-in hands out.
// - A block from SaveToMemory belongs to the host until it gives it back
//   through FreeMemory.
// - A record passed to a save stays the host's; saves only read it.
// No slot throws; failures are the integer results.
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

#if !defined(_MSC_VER)
protected:
    ~BitmapReader() = default;
#endif
};
