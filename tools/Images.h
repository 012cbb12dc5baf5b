#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/FileHeader.h"
#include "tools/OptionText.h"
#include "tools/Plugin.h"

// What the plug-in offers, read once from its descriptors and readers.
struct FormatInfo {
    int index = 0;          // descriptor and reader index
    std::string extension;  // lower case: "bmp"
    std::string name;       // upper case: "BMP"
    std::string description;
    int capabilities = 0;
    uint32_t recordSize = 0;  // Size of the reader's own record
    std::vector<std::string> optionTexts;
    std::vector<OptionText> options;  // parsed; same order as the texts
    std::vector<bool> optionParsed;

    bool CanSave() const;
    // Index of the first option of that kind, or -1.
    int FindOption(OptionText::Kind kind) const;
};

constexpr int kCapabilitySave = 2;  // set in 15 (load and save), clear in 5 (load only)

class Catalogue {
public:
    bool Read(const Plugin& plugin, std::string& error);
    const std::vector<FormatInfo>& Formats() const { return formats_; }
    // By extension or name, any case, with or without a point; null if none.
    const FormatInfo* Find(const std::string& extensionOrName) const;
    std::string Names() const;  // "BMP, TGA, PCX"

private:
    std::vector<FormatInfo> formats_;
};

// One reader per format, created on first use, for one thread.
class ReaderSet {
public:
    explicit ReaderSet(const Plugin& plugin) : plugin_(plugin) {}
    ReaderSet(const ReaderSet&) = delete;
    ReaderSet& operator=(const ReaderSet&) = delete;
    ~ReaderSet();
    BitmapReader* Get(int index);

private:
    const Plugin& plugin_;
    std::vector<BitmapReader*> readers_;
};

// A buffer a reader handed over, given back through that reader's
// FreeMemory: the plug-in may not share the tool's heap. The reader must
// outlive it.
struct ReaderFree {
    BitmapReader* reader = nullptr;
    void operator()(uint8_t* bytes) const;
};
using ReaderBuffer = std::unique_ptr<uint8_t, ReaderFree>;

// An image the tool holds. A load takes the reader's pixel buffer and
// colour map over (a reader frees only the buffer it still holds, and a
// later load would not free the earlier one); other images keep pixels of
// their own.
struct Image {
    std::string formatName;  // "BMP", "PNG", "picture"
    QmImageDescEx format{};  // Image unused; pixels are in `data`
    const uint8_t* data = nullptr;
    ReaderBuffer loadedPixels;
    ReaderBuffer loadedColorMap;
    std::vector<uint8_t> ownPixels;
    // The alpha mask the reader gave, when the tool reads the image as
    // opaque instead (a 32-bit BMP whose fourth bytes are all 0).
    uint32_t ignoredAlphaMask = 0;

    size_t PixelBytes() const { return static_cast<size_t>(format.BytesPerLine) * format.Height; }
};

// Width × height pixels of red, green, blue, alpha bytes.
struct Rgba {
    int width = 0;
    int height = 0;
    bool alpha = false;  // whether the source carried alpha
    std::vector<uint8_t> bytes;
};

std::string Lower(const std::string& text);
std::string ExtensionOf(const std::string& path);  // lower case, no point

// Loads `path` ("-" for standard input). The reader the extension names
// is tried first, then the others, then PNG (by its signature); a reader
// whose format's signature the bytes lack is passed over. `stored` gets
// what the file's header says, whenever the bytes show a format, loaded or
// not. On failure `error` says why: the cause the header shows for the
// format the file is, or the formats tried.
bool LoadImage(const Catalogue& catalogue, ReaderSet& readers, const std::string& path, Image& out, StoredImage& stored,
               std::string& error);
// Through one named reader only, from memory.
bool LoadMemoryWith(const FormatInfo& format, ReaderSet& readers, const uint8_t* bytes, size_t size, Image& out,
                    std::string& error);

// An image of the tool's own: 24-bit BGR or 32-bit BGRA rows.
Image ImageFromBgr(int width, int height, bool alpha, std::vector<uint8_t> bytes, int bytesPerLine,
                   const std::string& name);
// Rows padded to a multiple of `rowAlign` bytes.
Image ImageFromRgba(const Rgba& rgba, const std::string& name, int rowAlign = 1);

// Through QmDoBlit, whatever the image's layout.
Rgba ToRgba(const Image& image);
// True when the layout has no alpha or every pixel's alpha is full.
bool Opaque(const Image& image);

// A block from a reader's SaveToMemory, given back when this goes.
class SavedBlock {
public:
    SavedBlock() = default;
    SavedBlock(BitmapReader* reader, void* block, int length) : reader_(reader), block_(block), length_(length) {}
    SavedBlock(SavedBlock&& other) noexcept;
    SavedBlock& operator=(SavedBlock&& other) noexcept;
    SavedBlock(const SavedBlock&) = delete;
    SavedBlock& operator=(const SavedBlock&) = delete;
    ~SavedBlock();
    const uint8_t* Bytes() const { return static_cast<const uint8_t*>(block_); }
    size_t Length() const { return static_cast<size_t>(length_); }

private:
    BitmapReader* reader_ = nullptr;
    void* block_ = nullptr;
    int length_ = 0;
};

// Option values for one format, one per option, starting from the reader's
// defaults.
using OptionValues = std::vector<int>;
OptionValues DefaultOptions(const FormatInfo& format, ReaderSet& readers);

// Saves to memory with exactly the given options. On failure `error` says why.
// `keepsAlpha`, when given, receives the reader's SavesAlpha answer for the
// record it saved.
bool SaveImage(const FormatInfo& format, ReaderSet& readers, const Image& image, const OptionValues& options,
               SavedBlock& out, std::string& error, bool* keepsAlpha = nullptr);

// Through WriteOutputFile: refuses an existing file unless `overwrite`.
bool WritePngFile(const std::string& path, const Rgba& rgba, bool overwrite, std::string& error);

// Empty when QmDoBlit reads this layout; else the layout in words ("3 bits
// per pixel"). QmDoBlit zero-fills what it cannot read, so an image that
// fails here must not be converted or saved.
std::string UnreadableLayout(const QmImageDescEx& format, const uint8_t* data);
