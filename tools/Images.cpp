/*
 * Moves pictures between files, the plug-in's readers and the tool's own Image and Rgba types.
 * Catalogue::Read lists the formats and ReaderSet keeps one reader per format; LoadImage tries
 * them in order of likelihood, with the tool's own PNG reader as a fallback, and explains a
 * failure by the file's real format. SaveImage hands a copy of the reader's default record, with
 * pixels and options filled in, back to that reader. Memory a reader allocates is freed by the
 * same reader, so a ReaderSet has to outlive the images and saved blocks made through it.
 */
#include "tools/Images.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <filesystem>

#include "host/QmDoBlit.h"
#include "tools/InputFile.h"
#include "tools/OutputFile.h"
#include "tools/PngFile.h"
#include "tools/StatusText.h"

namespace {

// Layouts the tool builds itself. A pixel's value is its bytes read
// little-endian: BGRA in memory means red 0xFF0000 ... alpha 0xFF000000.
constexpr uint32_t kBgrRed = 0x00FF0000u, kBgrGreen = 0x0000FF00u, kBgrBlue = 0x000000FFu;
// The layout of Rgba::bytes, red first in memory; ToRgba asks the blit for it.
constexpr uint32_t kRgbaRed = 0x000000FFu, kRgbaGreen = 0x0000FF00u, kRgbaBlue = 0x00FF0000u;
// The fourth byte in memory holds alpha in both layouts, so one mask serves them.
constexpr uint32_t kTopByte = 0xFF000000u;

std::string Upper(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// A record's Size as the host reads it: the base record plus a few option
// fields.
bool PlausibleRecordSize(uint32_t size) { return size >= sizeof(BitmapProperties) && size <= 4096; }

// The record's pixel buffer and colour map become the image's: the
// record keeps neither, so no later load or destroyed reader frees them.
void TakeOver(BitmapReader* reader, BitmapProperties* record, const FormatInfo& format, Image& out) {
    // Drops what `out` held before, so nothing of an earlier picture survives.
    out = Image();
    out.formatName = format.name;
    // Copied while the record still has its colour map pointer; the copy goes on pointing at the
    // map that loadedColorMap takes over below.
    out.format = record->Format;
    out.loadedPixels = ReaderBuffer(record->Data, ReaderFree{reader});
    record->Data = nullptr;
    out.data = out.loadedPixels.get();
    QmImageDescEx& loaded = record->Format;
    if (loaded.ColorMap == nullptr) return;
    out.loadedColorMap = ReaderBuffer(loaded.ColorMap, ReaderFree{reader});
    // A map without usable entries is hidden from users of the format, yet still owned and freed.
    if (loaded.ColorMapEntries <= 0 || loaded.BytesPerColorEntry <= 0) out.format.ColorMap = nullptr;
    loaded.ColorMap = nullptr;
}

// By name when `path` is given, else from the bytes; `status` is the
// reader's, or -1 when no reader was called.
bool LoadWithReader(const FormatInfo& format, ReaderSet& readers, const char* path, const uint8_t* bytes, size_t size,
                    Image& out, int& status, std::string& error) {
    status = -1;
    BitmapReader* reader = readers.Get(format.index);
    if (reader == nullptr) {
        error = "the plug-in gave no " + format.name + " reader";
        return false;
    }
    // LoadMemory takes its length as an int, which a larger size would not fit.
    if (path == nullptr && size > static_cast<size_t>(INT_MAX)) {
        error = "larger than a reader takes from memory";
        return false;
    }
    BitmapProperties* record = nullptr;
    status =
        path != nullptr ? reader->LoadFile(path, &record) : reader->LoadMemory(bytes, static_cast<int>(size), &record);
    // `error` stays empty here: the callers turn the status into text, each in its own way.
    if (status != kDecodeOk || record == nullptr) return false;
    TakeOver(reader, record, format, out);
    return true;
}

// A regular file by name, what cannot be read twice from its bytes.
bool LoadThrough(const FormatInfo& format, ReaderSet& readers, const InputFile& input, Image& out, int& status,
                 std::string& error) {
    // A null path is what makes LoadWithReader use the bytes.
    return LoadWithReader(format, readers, input.whole ? nullptr : input.path.c_str(), input.bytes.data(),
                          input.bytes.size(), out, status, error);
}

bool LoadPng(InputFile& input, Image& out, std::string& error) {
    PngPixels png;
    // The input may so far hold just the ends of the file, while the PNG reader needs all of it.
    if (!ReadWholeInput(input, error) || !ReadPng(input.bytes.data(), input.bytes.size(), png, error)) return false;
    // Rows are packed without padding: 10 RGB pixels take 30 bytes.
    const int pitch = png.width * (png.alpha ? 4 : 3);
    out = ImageFromBgr(png.width, png.height, png.alpha, std::move(png.bytes), pitch, "PNG");
    return true;
}

// Most writers leave the fourth byte of uncompressed 32-bit BMP pixels 0;
// browsers and peers then show the image opaque, and so does the tool.
void ReadZeroAlphaAsOpaque(const StoredImage& stored, Image& image) {
    const QmImageDescEx& f = image.format;
    if (!stored.fourthByteAlpha || f.BitsPerPixel != 32 || f.AlphaMask != kTopByte || image.data == nullptr) return;
    for (int y = 0; y < f.Height; ++y) {
        const uint8_t* row = image.data + static_cast<size_t>(y) * static_cast<size_t>(f.BytesPerLine);
        for (int x = 0; x < f.Width; ++x) {
            // A single non-zero byte shows that the alpha is real, and the image is left as it
            // was.
            if (row[4 * static_cast<size_t>(x) + 3] != 0) return;
        }
    }
    // The mask moves here instead of being lost. The pixels stay untouched; clearing the format's
    // mask is what makes the image opaque to ToRgba and Opaque.
    image.ignoredAlphaMask = f.AlphaMask;
    image.format.AlphaMask = 0;
}

// `bytes` may be at most 4. Built byte by byte, so the value matches the masks whatever the
// machine's byte order or the pointer's alignment.
uint32_t PixelValue(const uint8_t* p, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= uint32_t{p[i]} << (8 * i);
    return value;
}

}  // namespace

bool FormatInfo::CanSave() const { return (capabilities & kCapabilitySave) != 0; }

// Returns the first option of that kind, or -1. Options whose text could not be parsed keep their
// place but are passed over, so the result is also the option's number in the plug-in and in
// OptionValues.
int FormatInfo::FindOption(OptionText::Kind kind) const {
    for (size_t i = 0; i < options.size(); ++i) {
        if (optionParsed[i] && options[i].kind == kind) return static_cast<int>(i);
    }
    return -1;
}

bool Catalogue::Read(const Plugin& plugin, std::string& error) {
    // Starts afresh, so pointers from an earlier Find do not survive a second Read.
    formats_.clear();
    const int count = plugin.DescriptorCount();
    for (int i = 0; i < count; ++i) {
        const PluginDescriptor* descriptor = plugin.Descriptor(i);
        if (descriptor == nullptr || (descriptor->ReaderGuid[0] == 0 && descriptor->ReaderGuid[1] == 0)) continue;
        // This reader serves the questions below and is released at the end of the round; loading
        // and saving use those of a ReaderSet.
        BitmapReader* reader = plugin.NewReader(i);
        if (reader == nullptr) continue;
        FormatInfo info;
        // The plug-in's number, not the position in formats_: skipped descriptors make the two
        // differ.
        info.index = i;
        info.extension = Lower(descriptor->Extension);
        info.name = Upper(descriptor->Extension);
        info.description = descriptor->Description.Text();
        info.capabilities = reader->GetCapabilities();
        BitmapProperties* own = nullptr;
        reader->GetDefaultProperties(&own);
        // The record belongs to the reader, so its size is taken before Release.
        info.recordSize = own != nullptr ? own->Size : 0;
        const int options = reader->GetOptionCount();
        for (int o = 0; o < options; ++o) {
            const char* text = reader->GetOptionText(o);
            // A missing text becomes an empty one, so that later options keep their numbers.
            info.optionTexts.push_back(text != nullptr ? text : "");
            OptionText parsed;
            // Pushed even when parsing fails: optionTexts, optionParsed and options must stay
            // equally long, as FindOption walks them by one index.
            info.optionParsed.push_back(ParseOptionText(info.optionTexts.back(), parsed));
            info.options.push_back(parsed);
        }
        reader->Release();
        formats_.push_back(std::move(info));
    }
    if (formats_.empty()) {
        error = "the plug-in offers no reader";
        return false;
    }
    return true;
}

// "bmp", "BMP" and ".bmp" all find the same format, since a name is the extension in capitals. The
// pointer leads into formats_ and is good until the next Read.
const FormatInfo* Catalogue::Find(const std::string& extensionOrName) const {
    std::string wanted = Lower(extensionOrName);
    if (!wanted.empty() && wanted[0] == '.') wanted.erase(0, 1);
    for (const FormatInfo& format : formats_) {
        if (format.extension == wanted) return &format;
    }
    return nullptr;
}

std::string Catalogue::Names() const {
    std::string out;
    for (const FormatInfo& format : formats_) out += (out.empty() ? "" : ", ") + format.name;
    return out;
}

ReaderSet::~ReaderSet() {
    for (BitmapReader* reader : readers_) {
        if (reader != nullptr) reader->Release();
    }
}

// Creates the reader on first use and keeps it. The set owns it, so callers must not release it. A
// reader that could not be made stays null and is asked for again next time.
BitmapReader* ReaderSet::Get(int index) {
    if (index < 0) return nullptr;
    if (static_cast<size_t>(index) >= readers_.size()) readers_.resize(static_cast<size_t>(index) + 1, nullptr);
    if (readers_[index] == nullptr) readers_[index] = plugin_.NewReader(index);
    return readers_[index];
}

std::string Lower(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The part after the last dot, without the dot: "a/B.TGA" gives "tga". The empty case is split off
// because substr(1) throws on an empty string.
std::string ExtensionOf(const std::string& path) {
    const std::string extension = std::filesystem::path(path).extension().string();
    return Lower(extension.empty() ? extension : extension.substr(1));
}

bool LoadMemoryWith(const FormatInfo& format, ReaderSet& readers, const uint8_t* bytes, size_t size, Image& out,
                    std::string& error) {
    int status = 0;
    if (LoadWithReader(format, readers, nullptr, bytes, size, out, status, error)) return true;
    // A negative status means no reader was called, and LoadWithReader has already written the
    // error.
    if (status >= 0) error = DecodeStatusText(status, format.name);
    return false;
}

bool LoadImage(const Catalogue& catalogue, ReaderSet& readers, const std::string& path, Image& out, StoredImage& stored,
               std::string& error) {
    stored = StoredImage();
    InputFile input;
    if (!ReadInputFile(path, input, error)) return false;
    const FileBytes view = input.View();

    std::vector<std::string> order;
    // Skips names already listed, so the format the extension names comes first and is not tried
    // twice. "x.tga" with readers for BMP, TGA and PCX gives TGA, BMP, PCX, PNG.
    auto add = [&order](const std::string& name) {
        if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
    };
    const std::string extension = ExtensionOf(path);
    if (extension == "png") add("PNG");
    if (const FormatInfo* named = catalogue.Find(extension)) add(named->name);
    for (const FormatInfo& format : catalogue.Formats()) add(format.name);
    add("PNG");

    struct Refusal {
        std::string format;
        int status;  // -1: no reader's status, see `error`
        std::string error;
    };
    std::vector<Refusal> refusals;
    for (const std::string& name : order) {
        // Without this, a reader could be handed a file whose signature already names another
        // format.
        if (!CouldBe(name, view)) continue;
        Refusal refusal{name, -1, ""};
        const FormatInfo* format = catalogue.Find(name);
        // A name the catalogue lacks can only be PNG here; a PNG reader in the plug-in would be
        // preferred.
        const bool loaded = format != nullptr ? LoadThrough(*format, readers, input, out, refusal.status, refusal.error)
                                              : LoadPng(input, out, refusal.error);
        if (loaded) {
            // A fresh view, since LoadPng may have read the rest of the file after `view` was
            // taken.
            stored = ReadStoredImage(name, input.View());
            ReadZeroAlphaAsOpaque(stored, out);
            return true;
        }
        refusals.push_back(refusal);
    }

    // What the file is: its signature says, else its extension when
    // nothing rules that out.
    std::string content = SignatureFormat(view);
    // Either condition means the extension's format was added first, so it is the front of the
    // list.
    if (content.empty() && (extension == "png" || catalogue.Find(extension) != nullptr)) content = order.front();
    for (const Refusal& refusal : refusals) {
        // Other formats' refusals say little: a damaged BMP should be reported as such, not as a
        // bad TGA.
        if (refusal.format != content) continue;
        stored = ReadStoredImage(content, input.View());
        error = refusal.status >= 0 ? RefusalText(stored, refusal.status) : refusal.error;
        return false;
    }
    std::string tried;
    for (size_t i = 0; i < order.size(); ++i)
        tried += (i == 0 ? "" : i + 1 == order.size() ? " and " : ", ") + order[i];
    // Lists every format considered, including those a signature ruled out before their reader was
    // called.
    error = "not a file of any format this library reads (tried " + tried + ")";
    return false;
}

// `bytesPerLine` must match how `bytes` is laid out, and the rows run from the top; neither is
// checked.
Image ImageFromBgr(int width, int height, bool alpha, std::vector<uint8_t> bytes, int bytesPerLine,
                   const std::string& name) {
    Image image;
    image.formatName = name;
    image.format.Size = kQmImageDescSize;
    image.format.Width = width;
    image.format.Height = height;
    image.format.BytesPerLine = bytesPerLine;
    image.format.BitsPerPixel = alpha ? 32 : 24;
    image.format.RedMask = kBgrRed;
    image.format.GreenMask = kBgrGreen;
    image.format.BlueMask = kBgrBlue;
    image.format.AlphaMask = alpha ? kTopByte : 0;
    image.ownPixels = std::move(bytes);
    // Set after the move, because it points into the vector the image now owns.
    image.data = image.ownPixels.data();
    return image;
}

Image ImageFromRgba(const Rgba& rgba, const std::string& name, int rowAlign) {
    const int channels = rgba.alpha ? 4 : 3;
    // Rounds the row up to a multiple of rowAlign, which must be at least 1: 37 RGB pixels are 111
    // bytes, and with 4 the row becomes (111 + 3) / 4 * 4 = 112.
    const int pitch = (rgba.width * channels + rowAlign - 1) / rowAlign * rowAlign;
    // Zero-filled, so the padding bytes have a fixed value.
    std::vector<uint8_t> bgr(static_cast<size_t>(pitch) * rgba.height);
    for (int y = 0; y < rgba.height; ++y) {
        for (int x = 0; x < rgba.width; ++x) {
            const uint8_t* from = &rgba.bytes[(static_cast<size_t>(y) * rgba.width + x) * 4];
            uint8_t* to = &bgr[static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * channels];
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            if (rgba.alpha) to[3] = from[3];
        }
    }
    return ImageFromBgr(rgba.width, rgba.height, rgba.alpha, std::move(bgr), pitch, name);
}

// Converts any layout the blit can read to 4 bytes per pixel without padding. An image without
// pixels gives its stored size but empty bytes, so callers must not index by width and height
// alone.
Rgba ToRgba(const Image& image) {
    Rgba out;
    out.width = image.format.Width;
    out.height = image.format.Height;
    out.alpha = image.format.AlphaMask != 0;
    if (out.width <= 0 || out.height <= 0 || image.data == nullptr) return out;
    out.bytes.assign(static_cast<size_t>(out.width) * out.height * 4, 0);

    // A copy of the descriptor, so that setting the pixel pointer leaves the caller's image
    // unchanged.
    QmImageDescEx source = image.format;
    source.Image = const_cast<uint8_t*>(image.data);
    QmImageDescEx target{};
    target.Size = kQmImageDescSize;
    target.Width = out.width;
    target.Height = out.height;
    target.BytesPerLine = out.width * 4;
    target.BitsPerPixel = 32;
    target.RedMask = kRgbaRed;
    target.GreenMask = kRgbaGreen;
    target.BlueMask = kRgbaBlue;
    target.AlphaMask = kTopByte;
    target.Image = out.bytes.data();
    QmDoBlit(source, target);
    // With no alpha in the source the fourth byte has no meaning, so it is set to opaque whatever
    // the blit left there.
    if (!out.alpha) {
        for (size_t i = 3; i < out.bytes.size(); i += 4) out.bytes[i] = 255;
    }
    return out;
}

// An image without alpha or without pixels counts as opaque.
bool Opaque(const Image& image) {
    const QmImageDescEx& f = image.format;
    if (f.AlphaMask == 0 || image.data == nullptr || f.Width <= 0 || f.Height <= 0) return true;
    if (f.BitsPerPixel == 16 || f.BitsPerPixel == 32) {
        const int bytes = f.BitsPerPixel / 8;
        const uint32_t mask = f.AlphaMask;
        for (int y = 0; y < f.Height; ++y) {
            const uint8_t* row = image.data + static_cast<size_t>(y) * static_cast<size_t>(f.BytesPerLine);
            for (int x = 0; x < f.Width; ++x) {
                // Compares in the stored depth, without a conversion: every bit of the mask must
                // be set, so 1-bit alpha under 0x8000 is opaque when that bit is 1.
                if ((PixelValue(row + static_cast<size_t>(x) * bytes, bytes) & mask) != mask) return false;
            }
        }
        return true;
    }
    // Other depths go through the full conversion, where opaque is 255.
    const Rgba rgba = ToRgba(image);
    for (size_t i = 3; i < rgba.bytes.size(); i += 4) {
        if (rgba.bytes[i] != 255) return false;
    }
    return true;
}

// The deleter behind ReaderBuffer: it returns the memory to the reader that allocated it, which
// must still exist then.
void ReaderFree::operator()(uint8_t* bytes) const {
    if (reader != nullptr && bytes != nullptr) reader->FreeMemory(bytes);
}

SavedBlock::SavedBlock(SavedBlock&& other) noexcept
    : reader_(other.reader_), block_(other.block_), length_(other.length_) {
    // The source gives up the block, so that one destructor frees it, not two.
    other.block_ = nullptr;
    other.length_ = 0;
}

SavedBlock& SavedBlock::operator=(SavedBlock&& other) noexcept {
    if (this != &other) {
        // The old block goes back to its own reader, so this must happen before reader_ is
        // replaced.
        if (block_ != nullptr) reader_->FreeMemory(block_);
        reader_ = other.reader_;
        block_ = other.block_;
        length_ = other.length_;
        other.block_ = nullptr;
        other.length_ = 0;
    }
    return *this;
}

SavedBlock::~SavedBlock() {
    if (block_ != nullptr) reader_->FreeMemory(block_);
}

// Returns one value per option, as the reader's default record holds them. Without a reader or
// record they are all 0.
OptionValues DefaultOptions(const FormatInfo& format, ReaderSet& readers) {
    OptionValues values(format.options.size(), 0);
    BitmapReader* reader = readers.Get(format.index);
    if (reader == nullptr) return values;
    BitmapProperties* own = nullptr;
    reader->GetDefaultProperties(&own);
    if (own == nullptr) return values;
    // Option i is the i-th 32-bit field after the base record.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(own);
    for (size_t i = 0; i < values.size(); ++i) {
        const size_t offset = sizeof(BitmapProperties) + 4 * i;
        // Option 2 lies 8 bytes after the base record. Fields past the record's stated size keep
        // the value 0 instead of being read from beyond its end.
        if (offset + 4 <= own->Size) std::memcpy(&values[i], bytes + offset, 4);
    }
    return values;
}

// On success `out` owns the encoded file; on failure it is left as it was. `keepsAlpha` may be
// null.
bool SaveImage(const FormatInfo& format, ReaderSet& readers, const Image& image, const OptionValues& options,
               SavedBlock& out, std::string& error, bool* keepsAlpha) {
    if (!format.CanSave()) {
        error = format.name + " is read-only: this library loads " + format.name + " files but cannot save them";
        return false;
    }
    BitmapReader* reader = readers.Get(format.index);
    BitmapProperties* own = nullptr;
    if (reader != nullptr) reader->GetDefaultProperties(&own);
    // `own` stays null when there is no reader, so this one test covers both, and an absurd size
    // is caught before it decides how much is copied.
    if (own == nullptr || !PlausibleRecordSize(own->Size)) {
        error = "the plug-in gave no usable " + format.name + " reader";
        return false;
    }
    // The reader's own record shape, so that it reads our option fields.
    const size_t size = own->Size;
    // Rounded up to whole 32-bit words: 90 bytes take 23.
    std::vector<uint32_t> storage((size + 3) / 4);
    std::memcpy(storage.data(), own, size);
    BitmapProperties* record = reinterpret_cast<BitmapProperties*>(storage.data());
    // The record only borrows the image's pixels and colour map; the image still owns them and
    // must live until the save is done.
    record->Format = image.format;
    record->Data = const_cast<uint8_t*>(image.data);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(storage.data());
    for (size_t i = 0; i < options.size(); ++i) {
        const size_t offset = sizeof(BitmapProperties) + 4 * i;
        // An option the reader's record has no room for is dropped rather than written past the
        // end.
        if (offset + 4 <= size) std::memcpy(bytes + offset, &options[i], 4);
    }
    // Asked after the options are in place, so that the answer is about this very save.
    if (keepsAlpha != nullptr) *keepsAlpha = reader->SavesAlpha(record) != 0;
    void* block = nullptr;
    const int result = reader->SaveToMemory(&block, record);
    // A result above this bound is the length of the block. A block handed out along with a
    // failure still has to be freed.
    if (result <= kEncodeFileError || block == nullptr) {
        if (block != nullptr) reader->FreeMemory(block);
        error = EncodeResultText(result, format.name);
        return false;
    }
    out = SavedBlock(reader, block, result);
    return true;
}

bool WritePngFile(const std::string& path, const Rgba& rgba, bool overwrite, std::string& error) {
    std::vector<uint8_t> png;
    // The Rgba buffer has 4 bytes per pixel in either case; the kind decides whether alpha goes
    // into the file.
    const PngKind kind = rgba.alpha ? PngKind::Rgba : PngKind::Rgb;
    // Encoded in memory first, so a failed encode never touches the output file.
    if (!EncodePng(rgba.width, rgba.height, rgba.bytes.data(), kind, png, error)) return false;
    return WriteOutputFile(path, png.data(), png.size(), overwrite, error);
}

// Returns an empty text for a layout that can be read, otherwise a description of what is wrong
// with it. The depth is checked first, as the later tests build on it.
std::string UnreadableLayout(const QmImageDescEx& format, const uint8_t* data) {
    const int bits = format.BitsPerPixel;
    const std::string layout =
        std::to_string(bits) + " bits per pixel" + (format.ColorMap != nullptr ? " with a colour map" : "");
    const bool indexed = bits == 1 || bits == 2 || bits == 4 || bits == 8;
    if (!indexed && (bits < 9 || bits > 32)) return layout;
    if (format.Width < 1 || format.Height < 1 || data == nullptr) return layout + ", no pixels";
    // Computed in 64 bits because width times depth can exceed an int. 10 pixels at 4 bits need 5
    // bytes; a negative BytesPerLine fails the test below as well.
    const int64_t rowBytes = (static_cast<int64_t>(format.Width) * bits + 7) / 8;
    if (format.BytesPerLine < rowBytes) return layout + ", rows of " + std::to_string(format.BytesPerLine) + " bytes";
    // An indexed image without a colour map passes; a map, where present, must have 3 or 4 bytes
    // per entry and no more entries than 8 bits can address.
    if (indexed && format.ColorMap != nullptr &&
        ((format.BytesPerColorEntry != 3 && format.BytesPerColorEntry != 4) || format.ColorMapEntries < 0 ||
         format.ColorMapEntries > 256)) {
        return layout + " of " + std::to_string(format.ColorMapEntries) + " entries of " +
               std::to_string(format.BytesPerColorEntry) + " bytes";
    }
    return "";
}
