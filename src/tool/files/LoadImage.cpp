#include "tool/files/LoadImage.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "tool/stored/HeaderCauseText.h"
#include "tool/files/InputFile.h"
#include "tool/files/PngFile.h"
#include "tool/stored/PngHeader.h"
#include "tool/stored/PluginStatusText.h"
#include "tool/host/ReaderSet.h"
#include "tool/host/FileNames.h"

namespace {

// The record's pixel buffer and colour map become the image's: the
// record keeps neither, so no later load or destroyed reader frees them.
void TakeOver(BitmapReader* reader, BitmapProperties* record, const FormatInfo& format, Image& out) {
    out = Image();
    out.formatName = format.name;
    out.format = record->Format;
    out.loadedPixels = ReaderBuffer(record->Data, ReaderFree{reader});
    record->Data = nullptr;
    out.data = out.loadedPixels.get();
    QmImageDescEx& loaded = record->Format;
    if (loaded.ColorMap == nullptr) return;
    out.loadedColorMap = ReaderBuffer(loaded.ColorMap, ReaderFree{reader});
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
    if (path == nullptr && size > static_cast<size_t>(INT_MAX)) {
        error = "larger than a reader takes from memory";
        return false;
    }
    BitmapProperties* record = nullptr;
    status =
        path != nullptr ? reader->LoadFile(path, &record) : reader->LoadMemory(bytes, static_cast<int>(size), &record);
    if (status != kDecodeOk || record == nullptr) return false;
    TakeOver(reader, record, format, out);
    return true;
}

// From the file's bytes, read once for the reader and the header readers
// after it; by name only when a reader cannot take them from memory.
bool LoadThrough(const FormatInfo& format, ReaderSet& readers, InputFile& input, Image& out, int& status,
                 std::string& error) {
    std::string unread;
    if (input.size <= static_cast<size_t>(INT_MAX)) ReadWholeInput(input, unread);
    return LoadWithReader(format, readers, input.whole ? nullptr : input.path.c_str(), input.bytes.data(),
                          input.bytes.size(), out, status, error);
}

bool LoadPng(InputFile& input, bool toSrgb, Image& out, std::string& error) {
    PngPixels png;
    if (!ReadWholeInput(input, error) || !ReadPng(input.bytes.data(), input.bytes.size(), toSrgb, png, error))
        return false;
    const int pitch = png.width * (png.alpha ? 4 : 3);
    out = ImageFromBgr(png.width, png.height, png.alpha, std::move(png.bytes), pitch, "PNG");
    if (!png.warning.empty()) out.loadWarning = "libpng: " + png.warning;
    return true;
}

// Most writers leave the fourth byte of uncompressed 32-bit BMP pixels 0,
// and older TGA writers too; browsers and peers then show the image opaque,
// and so does the tool. A TGA extension area that declares no alpha, or
// alpha to ignore (types 0 to 2), is read as opaque whatever the bytes; one
// that declares alpha keeps it.
void ReadZeroAlphaAsOpaque(const StoredImage& stored, Image& image) {
    const QmImageDescEx& f = image.format;
    if (!stored.fourthByteAlpha || f.BitsPerPixel != 32 || f.AlphaMask != kTopByte || image.data == nullptr) return;
    if (stored.alphaType >= 3) return;
    const bool declaredNone = stored.alphaType >= 0;
    for (int y = 0; y < f.Height && !declaredNone; ++y) {
        const uint8_t* row = image.data + static_cast<size_t>(y) * static_cast<size_t>(f.BytesPerLine);
        for (int x = 0; x < f.Width; ++x) {
            if (row[4 * static_cast<size_t>(x) + 3] != 0) return;
        }
    }
    image.ignoredAlphaMask = f.AlphaMask;
    image.format.AlphaMask = 0;
}

// The plug-in's header readers take every byte of the file.
StoredImage ReadStored(const std::string& format, InputFile& input) {
    std::string ignored;
    if (format != "PNG") ReadWholeInput(input, ignored);
    return ReadStoredImage(format, input.View());
}

// The pixels `format`'s header claims when that format's header reader
// accepts it, else 0: what a decode would allocate for, known before it.
uint64_t ClaimedPixels(const std::string& format, InputFile& input) {
    std::string unread;
    if (input.size <= static_cast<size_t>(INT_MAX)) ReadWholeInput(input, unread);
    const FileBytes bytes = input.View();
    if (format == "PNG") {
        const StoredImage png = StoredPng(bytes);
        return static_cast<uint64_t>(png.width) * static_cast<uint64_t>(png.height);
    }
    // The header readers check lengths against the whole file.
    if (bytes.headSize != bytes.size) return 0;
    if (format == "BMP") {
        BmpHeader h;
        return ReadBmpHeader(bytes.head, bytes.headSize, h).Ok() ? uint64_t{h.outWidth} * h.outHeight : 0;
    }
    if (format == "TGA") {
        TgaHeader h;
        return ReadTgaHeader(bytes.head, bytes.headSize, h).Ok() ? uint64_t{h.width} * h.height : 0;
    }
    if (format == "PCX") {
        PcxHeader h;
        const PcxLayout& l = h.layout;
        if (!ReadPcxHeader(bytes.head, bytes.headSize, h).Ok() || l.width < 0 || l.height < 0) return 0;
        return static_cast<uint64_t>(l.width) * static_cast<uint64_t>(l.height);
    }
    return 0;
}

}  // namespace

bool LoadMemoryWith(const FormatInfo& format, ReaderSet& readers, const uint8_t* bytes, size_t size, Image& out,
                    std::string& error) {
    int status = 0;
    if (LoadWithReader(format, readers, nullptr, bytes, size, out, status, error)) return true;
    if (status >= 0) error = DecodeStatusText(status, format.name);
    return false;
}

bool LoadImage(const Catalogue& catalogue, ReaderSet& readers, const std::string& path, Image& out, StoredImage& stored,
               std::string& error, bool pngToSrgb) {
    std::string cause;
    return LoadImageWithin(catalogue, readers, path, 0, pngToSrgb, out, stored, error, cause);
}

bool LoadImageWithin(const Catalogue& catalogue, ReaderSet& readers, const std::string& path, uint64_t maxPixels,
                     bool pngToSrgb, Image& out, StoredImage& stored, std::string& error, std::string& cause,
                     bool storedAlpha) {
    stored = StoredImage();
    InputFile input;
    cause = "unreadable";
    if (!ReadInputFile(path, input, error)) return false;

    std::vector<std::string> order;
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
        // Asked afresh: a load may have read the whole file in place of its head.
        if (!CouldBe(name, input.View())) continue;
        const uint64_t claimed = maxPixels == 0 ? 0 : ClaimedPixels(name, input);
        if (claimed > maxPixels) {
            stored = ReadStored(name, input);
            error = name + " of " + std::to_string(stored.width) + " × " + std::to_string(stored.height) + " is " +
                    std::to_string(claimed) + " pixels, more than --max-pixels allows (" + std::to_string(maxPixels) +
                    "; 0 leaves only the plug-in's own limit)";
            cause = "too-many-pixels";
            return false;
        }
        Refusal refusal{name, -1, ""};
        const FormatInfo* format = catalogue.Find(name);
        const bool loaded = format != nullptr ? LoadThrough(*format, readers, input, out, refusal.status, refusal.error)
                                              : LoadPng(input, pngToSrgb, out, refusal.error);
        if (loaded) {
            stored = ReadStored(name, input);
            if (!storedAlpha) ReadZeroAlphaAsOpaque(stored, out);
            // Loads, but no command has anything to show or convert.
            stored.noPixels = out.format.Width == 0 || out.format.Height == 0;
            if (stored.noPixels) {
                error = NoPixelsText(out.format.Width, out.format.Height);
                cause = kEmptyImageName;
                return false;
            }
            cause.clear();
            return true;
        }
        refusals.push_back(refusal);
    }

    // What the file is: its signature says, else its extension when
    // nothing rules that out.
    std::string content = SignatureFormat(input.View());
    if (content.empty() && (extension == "png" || catalogue.Find(extension) != nullptr)) content = order.front();
    for (const Refusal& refusal : refusals) {
        if (refusal.format != content) continue;
        stored = ReadStored(content, input);
        error = refusal.status >= 0 ? RefusalText(stored, refusal.status) : refusal.error;
        cause = stored.refusal.Ok() ? "not-decoded" : CauseName(stored.refusal.cause);
        return false;
    }
    std::string tried;
    for (size_t i = 0; i < order.size(); ++i)
        tried += (i == 0 ? "" : i + 1 == order.size() ? " and " : ", ") + order[i];
    error = "not a file of any format this library reads (tried " + tried + ")";
    cause = "unknown-format";
    return false;
}
