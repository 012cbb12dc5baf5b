#pragma once

// Internal to QmMath: palette choice for colour-indexed destinations.
// Colours are the RGBA values of PixelLayout.h; alpha takes no part.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qmblit {

struct Rgb {
    int r, g, b;
};

inline int SquaredDistance(const Rgb& a, const Rgb& b) {
    return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

// The entries of a palette, each with the others listed from nearest. A
// colour's nearest entry is found by walking out from a guess: an entry
// farther than twice the guess's distance from the guess is farther from the
// colour than the guess, so the walk stops there. Exact, ties to the lower
// index.
class PaletteNeighbours {
public:
    // Measures the distances between `entries`, up to 256 of them, which
    // must stay in place until the last call.
    void Measure(const std::vector<Rgb>& entries);
    // After the entries listed in `moved` have each moved at most `moves[k]`.
    void Remeasure(const std::vector<int>& moved, const std::vector<float>& moves);
    int Apart(int a, int b) const {
        return between_[static_cast<size_t>(a) * entries_->size() + static_cast<size_t>(b)];
    }

    struct Walk {
        int entry;     // the nearest
        int distance;  // squared, to the nearest
        int second;    // squared, to the nearest other entry seen, or INT_MAX
        float beyond;  // at most the distance from the guess to any entry not seen
    };
    Walk Nearest(const Rgb& colour, int guess);
    // At most half the distance from `entry` to its nearest other entry: a
    // colour closer than this to it has no nearer entry.
    float HalfGap(int entry) const { return halfGap_[static_cast<size_t>(entry)]; }

private:
    const uint32_t* Row(int entry, float& drift);
    void Refresh();

    const std::vector<Rgb>* entries_ = nullptr;
    std::vector<int> between_;  // squared distances
    std::vector<float> halfGap_;
    // Per entry, filled when first needed: the others from nearest, each as
    // the smallest squared distance of its bucket << 8 | its index. Entries
    // move after a row is filled; the walk allows for how far (the row's
    // drift) and fills it anew once that is too far.
    std::vector<uint32_t> rows_;
    std::vector<uint8_t> filled_;
    std::vector<float> travelled_;     // per entry, since Measure
    float mostTravelled_ = 0;          // at least any entry's travel since Measure
    std::vector<float> rowTravelled_;  // travelled_ and mostTravelled_ when the row was filled
    std::vector<float> rowMost_;
};

// Nearest palette colour by squared RGB distance, ties to the lower index.
class NearestColor {
public:
    explicit NearestColor(const std::vector<uint32_t>& palette);
    uint8_t Nearest(uint32_t rgba, int guess);

private:
    std::vector<Rgb> entries_;
    PaletteNeighbours neighbours_;
};

// Sees an image row by row, then picks at most `maxColors` palette colours:
// every distinct colour, in order of first appearance, when there are few
// enough; otherwise Wu's variance-minimising box cuts, refined by k-means
// over the histogram of distinct colours until no colour changes entry.
// Then maps the same image's rows to their nearest entries.
class PaletteBuilder {
public:
    explicit PaletteBuilder(int maxColors);
    void AddRow(const uint32_t* rgba, int width);
    // Opaque colours, at most maxColors of them.
    std::vector<uint32_t> Build();
    bool Exact() const { return colours_.size() <= static_cast<size_t>(maxColors_) && droppedBits_ == 0; }
    // After Build, for rows of the image that AddRow saw.
    void MapRow(const uint32_t* rgba, int width, uint8_t* indices);

private:
    struct Colour {
        uint32_t rgb;  // with the dropped low bits of each channel 0
        // Saturates rather than wraps; kept in cells_ once merged. After
        // Build, the colour's entry, and for a merged colour kSettled and
        // kKnown's bits.
        uint32_t count;
    };
    // Every value the colour merged has its entry as nearest.
    static constexpr uint32_t kSettled = 1u << 8;
    // Shifted by a value's low bits: memo_ holds its nearest entry.
    static constexpr uint32_t kKnown = 1u << 16;

    // The colour's index, added if new; SIZE_MAX when new and there is no room.
    size_t Find(uint32_t rgb);
    void Rehash(size_t slotCount);
    void DropOneBit();
    size_t Cell(uint32_t rgb) const;
    uint8_t Search(uint32_t rgb, size_t merged);

    int maxColors_;
    int droppedBits_ = 0;  // low bits of each channel merged away to bound the histogram
    uint32_t keptBits_ = 0xFFFFFF;
    std::vector<Colour> colours_;  // distinct colours in order of first appearance
    std::vector<uint64_t> slots_;  // open addressing: rgb << 32 | 1 + index into colours_, 0 when free
    // Once merged, in place of slots_, per merged value: its count (0 when
    // unseen), and after Build its index << 9 | kSettled | its entry.
    std::vector<uint32_t> cells_;
    int slotShift_ = 0;  // 32 - log2(slots_.size())
    // A merged colour that is not kSettled has no one nearest entry: its pixels are searched.
    std::unique_ptr<NearestColor> nearest_;
    std::vector<uint8_t> memo_;  // eight a colour, where one bit was merged
};

}  // namespace qmblit
