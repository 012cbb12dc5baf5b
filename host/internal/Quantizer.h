#pragma once

// Internal to QmMath: palette choice for colour-indexed destinations.
// Colours are the RGBA values of PixelLayout.h; alpha takes no part.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/internal/quantizer/Histogram.h"
#include "host/internal/quantizer/NearestEntry.h"

namespace qmblit {

// Sees an image row by row, then picks at most `maxColors` palette colours:
// every distinct colour, in order of first appearance, when there are few
// enough; otherwise Wu's variance-minimising box cuts, refined by k-means
// over the histogram of distinct colours until no colour changes entry.
// Then maps the same image's rows to their nearest entries.
class PaletteBuilder {
public:
    explicit PaletteBuilder(int maxColors) : maxColors_(maxColors) {}
    void AddRow(const uint32_t* rgba, int width) { histogram_.AddRow(rgba, width); }
    // Opaque colours, at most maxColors of them.
    std::vector<uint32_t> Build();
    bool Exact() const {
        return histogram_.Colours().size() <= static_cast<size_t>(maxColors_) && histogram_.DroppedBits() == 0;
    }
    // After Build, for rows of the image that AddRow saw.
    void MapRow(const uint32_t* rgba, int width, uint8_t* indices);

private:
    uint8_t Search(uint32_t rgb, size_t colour);

    int maxColors_;
    Histogram histogram_;
    // After Build, per colour of the histogram: its entry, nearest to the
    // colour, or for a merged colour to the middle of the values it merged.
    std::vector<uint8_t> entries_;
    // Per merged colour: every value it merged has its entry as nearest.
    // The pixels of the others are searched.
    std::vector<uint8_t> settled_;
    std::unique_ptr<NearestColor> nearest_;
    // Where one bit was merged, per merged colour, the nearest entries of its
    // eight values as they are found.
    struct Answers {
        uint8_t known = 0;  // bit v: entries[v] is value v's
        uint8_t entries[8] = {};
    };
    std::vector<Answers> answers_;
};

}  // namespace qmblit
