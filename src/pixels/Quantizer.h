#pragma once

// Internal to QmMath: palette choice for colour-indexed destinations.
// Colours are the RGBA values of PixelLayout.h; alpha takes no part.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pixels/quantizer/Histogram.h"
#include "pixels/quantizer/NearestEntry.h"

namespace pixels::quantizer {

// Sees an image row by row, then picks at most `maxColors` palette colours:
// every distinct colour, in order of first appearance, when there are few
// enough; otherwise Wu's variance-minimising box cuts over the cells of the
// histogram, refined there by k-means and by moving little-used entries to
// where the error is, then by a few k-means rounds over the distinct
// colours. Then maps the same image's rows to their nearest entries.
class PaletteBuilder {
public:
    explicit PaletteBuilder(int maxColors) : maxColors_(maxColors), histogram_(static_cast<size_t>(maxColors)) {}
    void AddRow(const uint32_t* rgba, int width) { histogram_.AddRow(rgba, width); }
    // Opaque colours, at most maxColors of them.
    std::vector<uint32_t> Build();
    bool Exact() const { return histogram_.Few(); }
    // After Build, for rows of the image that AddRow saw.
    void MapRow(const uint32_t* rgba, int width, uint8_t* indices);

private:
    uint8_t Search(uint32_t rgb, Histogram::Slot slot);

    int maxColors_;
    Histogram histogram_;
    // After Build, per slot of the histogram: the nearest entry to its
    // colour, or once counts are merged to the middle of its eight.
    std::vector<uint8_t> entries_;
    // Once merged, the pixels of a slot are searched from its entry, and
    // the answers for its eight colours kept.
    std::unique_ptr<NearestEntry> nearest_;
    struct Answers {
        uint8_t known = 0;  // bit v: entries[v] is colour v's
        uint8_t entries[8] = {};
    };
    std::vector<Answers> answers_;
};

}  // namespace pixels::quantizer
