#include "pixels/quantizer/Histogram.h"

#include <algorithm>

namespace pixels::quantizer {
namespace {

constexpr size_t kCells = size_t{1} << 18;
constexpr size_t kMaxBlocks = 65535;

}  // namespace

// The counts' room is taken at once and its pages are touched only as blocks
// come: growing it would copy the counts and touch twice the pages.
Histogram::Histogram(size_t keepOrder) : keepOrder_(keepOrder), cells_(kCells, 0) { counts_.reserve(kMaxBlocks * 64); }

// The number of the cell's new block, 1 up.
uint32_t Histogram::NewBlock(uint32_t cell, uint32_t rgb) {
    if (droppedBits_ == 0 && bases_.size() == kMaxBlocks) MergeBlocks();
    bases_.push_back(rgb & 0xFCFCFC);
    cells_[cell] = static_cast<uint32_t>(bases_.size());
    counts_.resize(bases_.size() * SlotsPerBlock(), 0);
    return static_cast<uint32_t>(bases_.size());
}

// Each eight counts of colours that differ only in the lowest bit of each
// channel become one.
void Histogram::MergeBlocks() {
    droppedBits_ = 1;
    inUse_ = 0;
    for (size_t slot = 0; slot < counts_.size() / 8; ++slot) {
        uint64_t sum = 0;
        for (size_t v = 0; v < 8; ++v) sum += counts_[8 * slot + v];
        counts_[slot] = static_cast<uint32_t>(std::min<uint64_t>(sum, UINT32_MAX));
        inUse_ += sum != 0;
    }
    counts_.resize(counts_.size() / 8);
}

// The row's slots are found first and counted after, so that the loads of
// counts far apart in memory overlap rather than wait on each other.
void Histogram::AddRow(const uint32_t* rgba, int width) {
    rowSlots_.resize(static_cast<size_t>(width));
    Slot* slots = rowSlots_.data();
    for (int x = 0; x < width; ++x) {
        const uint32_t code = InterleavedCode(rgba[x] & 0xFFFFFF);
        uint32_t block = cells_[code >> 6];
        if (block == 0) {
            const int dropped = droppedBits_;
            block = NewBlock(code >> 6, rgba[x] & 0xFFFFFF);
            // Merged counts number their slots anew: the row starts again.
            if (droppedBits_ != dropped) {
                x = -1;
                continue;
            }
        }
        slots[x] = (block - 1) << (6 - 3 * droppedBits_) | (code & 63) >> (3 * droppedBits_);
    }
    int x = 0;
    for (; x < width && first_.size() <= keepOrder_; ++x) {
        uint32_t& count = counts_[slots[x]];
        if (count == 0) {
            ++inUse_;
            first_.push_back(rgba[x] & 0xFFFFFF);
        }
        count += count != UINT32_MAX;
    }
    for (; x < width; ++x) {
        uint32_t& count = counts_[slots[x]];
        inUse_ += count == 0;
        count += count != UINT32_MAX;
    }
}

}  // namespace pixels::quantizer
