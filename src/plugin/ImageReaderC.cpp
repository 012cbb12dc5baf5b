// The C view must describe the same bytes and the same slots as the C++
// interface; nothing here runs, the build fails when the two drift apart.
#include <type_traits>

#include "plugin/ImageReader.h"
#include "plugin/ImageReaderC.h"

namespace {

// Both structs must spell the field alike, since one name serves both offsetof calls and the
// message.
#define SAME_LAYOUT(c, cpp, field) \
    static_assert(offsetof(c, field) == offsetof(cpp, field), #cpp "." #field " moved in the C view")

static_assert(sizeof(PJImageDesc) == sizeof(QmImageDescEx), "descriptor size");
// Equal sizes alone would not show two fields of the same size changing places, so chosen offsets
// are compared as well.
SAME_LAYOUT(PJImageDesc, QmImageDescEx, BytesPerColorEntry);
SAME_LAYOUT(PJImageDesc, QmImageDescEx, ColorMapEntries);
SAME_LAYOUT(PJImageDesc, QmImageDescEx, ColorMap);
SAME_LAYOUT(PJImageDesc, QmImageDescEx, Image);
static_assert(sizeof(PJHostString) == sizeof(HostString), "string size");
static_assert(sizeof(PJPluginDescriptor) == sizeof(PluginDescriptor), "plug-in descriptor size");
SAME_LAYOUT(PJPluginDescriptor, PluginDescriptor, Description);
SAME_LAYOUT(PJPluginDescriptor, PluginDescriptor, Summary);
SAME_LAYOUT(PJPluginDescriptor, PluginDescriptor, Version);
static_assert(sizeof(PJBitmapProperties) == sizeof(BitmapProperties), "record size");
SAME_LAYOUT(PJBitmapProperties, BitmapProperties, Format);
SAME_LAYOUT(PJBitmapProperties, BitmapProperties, Data);
static_assert(sizeof(PJBmpProperties) == sizeof(BmpProperties), "BMP record size");
static_assert(sizeof(PJTgaProperties) == sizeof(TgaProperties), "TGA record size");
static_assert(sizeof(PJPcxProperties) == sizeof(PcxProperties), "PCX record size");
SAME_LAYOUT(PJBmpProperties, BmpProperties, BitDepth);
SAME_LAYOUT(PJTgaProperties, TgaProperties, BitDepth);
SAME_LAYOUT(PJTgaProperties, TgaProperties, Compress);
SAME_LAYOUT(PJPcxProperties, PcxProperties, BitDepth);
SAME_LAYOUT(PJPcxProperties, PcxProperties, Compress);

// The C function-pointer type a member function has in the slot table.
template <class T>
struct InC {
    using type = T;
};
// The C records are types of their own, so without these mappings is_same would fail even where
// the layouts agree. Types not listed, such as int and const void*, pass through unchanged.
template <>
struct InC<BitmapProperties*> {
    using type = PJBitmapProperties*;
};
template <>
struct InC<BitmapProperties**> {
    using type = PJBitmapProperties**;
};
template <>
struct InC<const PluginDescriptor*> {
    using type = const PJPluginDescriptor*;
};

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wattributes"
#endif
// Left without a body: a member that does not fit the specialization below, a const one for
// instance, stops the build.
template <class Member>
struct CSlot;
// The hidden object pointer becomes an explicit first parameter: LoadMemory(const void*, int,
// BitmapProperties**) turns into a PJ_THISCALL pointer taking (PJReader*, const void*, int,
// PJBitmapProperties**).
template <class R, class Class, class... A>
struct CSlot<R (Class::*)(A...)> {
    using type = typename InC<R>::type(PJ_THISCALL*)(PJReader*, typename InC<A>::type...);
};

// Slot n of the C table has member `name`'s signature and sits n pointers in.
#define SLOT(n, name)                                                                                             \
    static_assert(offsetof(PJReaderSlots, name) == (n) * sizeof(void (*)()), #name);                              \
    static_assert(std::is_same<decltype(PJReaderSlots::name), CSlot<decltype(&BitmapReader::name)>::type>::value, \
                  #name " has another signature in the C view")

// Slots 0 to 15 and nothing after them: a member appended to the C table fails here even when the
// offsets below still hold.
static_assert(sizeof(PJReaderSlots) == 16 * sizeof(void (*)()), "sixteen slots");
// Written without BitmapReader, so the type of slot 0 is checked even where SLOT(0) is left out.
static_assert(
    std::is_same<decltype(PJReaderSlots::DeletingDestructor), void*(PJ_THISCALL*)(PJReader*, unsigned)>::value,
    "slot 0 is the deleting destructor");
#if !defined(_MSC_VER)
SLOT(0, DeletingDestructor);
#endif
// Numbers are positions in the table: with four-byte pointers LoadMemory, slot 10, must sit at
// byte 40. A member put in between shifts every later one and fails their offset checks.
SLOT(1, Release);
SLOT(2, GetDescriptor);
SLOT(3, GetOptionCount);
SLOT(4, GetOptionText);
SLOT(5, GetCapabilities);
SLOT(6, SavesAlpha);
SLOT(7, GetDefaultProperties);
SLOT(8, SetDefaultProperties);
SLOT(9, LoadFile);
SLOT(10, LoadMemory);
SLOT(11, LoadFileAsync);
SLOT(12, SaveToFile);
SLOT(13, SaveToMemory);
SLOT(14, FreeMemory);
SLOT(15, AuxQuery);

}  // namespace
