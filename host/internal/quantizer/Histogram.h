#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/internal/PixelLayout.h"

namespace qmblit {

// The bits of a channel spread three apart, so that colours near each other
// find their cells near each other.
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

// The distinct colours of an image, in order of first appearance, and how
// many pixels have each. Past 2^19 colours each channel loses its lowest
// bit, which merges the colours that then agree: that bounds the working
// memory at about 30 MiB.
class Histogram {
public:
    Histogram();
    void AddRow(const uint32_t* rgba, int width);

    struct Colour {
        uint32_t rgb;    // with the dropped low bits of each channel 0
        uint32_t count;  // of pixels; saturates rather than wraps
    };
    const std::vector<Colour>& Colours() const { return colours_; }
    // Low bits of each channel merged away.
    int DroppedBits() const { return droppedBits_; }
    // What a pixel's rgb keeps of itself once merged.
    uint32_t KeptBits() const { return keptBits_; }
    // The index in Colours() of an rgb AddRow saw, while nothing is merged.
    size_t IndexOf(uint32_t rgb) const { return static_cast<size_t>(slots_[SlotOf(rgb)] & 0xFFFFFFFF) - 1; }
    // The index in Colours() of a merged value (rgb & KeptBits()) AddRow saw.
    size_t IndexOfMerged(uint32_t kept) const { return cells_[Cell(kept)] - 1; }

private:
    // The colour's index, added if new; SIZE_MAX when new and there is no room.
    size_t Find(uint32_t rgb);
    // The slot that holds rgb, or the free one where it goes.
    size_t SlotOf(uint32_t rgb) const;
    void Rehash(size_t slotCount);
    void DropOneBit();
    size_t Cell(uint32_t kept) const {
        return kChannelSpread[RedOf(kept) >> droppedBits_] | kChannelSpread[GreenOf(kept) >> droppedBits_] << 1 |
               kChannelSpread[BlueOf(kept) >> droppedBits_] << 2;
    }

    int droppedBits_ = 0;
    uint32_t keptBits_ = 0xFFFFFF;
    std::vector<Colour> colours_;
    std::vector<uint64_t> slots_;  // open addressing: rgb << 32 | 1 + index into colours_, 0 when free
    int slotShift_ = 0;            // 32 - log2(slots_.size())
    // Once merged, in place of slots_, per merged value: 1 + its index into
    // colours_, 0 when unseen.
    std::vector<uint32_t> cells_;
};

}  // namespace qmblit
