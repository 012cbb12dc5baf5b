#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pixels/quantizer/Rgb.h"

namespace pixels::quantizer {

// Wu's cuts over a 32-level-per-channel grid of moments: the box with the
// largest squared error is split where its halves lose the most, until there
// are enough boxes.
class WuCuts {
public:
    WuCuts(const std::vector<Rgb>& colours, const std::vector<uint32_t>& weights, int maxBoxes);
    // The means of the non-empty boxes, and for each colour the box it lies in.
    void Result(const std::vector<Rgb>& colours, std::vector<Rgb>& means, std::vector<uint8_t>& boxOf) const;

private:
    static constexpr int kSide = 33;  // 32 levels a channel, plus an empty border for the running sums
    struct Box {
        int low[3];   // exclusive
        int high[3];  // inclusive
        double error = 0;
    };
    static size_t Cell(int r, int g, int b) {
        return (static_cast<size_t>(r) * kSide + static_cast<size_t>(g)) * kSide + static_cast<size_t>(b);
    }
    static size_t CellOf(const Rgb& c) { return Cell((c.r >> 3) + 1, (c.g >> 3) + 1, (c.b >> 3) + 1); }
    Sums Volume(const Box& box) const;
    double Error(const Box& box) const;
    bool Cut(Box& box, Box& upper) const;

    std::vector<Sums> sums_;  // running sums over all three axes: any box's moments in eight lookups
    std::vector<Box> boxes_;
};

}  // namespace pixels::quantizer
