/*
 * Builds a palette from the colours a histogram has counted, then maps pixel rows to palette
 * indices. When Exact() holds, the colours go into the palette as they are; otherwise Wu cuts give
 * a starting palette and k-means refines it. Build must run before MapRow, because it fills the
 * per-colour entries and, for merged colours, the settled flags and the search object that MapRow
 * and Search read.
 */
#include "host/internal/Quantizer.h"

#include <cmath>
#include <utility>

#include "host/internal/PixelLayout.h"
#include "host/internal/quantizer/KMeans.h"
#include "host/internal/quantizer/Rgb.h"
#include "host/internal/quantizer/WuCuts.h"

namespace qmblit {

std::vector<uint32_t> PaletteBuilder::Build() {
    const std::vector<Histogram::Colour>& seen = histogram_.Colours();
    std::vector<uint32_t> palette;
    if (Exact()) {
        entries_.resize(seen.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            palette.push_back(seen[i].rgb | kOpaque);
            entries_[i] = static_cast<uint8_t>(i);
        }
        return palette;
    }
    // A merged colour stands for the middle of the values it merged.
    const int dropped = histogram_.DroppedBits();
    // With 2 low bits dropped, half is 2: a channel value of 8 stands for 8 to 11 and becomes 10.
    const uint32_t half = dropped == 0 ? 0 : 1u << (dropped - 1);
    std::vector<Rgb> colours(seen.size());
    std::vector<uint32_t> weights(seen.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        colours[i] = Channels(seen[i].rgb | half | half << 8 | half << 16);
        weights[i] = seen[i].count;
    }

    std::vector<Rgb> initial;
    std::vector<uint8_t> boxOf;
    WuCuts(colours, weights, maxColors_).Result(colours, initial, boxOf);
    KMeans kmeans(std::move(colours), std::move(weights), initial, boxOf, maxColors_);
    kmeans.Run();
    palette = kmeans.Palette();
    entries_ = kmeans.Entries();
    if (dropped == 0) return palette;

    // A merged colour's values lie within this of the colour it stands for.
    const float reach = static_cast<float>(half) * std::sqrt(3.0f) + kSlack;
    // With half 2, a value lies at most 2 away in each of three channels, about 3.46 in all; a
    // settled colour then needs no search per pixel.
    settled_.resize(seen.size());
    for (size_t i = 0; i < seen.size(); ++i) settled_[i] = kmeans.Settled(i, reach);
    nearest_.reset(new NearestColor(palette));
    if (dropped == 1) answers_.assign(seen.size(), Answers{});
    return palette;
}

void PaletteBuilder::MapRow(const uint32_t* rgba, int width, uint8_t* indices) {
    const bool merged = histogram_.DroppedBits() != 0;
    const uint32_t keptBits = histogram_.KeptBits();
    uint32_t previousRgb = 0, previousKept = 0;
    size_t colour = 0;
    uint8_t index = 0;
    for (int x = 0; x < width; ++x) {
        const uint32_t rgb = rgba[x] & 0xFFFFFF;
        // A run of one colour reuses the last index; x == 0 forces the first lookup, since black
        // equals the initial 0.
        if (x == 0 || rgb != previousRgb) {
            previousRgb = rgb;
            if (!merged) {
                index = entries_[histogram_.IndexOf(rgb)];
            } else {
                const uint32_t kept = rgb & keptBits;
                if (x == 0 || kept != previousKept) {
                    previousKept = kept;
                    colour = histogram_.IndexOfMerged(kept);
                }
                index = settled_[colour] ? entries_[colour] : Search(rgb, colour);
            }
        }
        indices[x] = index;
    }
}

// A merged colour's entry is nearest to the middle of its values: a close
// guess. Where one low bit went, the eight values' answers are kept.
uint8_t PaletteBuilder::Search(uint32_t rgb, size_t colour) {
    const int guess = entries_[colour];
    if (histogram_.DroppedBits() != 1) return nearest_->Nearest(rgb, guess);
    // Packs the low bit of each channel into 0 to 7: 0x010001 gives 1 | 0 | 4 = 5, which picks
    // both the entry and its bit in known.
    const uint32_t value = (rgb & 1) | (rgb >> 7 & 2) | (rgb >> 14 & 4);
    Answers& answers = answers_[colour];
    if (!(answers.known >> value & 1)) {
        answers.entries[value] = nearest_->Nearest(rgb, guess);
        answers.known = static_cast<uint8_t>(answers.known | 1u << value);
    }
    return answers.entries[value];
}

}  // namespace qmblit
