// The readers and PJGetReader: one reader class over a table of the three
// formats. Each reader holds one properties record; loads decode into it,
// saves encode a working copy of the host's.
#include <cstring>
#include <new>

#include "codecs/bmp/BmpCodec.h"
#include "codecs/common/OutputBlock.h"
#include "codecs/pcx/PcxCodec.h"
#include "plugin/DecodeStatus.h"
#include "plugin/DescriptorTable.h"
#include "plugin/Extension.h"
#include "plugin/ImageReader.h"
#include "plugin/SourceBytes.h"
#include "codecs/tga/TgaCodec.h"

namespace {

constexpr int kCapabilitiesLoadSave = 15;
constexpr int kCapabilitiesLoadOnly = 5;
constexpr int kAuxQueryAnswer = 7;

constexpr const char* kBmpDepthOption = "Enum:Bit Depth:8 bit=8,8 bit RLE8 compression=9,16 bit=16,24 bit=24,32 bit=32";
constexpr const char* kTgaDepthOption = "Enum:Bit Depth:16 bit=16,24 bit=24,32 bit=32,Greyscale=64";
constexpr const char* kPcxDepthOption = "Enum:Bit Depth:1bit=1,4bit=4,8bit=8,24 bit=24";
constexpr const char* kRunLengthOption = "Boolean:Run Length Encoding";

using DecodeFn = DecodeResult (*)(const uint8_t*, size_t, BitmapProperties&);
template <class Properties>
using EncodeFn = size_t (*)(Properties&, OutputBlock&);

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
    const size_t bytes = given.Size == ownSize ? ownSize : sizeof(BitmapProperties);
    std::memmove(&own, &given, bytes);  // the host may hand back the reader's own record
}

// The null-argument and empty-source rules of both loads, in one place: the
// decoders see only bytes.
int LoadFileInto(DecodeFn decode, BitmapProperties& record, const char* name, BitmapProperties** out) {
    if (name == nullptr || out == nullptr) return kDecodeNullArgument;
    SourceBytes file;
    int status = file.Load(name);
    if (status == kDecodeOk) status = DecodeStatus(decode(file.Data(), file.Size(), record));
    *out = &record;
    return status;
}

int LoadMemoryInto(DecodeFn decode, BitmapProperties& record, const void* block, int size, BitmapProperties** out) {
    if (block == nullptr || out == nullptr) return kDecodeNullArgument;
    // A negative size counts as an empty block, which each decoder's own
    // short-data test answers.
    const int status = size == 0 ? kDecodeUnreadable
                                 : DecodeStatus(decode(static_cast<const uint8_t*>(block),
                                                       size > 0 ? static_cast<size_t>(size) : 0, record));
    *out = &record;
    return status;
}

// A save works on a copy that always carries the format's option fields:
// the host's own when its record has them, the defaults otherwise.
template <class Properties>
bool HasOwnOptions(const BitmapProperties& host) {
    return host.Size == sizeof(Properties);
}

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

// Slot 0, laid out as Microsoft's compiler lays out a virtual destructor:
// the memory goes only when bit 0 asks for it, as `delete` does.
template <class Reader>
void* Destroy(Reader* reader, unsigned flags) {
    reader->~Reader();
    if (flags & 1u) ::operator delete(reader);
    return reader;
}

// What sets one format's reader apart from the others.
template <class Properties>
struct Format {
    int index;  // in the descriptor table
    const uint32_t (&guid)[2];
    const char* extension;
    const char* const* options;
    int optionCount;
    int capabilities;
    // The reader's first record, and the options a save assumes for a
    // record that does not carry them.
    Properties defaults;
    DecodeFn decode;
    EncodeFn<Properties> encode;  // null: read-only
    // A file save of a full record writes at the image's own depth, not the
    // chosen option; a memory save keeps the option.
    bool fileSaveAtImageDepth;
};

const char* const kBmpOptions[] = {kBmpDepthOption};
const char* const kTgaOptions[] = {kTgaDepthOption, kRunLengthOption};
const char* const kPcxOptions[] = {kPcxDepthOption, kRunLengthOption};

const Format<BmpProperties> kBmp{
    kBmpIndex, kBmpGuid,  "bmp", kBmpOptions, 1, kCapabilitiesLoadSave, BmpProperties{{}, 24},
    DecodeBmp, EncodeBmp, false};
const Format<TgaProperties> kTga{
    kTgaIndex, kTgaGuid,  "tga", kTgaOptions, 2, kCapabilitiesLoadSave, TgaProperties{{}, 32, 0},
    DecodeTga, EncodeTga, true};
const Format<PcxProperties> kPcx{
    kPcxIndex, kPcxGuid, "pcx", kPcxOptions, 2, kCapabilitiesLoadOnly, PcxProperties{{}, 24, 0},
    DecodePcx, nullptr,  false};

template <class Properties>
class FormatReader final : public BitmapReader {
public:
    explicit FormatReader(const Format<Properties>& format) : format_(format), record_(format.defaults) {
        InitRecord(record_.Base, sizeof(Properties), format.guid, format.extension);
    }
    ~FormatReader() { delete[] record_.Base.Data; }

    void* DeletingDestructor(unsigned flags) override { return Destroy(this, flags); }
    void Release() override { delete this; }
    const PluginDescriptor* GetDescriptor() override { return DescriptorAt(format_.index); }
    int GetOptionCount() override { return format_.optionCount; }
    const char* GetOptionText(int index) override {
        return index >= 0 && index < format_.optionCount ? format_.options[index] : "";
    }
    int GetCapabilities() override { return format_.capabilities; }

    // A record without the format's options is saved at the default depth.
    int SavesAlpha(BitmapProperties* properties) override {
        const Properties& options = HasOwnOptions<Properties>(*properties)
                                        ? *reinterpret_cast<const Properties*>(properties)
                                        : format_.defaults;
        return options.BitDepth == 32;
    }
    void GetDefaultProperties(BitmapProperties** properties) override { *properties = &record_.Base; }
    void SetDefaultProperties(BitmapProperties* properties) override {
        CopyDefaults(record_.Base, sizeof(Properties), *properties);
    }

    int LoadFile(const char* name, BitmapProperties** out) override {
        return LoadFileInto(format_.decode, record_.Base, name, out);
    }
    int LoadMemory(const void* block, int size, BitmapProperties** out) override {
        return LoadMemoryInto(format_.decode, record_.Base, block, size, out);
    }
    int LoadFileAsync(const char*, void*) override { return 0; }

    int SaveToFile(const char* name, BitmapProperties* properties) override {
        if (name == nullptr || properties == nullptr || format_.encode == nullptr) return kEncodeNothing;
        Properties copy = WorkingCopy(*properties, format_.defaults);
        if (format_.fileSaveAtImageDepth && HasOwnOptions<Properties>(*properties))
            copy.BitDepth = copy.Base.Format.BitsPerPixel;
        OutputBlock block;
        const size_t length = format_.encode(copy, block);
        if (length == 0) return kEncodeNothing;
        return WriteWholeFile(name, block.Data(), length);
    }
    int SaveToMemory(void** block, BitmapProperties* properties) override {
        if (block == nullptr || properties == nullptr) return kEncodeNothing;
        *block = nullptr;
        if (format_.encode == nullptr) return kEncodeNothing;
        Properties copy = WorkingCopy(*properties, format_.defaults);
        OutputBlock encoded;
        const size_t length = format_.encode(copy, encoded);
        if (length == 0) return kEncodeNothing;
        *block = encoded.Release();
        return static_cast<int>(length);
    }
    void FreeMemory(void* block) override { delete[] static_cast<uint8_t*>(block); }
    int AuxQuery(int, void*) override { return kAuxQueryAnswer; }

private:
    const Format<Properties>& format_;
    Properties record_;
};

}  // namespace

extern "C" PJ_API BitmapReader* PJGetReader(int index) {
    switch (index) {
        case kBmpIndex: return new (std::nothrow) FormatReader<BmpProperties>(kBmp);
        case kTgaIndex: return new (std::nothrow) FormatReader<TgaProperties>(kTga);
        case kPcxIndex: return new (std::nothrow) FormatReader<PcxProperties>(kPcx);
        default: return nullptr;
    }
}
