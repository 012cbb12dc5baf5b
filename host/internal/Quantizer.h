#pragma once

// Internal to QmMath: palette choice for colour-indexed destinations.
// Colours are the RGBA values of PixelLayout.h; alpha takes no part.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qmblit {

// Sees an image row by row, then picks at most `maxColors` palette colours:
// every distinct colour, in order of first appearance, when there are few
// enough; otherwise Wu's variance-minimising box cuts over a 32-level-per-
// channel histogram, refined by a few k-means rounds over its cells.
class PaletteBuilder {
public:
    explicit PaletteBuilder(int maxColors);
    void AddRow(const uint32_t* rgba, int width);
    // Opaque colours, at most maxColors of them.
    std::vector<uint32_t> Build();
    bool Exact() const { return !tooManyColors_; }

private:
    struct Moments {
        int64_t weight = 0;
        int64_t red = 0, green = 0, blue = 0;
        int64_t squares = 0;  // sum of r² + g² + b²
    };
    struct Box {
        int low[3];   // exclusive
        int high[3];  // inclusive
        double variance = 0;
    };

    void Remember(uint32_t rgb);
    std::vector<uint32_t> CutBoxes() const;
    void Refine(std::vector<uint32_t>& palette) const;
    Moments Volume(const std::vector<Moments>& sums, const Box& box) const;
    double Variance(const std::vector<Moments>& sums, const Box& box) const;
    bool Cut(const std::vector<Moments>& sums, Box& box, Box& upper) const;

    int maxColors_;
    std::vector<Moments> cells_;  // 33³ histogram, index 0 of each axis left empty
    std::vector<uint32_t> seenSlots_;  // open addressing set of rgb | kUsed
    std::vector<uint32_t> seenInOrder_;
    bool tooManyColors_ = false;
};

// Nearest palette colour by squared RGB distance, ties to the lower index.
class NearestColor {
public:
    explicit NearestColor(const std::vector<uint32_t>& palette);
    uint8_t Find(uint32_t rgba);
    void MapRow(const uint32_t* rgba, int width, uint8_t* indices);

private:
    void ListCandidates(size_t cell);

    std::vector<uint32_t> palette_;
    // For each grid cell of 8 levels a channel, filled when first needed:
    // the entries that can be nearest to some colour inside it, closest bound
    // first, as a range of candidates_.
    std::vector<int32_t> cellStart_;
    std::vector<int32_t> cellEnd_;
    std::vector<uint32_t> candidates_;  // colour, and its index in the top byte
    std::vector<int> candidateBound_;
};

}  // namespace qmblit
