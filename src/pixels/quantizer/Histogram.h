#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pixels/PixelLayout.h"

namespace pixels::quantizer {

// The bits of a channel spread three apart, so that colours near each other
// get codes near each other.
struct ChannelSpread {
    uint32_t bits[256];
    constexpr ChannelSpread() : bits() {
        for (uint32_t v = 0; v < 256; ++v) {
            for (int bit = 0; bit < 8; ++bit) bits[v] |= (v >> bit & 1u) << (3 * bit);
        }
    }
    constexpr uint32_t operator[](uint32_t v) const { return bits[v]; }
};
inline constexpr ChannelSpread kChannelSpread;

// The three channels' bits interleaved, lowest first: red, green, blue.
inline uint32_t InterleavedCode(uint32_t rgb) {
    return kChannelSpread[RedOf(rgb)] | kChannelSpread[GreenOf(rgb)] << 1 | kChannelSpread[BlueOf(rgb)] << 2;
}

// How many pixels have each colour of an image. The colours fall into cells
// of four levels a channel; each cell seen gets a block of 64 counts, one a
// colour, numbered in the order the cells first appear. Past 65535 blocks
// (16 MiB of counts) the blocks merge each 2×2×2 colours into one count.
class Histogram {
public:
    // Keeps the first `keepOrder` distinct colours in the order they appear.
    explicit Histogram(size_t keepOrder);
    void AddRow(const uint32_t* rgba, int width);

    // A count's place: its block's, then its colour's within the block.
    using Slot = uint32_t;
    size_t Blocks() const { return bases_.size(); }
    // 0, or 1 once 2×2×2 colours share a count.
    int DroppedBits() const { return droppedBits_; }
    uint32_t SlotsPerBlock() const { return 64u >> (3 * droppedBits_); }
    const uint32_t& Count(Slot slot) const { return counts_[slot]; }
    // The colour a count is of; merged, the lowest of its eight.
    uint32_t RgbOf(Slot slot) const {
        return BaseOf(slot >> (6 - 3 * droppedBits_)) | OffsetOf(slot & (SlotsPerBlock() - 1));
    }
    // RgbOf is the block's lowest colour with the low bits of the slot's place in it.
    uint32_t BaseOf(size_t block) const { return bases_[block]; }
    uint32_t OffsetOf(uint32_t within) const { return LowBits(within << (3 * droppedBits_)); }
    // The slot of a colour AddRow saw.
    Slot SlotOf(uint32_t rgb) const {
        const uint32_t code = InterleavedCode(rgb & 0xFFFFFF);
        return (cells_[code >> 6] - 1) << (6 - 3 * droppedBits_) | (code & 63) >> (3 * droppedBits_);
    }
    // Whether no counts are merged and at most keepOrder colours were seen.
    bool Few() const { return droppedBits_ == 0 && first_.size() <= keepOrder_; }
    // The distinct colours in the order they appeared, when Few.
    const std::vector<uint32_t>& FirstColours() const { return first_; }
    // Counts of at least one pixel.
    size_t CountsInUse() const { return inUse_; }

private:
    // The two low bits of each channel from the low six bits of an interleaved code.
    static uint32_t LowBits(uint32_t code) {
        const uint32_t r = (code & 1) | (code >> 2 & 2);
        const uint32_t g = (code >> 1 & 1) | (code >> 3 & 2);
        const uint32_t b = (code >> 2 & 1) | (code >> 4 & 2);
        return r | g << 8 | b << 16;
    }
    uint32_t NewBlock(uint32_t cell, uint32_t rgb);
    void MergeBlocks();

    size_t keepOrder_;
    int droppedBits_ = 0;
    std::vector<uint32_t> cells_;   // per cell of 4×4×4 colours: 1 + its block, or 0 when unseen
    std::vector<uint32_t> bases_;   // per block: the lowest colour of its cell
    std::vector<uint32_t> counts_;  // per slot; saturates rather than wraps
    size_t inUse_ = 0;
    std::vector<Slot> rowSlots_;  // AddRow's, per pixel
    // The first distinct colours, until there are more than keepOrder.
    std::vector<uint32_t> first_;
};

}  // namespace pixels::quantizer
