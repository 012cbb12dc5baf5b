/*
 * Counts the pixels of each distinct colour, numbering colours as they first appear. While colours
 * are exact, a pixel is looked up in an open-addressed hash table. Once they pass the limit, they
 * are merged by clearing low channel bits, and each later pixel goes straight to a cell indexed by
 * the bits it keeps. Whether the cells are empty tells a row which lookup applies.
 */
#include "host/internal/quantizer/Histogram.h"

#include <algorithm>

namespace qmblit {
namespace {

// Past this many distinct colours each channel loses its lowest bit.
constexpr size_t kMaxDistinct = size_t{1} << 19;

void Count(Histogram::Colour& colour) {
    if (colour.count != UINT32_MAX) ++colour.count;
}

}  // namespace

Histogram::Histogram() { Rehash(size_t{1} << 12); }

// Linear probing, wrapped by the mask, so the slot count must be a power of two. The search ends
// because Find leaves at least half the slots free.
size_t Histogram::SlotOf(uint32_t rgb) const {
    const size_t mask = slots_.size() - 1;
    size_t slot = (rgb * 2654435761u) >> slotShift_;
    for (uint64_t s; (s = slots_[slot]) != 0 && s >> 32 != rgb;) slot = (slot + 1) & mask;
    return slot;
}

size_t Histogram::Find(uint32_t rgb) {
    const size_t slot = SlotOf(rgb);
    if (slots_[slot] != 0) return static_cast<size_t>(slots_[slot] & 0xFFFFFFFF) - 1;
    if (colours_.size() == kMaxDistinct) return SIZE_MAX;
    colours_.push_back({rgb, 0});
    // The size after the push is index + 1, so even black at index 0 stores a nonzero slot.
    slots_[slot] = uint64_t{rgb} << 32 | colours_.size();
    if (2 * colours_.size() > slots_.size()) Rehash(2 * slots_.size());
    return colours_.size() - 1;
}

void Histogram::Rehash(size_t slotCount) {
    slots_.assign(slotCount, 0);
    slotShift_ = 32;
    // 4096 slots take twelve halvings, leaving a shift of 20 and a 12-bit slot number.
    for (size_t n = slotCount; n > 1; n >>= 1) --slotShift_;
    const size_t mask = slotCount - 1;
    for (size_t index = 0; index < colours_.size(); ++index) {
        size_t slot = (colours_[index].rgb * 2654435761u) >> slotShift_;
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = uint64_t{colours_[index].rgb} << 32 | (index + 1);
    }
}

// Merges colours that differ only in one more low bit of each channel,
// keeping the order in which the merged colours first appeared. The merged
// colours are few enough to be found in place, one cell per value.
void Histogram::DropOneBit() {
    // Raised first because Cell shifts by it. One drop keeps 0xFEFEFE and needs 2^21 cells; a
    // second keeps 0xFCFCFC and needs 2^18, fewer than the colour limit, so no third can follow.
    ++droppedBits_;
    const uint32_t low = (1u << droppedBits_) - 1;
    keptBits_ = 0xFFFFFF & ~(low | low << 8 | low << 16);
    std::vector<Colour> old;
    old.swap(colours_);
    colours_.reserve(old.size() / 2);
    std::vector<uint64_t>().swap(slots_);
    cells_.assign(size_t{1} << (3 * (8 - droppedBits_)), 0);
    for (const Colour& colour : old) {
        const uint32_t kept = colour.rgb & keptBits_;
        uint32_t& cell = cells_[Cell(kept)];
        if (cell == 0) {
            colours_.push_back({kept, 0});
            cell = static_cast<uint32_t>(colours_.size());
        }
        uint32_t& count = colours_[cell - 1].count;
        count = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{count} + colour.count, UINT32_MAX));
    }
}

void Histogram::AddRow(const uint32_t* rgba, int width) {
    int x = 0;
    if (cells_.empty()) {
        uint32_t previousRgb = 0;
        size_t previous = SIZE_MAX;
        for (; x < width; ++x) {
            const uint32_t rgb = rgba[x] & 0xFFFFFF;
            if (previous == SIZE_MAX || rgb != previousRgb) {
                previous = Find(rgb);
                if (previous == SIZE_MAX) {
                    // The pixel at x is not counted yet; the loop below takes it up again in
                    // merged form.
                    DropOneBit();
                    break;
                }
                previousRgb = rgb;
            }
            Count(colours_[previous]);
        }
    }
    uint32_t previousKept = 0;
    size_t previous = SIZE_MAX;
    while (x < width) {
        const uint32_t kept = rgba[x] & keptBits_;
        if (previous == SIZE_MAX || kept != previousKept) {
            uint32_t& cell = cells_[Cell(kept)];
            if (cell == 0) {
                if (colours_.size() == kMaxDistinct) {
                    DropOneBit();
                    // The merge renumbers the colours and refills the cells, so the remembered
                    // index and the cell reference no longer hold; the same pixel is looked up
                    // again.
                    previous = SIZE_MAX;
                    continue;
                }
                colours_.push_back({kept, 0});
                cell = static_cast<uint32_t>(colours_.size());
            }
            previous = cell - 1;
            previousKept = kept;
        }
        Count(colours_[previous]);
        ++x;
    }
}

}  // namespace qmblit
