// The three reader objects and PJGetReader. Each reader holds one properties
// record; loads decode into it, saves encode a working copy of the host's.
#include <cstring>
#include <new>

#include "bmp/BmpCodec.h"
#include "pcx/PcxCodec.h"
#include "plugin/impl/DescriptorTable.h"
#include "plugin/impl/Extension.h"
#include "plugin/ImageReader.h"
#include "tga/TgaCodec.h"

namespace {

constexpr int kCapabilitiesLoadSave = 15;
constexpr int kCapabilitiesLoadOnly = 5;
// The same answer for each query in all three readers; the argument is neither read nor written.
constexpr int kAuxQueryAnswer = 7;

// The number after each equals sign is the code that goes into BitDepth. It need not be a depth: 9
// selects run-length compressed 8 bit.
constexpr const char* kBmpDepthOption =
    "Enum:Bit Depth:8 bit=8,8 bit RLE8 compression=9,16 bit=16,24 bit=24,32 bit=32";
constexpr const char* kTgaDepthOption = "Enum:Bit Depth:16 bit=16,24 bit=24,32 bit=32,Greyscale=64";
constexpr const char* kPcxDepthOption = "Enum:Bit Depth:1bit=1,4bit=4,8bit=8,24 bit=24";
constexpr const char* kRunLengthOption = "Boolean:Run Length Encoding";

using DecodeFn = int (*)(const void*, int, BitmapProperties*);

// `size` is that of the whole extended record, since Size is what later tells whether the option
// fields are present. Only the base part is cleared here, so each constructor sets its own options
// afterwards. Clearing leaves Data null, and a reader destroyed before its first load has nothing
// to delete.
void InitRecord(BitmapProperties& record, uint32_t size, const uint32_t (&guid)[2], const char* extension) {
    std::memset(&record, 0, sizeof(record));
    record.Size = size;
    record.ReaderGuid[0] = guid[0];
    record.ReaderGuid[1] = guid[1];
    FillExtension(record.Extension, extension);
    record.Format.Size = kQmImageDescSize;
}

// The whole record when the given one has the reader's own extension, else
// only the base part, so the reader keeps its own option fields. Data comes
// along either way: the buffer named there is the reader's from now on.
void CopyDefaults(BitmapProperties& own, uint32_t ownSize, const BitmapProperties& given) {
    // `own` must be the first member of a record of ownSize bytes, because the copy may run past
    // the base into the option fields. On the 32-bit host a BMP reader copies 76 bytes from a
    // 76-byte record, but 72 from one of 72 or 80.
    const size_t bytes = given.Size == ownSize ? ownSize : sizeof(BitmapProperties);
    std::memmove(&own, &given, bytes);  // the host may hand back the reader's own record
}

// The size 0 passed on tells the decoder that the pointer is a file name. `out` is set even when
// decoding fails, so a host has to go by the status and not by the pointer. With a null argument,
// `out` and the record stay untouched.
int LoadFileInto(DecodeFn decode, BitmapProperties& record, const char* name, BitmapProperties** out) {
    if (name == nullptr || out == nullptr) return kDecodeNullArgument;
    const int status = decode(name, 0, &record);
    *out = &record;
    return status;
}

// A null block still goes to the decoder, whose status is returned. A block of size 0 is answered
// here without a decoder call, so the record keeps its earlier contents, yet `out` is set.
int LoadMemoryInto(DecodeFn decode, BitmapProperties& record, const void* block, int size,
                   BitmapProperties** out) {
    if (out == nullptr) return kDecodeNullArgument;
    // Size 0 would make the decoder take the block for a file name.
    const int status = (block != nullptr && size == 0) ? kDecodeUnreadable : decode(block, size, &record);
    *out = &record;
    return status;
}

// A save works on a copy that always carries the format's option fields:
// the host's own when its record has them, the defaults otherwise.
template <class Properties>
bool HasOwnOptions(const BitmapProperties& host) {
    // Must be tested before a host record is cast to Properties: a plain base record ends where
    // the option fields would begin, and reading them would run past it.
    return host.Size == sizeof(Properties);
}

// The copy is shallow: Data still names the host's pixels, while changes to the copy's own fields
// never reach the host's record. A base-only record saved as BMP takes depth 24 from the defaults,
// and everything else, Size included, from the host.
template <class Properties>
Properties WorkingCopy(const BitmapProperties& host, const Properties& defaults) {
    Properties copy = defaults;
    if (HasOwnOptions<Properties>(host)) {
        std::memcpy(&copy, &host, sizeof(Properties));
    } else {
        std::memcpy(&copy.Base, &host, sizeof(BitmapProperties));
    }
    return copy;
}

// Only the option fields matter here, as WorkingCopy overwrites the base part in both of its
// branches.
BmpProperties BmpSaveDefaults() {
    BmpProperties defaults{};
    defaults.BitDepth = 24;
    return defaults;
}

TgaProperties TgaSaveDefaults() {
    TgaProperties defaults{};
    defaults.BitDepth = 32;
    defaults.Compress = 0;
    return defaults;
}

// Slot 0, laid out as Microsoft's compiler lays out a virtual destructor:
// the memory goes only when bit 0 asks for it, as `delete` does.
template <class Reader>
void* Destroy(Reader* reader, unsigned flags) {
    // Reader is the concrete class, so this call runs the destructor that deletes Data. With bit 0
    // clear the object is gone but its memory remains the caller's to release; with bit 0 set the
    // returned value is a bare address that must not be dereferenced.
    reader->~Reader();
    if (flags & 1u) ::operator delete(reader);
    return reader;
}

// One record serves all loads of a reader, and the pointers given out by the loads and
// GetDefaultProperties lead to it. A later load therefore changes what an earlier one returned,
// and Release() ends the validity of them all.
class BmpReader final : public BitmapReader {
public:
    BmpReader() {
        InitRecord(record_.Base, sizeof(BmpProperties), kBmpGuid, "bmp");
        record_.BitDepth = 24;
    }
    // Deletes just the buffer the record names at this moment, so a buffer handed in through
    // SetDefaultProperties must come from new uint8_t[] as well. Null is allowed.
    ~BmpReader() { delete[] record_.Base.Data; }

    void* DeletingDestructor(unsigned flags) override { return Destroy(this, flags); }
    // Relies on the reader having been made with new, as PJGetReader does. Nothing may touch the
    // object after this.
    void Release() override { delete this; }
    const PluginDescriptor* GetDescriptor() override { return DescriptorAt(kBmpIndex); }
    int GetOptionCount() override { return 1; }
    const char* GetOptionText(int index) override { return index == 0 ? kBmpDepthOption : ""; }
    int GetCapabilities() override { return kCapabilitiesLoadSave; }

    // A record without the BMP options is saved at the default depth, 24, so the answer for it is
    // 0. `properties` must not be null.
    int SavesAlpha(BitmapProperties* properties) override {
        return HasOwnOptions<BmpProperties>(*properties) &&
               reinterpret_cast<const BmpProperties*>(properties)->BitDepth == 32;
    }
    // Hands out the live record, not a copy: what the host writes there changes the reader's own
    // state.
    void GetDefaultProperties(BitmapProperties** properties) override { *properties = &record_.Base; }
    void SetDefaultProperties(BitmapProperties* properties) override {
        CopyDefaults(record_.Base, sizeof(BmpProperties), *properties);
    }

    int LoadFile(const char* name, BitmapProperties** out) override {
        return LoadFileInto(DecodeBmp, record_.Base, name, out);
    }
    int LoadMemory(const void* block, int size, BitmapProperties** out) override {
        return LoadMemoryInto(DecodeBmp, record_.Base, block, size, out);
    }
    int LoadFileAsync(const char*, void*) override { return 0; }

    int SaveToFile(const char* name, BitmapProperties* properties) override {
        if (name == nullptr || properties == nullptr) return 0;
        BmpProperties copy = WorkingCopy(*properties, BmpSaveDefaults());
        // The encoder has one target parameter for both kinds of save: a pointer that starts out
        // as a name means a file, one that starts out null means memory. The local variable keeps
        // the host's own pointer out of the encoder's reach.
        void* target = const_cast<char*>(name);
        return EncodeBmp(&target, &copy);
    }
    int SaveToMemory(void** block, BitmapProperties* properties) override {
        if (block == nullptr || properties == nullptr) return 0;
        *block = nullptr;
        BmpProperties copy = WorkingCopy(*properties, BmpSaveDefaults());
        return EncodeBmp(block, &copy);
    }
    // Uses no reader state, so one reader can free an array that another handed out. The buffer
    // still named by the record's Data must not be given back here, or the destructor would delete
    // it a second time.
    void FreeMemory(void* block) override { delete[] static_cast<uint8_t*>(block); }
    int AuxQuery(int, void*) override { return kAuxQueryAnswer; }

private:
    BmpProperties record_;
};

class TgaReader final : public BitmapReader {
public:
    TgaReader() {
        InitRecord(record_.Base, sizeof(TgaProperties), kTgaGuid, "tga");
        record_.BitDepth = 32;
        record_.Compress = 0;
    }
    ~TgaReader() { delete[] record_.Base.Data; }

    void* DeletingDestructor(unsigned flags) override { return Destroy(this, flags); }
    void Release() override { delete this; }
    const PluginDescriptor* GetDescriptor() override { return DescriptorAt(kTgaIndex); }
    int GetOptionCount() override { return 2; }
    const char* GetOptionText(int index) override {
        if (index == 0) return kTgaDepthOption;
        if (index == 1) return kRunLengthOption;
        return "";
    }
    int GetCapabilities() override { return kCapabilitiesLoadSave; }

    // A record without the TGA options is saved at the default depth, 32.
    int SavesAlpha(BitmapProperties* properties) override {
        return !HasOwnOptions<TgaProperties>(*properties) ||
               reinterpret_cast<const TgaProperties*>(properties)->BitDepth == 32;
    }
    void GetDefaultProperties(BitmapProperties** properties) override { *properties = &record_.Base; }
    void SetDefaultProperties(BitmapProperties* properties) override {
        CopyDefaults(record_.Base, sizeof(TgaProperties), *properties);
    }

    int LoadFile(const char* name, BitmapProperties** out) override {
        return LoadFileInto(DecodeTga, record_.Base, name, out);
    }
    int LoadMemory(const void* block, int size, BitmapProperties** out) override {
        return LoadMemoryInto(DecodeTga, record_.Base, block, size, out);
    }
    int LoadFileAsync(const char*, void*) override { return 0; }

    // A file save of a full record writes at the image's own depth, not the
    // chosen option; a memory save keeps the option.
    int SaveToFile(const char* name, BitmapProperties* properties) override {
        if (name == nullptr || properties == nullptr) return 0;
        TgaProperties copy = WorkingCopy(*properties, TgaSaveDefaults());
        // For a 24-bit image whose BitDepth option is 32, the file gets 24 while SaveToMemory
        // writes 32. A record without options keeps the default 32 in both cases.
        if (HasOwnOptions<TgaProperties>(*properties)) copy.BitDepth = copy.Base.Format.BitsPerPixel;
        void* target = const_cast<char*>(name);
        return EncodeTga(&target, &copy);
    }
    int SaveToMemory(void** block, BitmapProperties* properties) override {
        if (block == nullptr || properties == nullptr) return 0;
        *block = nullptr;
        TgaProperties copy = WorkingCopy(*properties, TgaSaveDefaults());
        // `*block` was cleared above, so the encoder sees a null target and makes a memory block
        // instead of opening a file.
        return EncodeTga(block, &copy);
    }
    void FreeMemory(void* block) override { delete[] static_cast<uint8_t*>(block); }
    int AuxQuery(int, void*) override { return kAuxQueryAnswer; }

private:
    TgaProperties record_;
};

class PcxReader final : public BitmapReader {
public:
    PcxReader() {
        InitRecord(record_.Base, sizeof(PcxProperties), kPcxGuid, "pcx");
        record_.BitDepth = 24;
        record_.Compress = 0;
    }
    // The colour map of a PCX load is not deleted here, since it belongs to the host.
    ~PcxReader() { delete[] record_.Base.Data; }

    void* DeletingDestructor(unsigned flags) override { return Destroy(this, flags); }
    void Release() override { delete this; }
    const PluginDescriptor* GetDescriptor() override { return DescriptorAt(kPcxIndex); }
    int GetOptionCount() override { return 2; }
    const char* GetOptionText(int index) override {
        if (index == 0) return kPcxDepthOption;
        if (index == 1) return kRunLengthOption;
        return "";
    }
    int GetCapabilities() override { return kCapabilitiesLoadOnly; }

    int SavesAlpha(BitmapProperties* properties) override {
        return HasOwnOptions<PcxProperties>(*properties) &&
               reinterpret_cast<const PcxProperties*>(properties)->BitDepth == 32;
    }
    void GetDefaultProperties(BitmapProperties** properties) override { *properties = &record_.Base; }
    void SetDefaultProperties(BitmapProperties* properties) override {
        CopyDefaults(record_.Base, sizeof(PcxProperties), *properties);
    }

    int LoadFile(const char* name, BitmapProperties** out) override {
        return LoadFileInto(DecodePcx, record_.Base, name, out);
    }
    int LoadMemory(const void* block, int size, BitmapProperties** out) override {
        return LoadMemoryInto(DecodePcx, record_.Base, block, size, out);
    }
    int LoadFileAsync(const char*, void*) override { return 0; }

    // PCX is read-only.
    int SaveToFile(const char*, BitmapProperties*) override { return 0; }
    int SaveToMemory(void** block, BitmapProperties* properties) override {
        // Follows the other readers: the host's pointer is cleared only when both arguments are
        // given.
        if (block != nullptr && properties != nullptr) *block = nullptr;
        return 0;
    }
    void FreeMemory(void* block) override { delete[] static_cast<uint8_t*>(block); }
    int AuxQuery(int, void*) override { return kAuxQueryAnswer; }

private:
    PcxProperties record_;
};

}  // namespace

// The indices are those of the descriptor table, so descriptor i describes reader i; the closing
// zero entry, index 3, has no reader. Null can also mean that memory ran out, because the nothrow
// form keeps an allocation failure from leaving this C entry point as an exception.
extern "C" PJ_API BitmapReader* PJGetReader(int index) {
    switch (index) {
        case kBmpIndex: return new (std::nothrow) BmpReader();
        case kTgaIndex: return new (std::nothrow) TgaReader();
        case kPcxIndex: return new (std::nothrow) PcxReader();
        default: return nullptr;
    }
}
