#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tool/host/Catalogue.h"
#include "tool/host/Image.h"
#include "tool/host/ReaderSet.h"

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
