/*
 * Encodes an image through one of the plug-in's readers and holds the encoded block until it is
 * released. DefaultOptions reads the option values out of the reader's default record; SaveImage
 * writes the caller's values back into a copy of such a record, adds the pixels and has the reader
 * encode it. The result leaves in a SavedBlock, which returns the memory to the reader that made
 * it, so that reader must outlive the block.
 */
#include "tool/files/SaveImage.h"

#include <cstring>

#include "tool/files/OutputFile.h"
#include "tool/files/PngFile.h"
#include "tool/stored/PluginStatusText.h"
#include "tool/host/ReaderSet.h"

namespace {

// A record's Size as the host reads it: the base record plus a few option
// fields.
bool PlausibleRecordSize(uint32_t size) { return size >= sizeof(BitmapProperties) && size <= 4096; }

}  // namespace

// Clearing the source leaves a single owner; otherwise both destructors would free the same block.
SavedBlock::SavedBlock(SavedBlock&& other) noexcept
    : reader_(other.reader_), block_(other.block_), length_(other.length_) {
    other.block_ = nullptr;
    other.length_ = 0;
}

// The block held so far goes back to its own reader before reader_ is replaced. The self-check
// keeps an object assigned to itself from freeing the block it still holds.
SavedBlock& SavedBlock::operator=(SavedBlock&& other) noexcept {
    if (this != &other) {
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
        // A field that would end past the record's Size is not read, and its option stays 0.
        if (offset + 4 <= own->Size) std::memcpy(&values[i], bytes + offset, 4);
    }
    return values;
}

bool SaveImage(const FormatInfo& format, ReaderSet& readers, const Image& image, const OptionValues& options,
               SavedBlock& out, std::string& error, bool* keepsAlpha) {
    if (!format.CanSave()) {
        error = format.name + " is read-only: this library loads " + format.name + " files but cannot save them";
        return false;
    }
    BitmapReader* reader = readers.Get(format.index);
    BitmapProperties* own = nullptr;
    if (reader != nullptr) reader->GetDefaultProperties(&own);
    if (own == nullptr || !PlausibleRecordSize(own->Size)) {
        error = "the plug-in gave no usable " + format.name + " reader";
        return false;
    }
    // The reader's own record shape, so that it reads our option fields.
    const size_t size = own->Size;
    // Rounded up to whole 32-bit words, which also aligns the record's 32-bit fields: 42 bytes
    // take (42 + 3) / 4 = 11 words.
    std::vector<uint32_t> storage((size + 3) / 4);
    std::memcpy(storage.data(), own, size);
    BitmapProperties* record = reinterpret_cast<BitmapProperties*>(storage.data());
    record->Format = image.format;
    record->Data = const_cast<uint8_t*>(image.data);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(storage.data());
    for (size_t i = 0; i < options.size(); ++i) {
        const size_t offset = sizeof(BitmapProperties) + 4 * i;
        if (offset + 4 <= size) std::memcpy(bytes + offset, &options[i], 4);
    }
    // Asked once format and options are in the record, so the answer fits what is saved next.
    if (keepsAlpha != nullptr) *keepsAlpha = reader->SavesAlpha(record) != 0;
    void* block = nullptr;
    const int result = reader->SaveToMemory(&block, record);
    if (result <= kEncodeFileError || block == nullptr) {
        // No SavedBlock owns the block yet, so a failed save that still returned one frees it
        // here.
        if (block != nullptr) reader->FreeMemory(block);
        error = EncodeResultText(result, format.name);
        return false;
    }
    out = SavedBlock(reader, block, result);
    return true;
}
