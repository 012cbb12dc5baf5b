#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/internal/quantizer/Rgb.h"

namespace qmblit {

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
    float HalfGap(int entry) const { return state_[static_cast<size_t>(entry)].halfGap; }

private:
    const uint32_t* Order(int entry, float& drift);
    void Refresh();

    // Entries move after their order is filled; the walk allows for how far
    // (the order's drift) and fills it anew once that is too far.
    struct Entry {
        float halfGap = 0;
        float travelled = 0;  // since Measure
        bool ordered = false;
        // travelled and mostTravelled_ when the order was filled
        float travelledThen = 0;
        float mostThen = 0;
    };

    const std::vector<Rgb>* entries_ = nullptr;
    std::vector<int> between_;  // squared distances
    // Per entry, filled when first needed: the others from nearest, each as
    // the smallest squared distance of its bucket << 8 | its index.
    std::vector<uint32_t> order_;
    std::vector<Entry> state_;
    float mostTravelled_ = 0;  // at least any entry's travel since Measure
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

}  // namespace qmblit
