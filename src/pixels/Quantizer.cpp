#include "pixels/Quantizer.h"

#include <algorithm>

#include "pixels/PixelLayout.h"
#include "pixels/quantizer/KMeans.h"
#include "pixels/quantizer/Rgb.h"
#include "pixels/quantizer/WuCuts.h"

namespace pixels::quantizer {
namespace {

// Lloyd rounds over the cells before the relocations, and after them at most.
constexpr int kFirstCellRounds = 8;
constexpr int kCellRounds = 64;
constexpr int kRelocations = 32;
// Lloyd rounds over the distinct colours, starting from the cells' palette.
constexpr int kColourRounds = 2;
// Past this many distinct colours those rounds see each 2×2×2 colours as one.
constexpr size_t kMaxColourPoints = size_t{1} << 19;

// Weighted colours, each standing for a run of slots.
struct Points {
    std::vector<Rgb> colours;
    std::vector<uint32_t> weights;
    std::vector<Histogram::Slot> firstSlots;
};

// In one pass over the counts: each cell at the mean of its pixels, and each
// `perPoint` consecutive slots that count a pixel at theirs. Merged counts
// stand for the middle of their eight colours.
void MeansOf(const Histogram& histogram, uint32_t perPoint, Points& cells, Points& points) {
    const uint32_t middle = histogram.DroppedBits() == 0 ? 0 : 0x010101;
    const uint32_t perBlock = histogram.SlotsPerBlock();
    uint32_t offsets[64];
    for (uint32_t v = 0; v < perBlock; ++v) offsets[v] = histogram.OffsetOf(v) | middle;
    cells.colours.resize(histogram.Blocks());
    cells.weights.resize(histogram.Blocks());
    cells.firstSlots.resize(histogram.Blocks());
    const size_t most = histogram.CountsInUse();
    points.colours.resize(most);
    points.weights.resize(most);
    points.firstSlots.resize(most);
    size_t n = 0;
    for (size_t block = 0; block < histogram.Blocks(); ++block) {
        const Histogram::Slot base = static_cast<Histogram::Slot>(block * perBlock);
        const uint32_t* counts = &histogram.Count(base);
        uint64_t used = 0;
        for (uint32_t v = 0; v < perBlock; ++v) used |= uint64_t{counts[v] != 0} << v;
        const uint32_t low = histogram.BaseOf(block);
        Sums cell, point;
        uint32_t group = 0;
        for (; used != 0; used &= used - 1) {
            const uint32_t v = static_cast<uint32_t>(__builtin_ctzll(used));
            if (v / perPoint != group && point.weight != 0) {
                points.colours[n] = point.Mean();
                points.weights[n] = static_cast<uint32_t>(std::min<int64_t>(point.weight, UINT32_MAX));
                points.firstSlots[n++] = base + group * perPoint;
                cell.Add(point, 1);
                point = Sums{};
            }
            group = v / perPoint;
            const uint32_t count = counts[v];
            const uint32_t rgb = low | offsets[v];
            point.weight += count;
            point.red += int64_t{count} * RedOf(rgb);
            point.green += int64_t{count} * GreenOf(rgb);
            point.blue += int64_t{count} * BlueOf(rgb);
        }
        points.colours[n] = point.Mean();
        points.weights[n] = static_cast<uint32_t>(std::min<int64_t>(point.weight, UINT32_MAX));
        points.firstSlots[n++] = base + group * perPoint;
        cell.Add(point, 1);
        cells.colours[block] = cell.Mean();
        cells.weights[block] = static_cast<uint32_t>(std::min<int64_t>(cell.weight, UINT32_MAX));
        cells.firstSlots[block] = base;
    }
    points.colours.resize(n);
    points.weights.resize(n);
    points.firstSlots.resize(n);
}

uint32_t Packed(const Rgb& c) {
    return PackRgba(static_cast<uint32_t>(c.r), static_cast<uint32_t>(c.g), static_cast<uint32_t>(c.b), 255);
}

}  // namespace

std::vector<uint32_t> PaletteBuilder::Build() {
    const size_t slots = histogram_.Blocks() * histogram_.SlotsPerBlock();
    entries_.assign(slots, 0);
    std::vector<uint32_t> palette;
    if (Exact()) {
        const std::vector<uint32_t>& colours = histogram_.FirstColours();
        for (size_t i = 0; i < colours.size(); ++i) {
            palette.push_back(colours[i] | kOpaque);
            entries_[histogram_.SlotOf(colours[i])] = static_cast<uint8_t>(i);
        }
        return palette;
    }

    // The palette is found over the cells of 4×4×4 colours, each at the mean
    // of its pixels: far fewer than the colours, and nearly as telling.
    const bool grouped = histogram_.DroppedBits() == 0 && histogram_.CountsInUse() > kMaxColourPoints;
    Points cells, points;
    MeansOf(histogram_, grouped ? 8 : 1, cells, points);
    std::vector<Rgb> centres;
    std::vector<uint8_t> boxOf;
    WuCuts(cells.colours, cells.weights, maxColors_).Result(cells.colours, centres, boxOf);
    centres.resize(static_cast<size_t>(maxColors_), Rgb{0, 0, 0});
    KMeans cellMeans(cells.colours, cells.weights, centres, boxOf);
    cellMeans.Run(kFirstCellRounds);
    cellMeans.Relocate(kRelocations);
    cellMeans.Run(kCellRounds);
    const std::vector<uint8_t> cellEntries = cellMeans.Entries();

    std::vector<uint8_t> start(points.colours.size());
    const uint32_t perBlock = histogram_.SlotsPerBlock();
    for (size_t i = 0; i < start.size(); ++i) start[i] = cellEntries[points.firstSlots[i] / perBlock];
    KMeans colourMeans(points.colours, points.weights, cellMeans.Centres(), start);
    colourMeans.Run(kColourRounds);
    const std::vector<Rgb> final = colourMeans.Centres();
    for (const Rgb& c : final) palette.push_back(Packed(c));
    const std::vector<uint8_t> pointEntries = colourMeans.Entries();

    if (!grouped) {
        for (size_t i = 0; i < pointEntries.size(); ++i) entries_[points.firstSlots[i]] = pointEntries[i];
        if (histogram_.DroppedBits() != 0) {
            nearest_.reset(new NearestEntry(final));
            answers_.assign(slots, Answers{});
        }
        return palette;
    }
    // Each colour of a group is searched from the group's entry.
    const NearestEntry nearest(final);
    for (size_t i = 0; i < pointEntries.size(); ++i) {
        for (Histogram::Slot slot = points.firstSlots[i]; slot < points.firstSlots[i] + 8; ++slot) {
            if (histogram_.Count(slot) != 0)
                entries_[slot] = nearest.Nearest(Channels(histogram_.RgbOf(slot)), pointEntries[i]);
        }
    }
    return palette;
}

void PaletteBuilder::MapRow(const uint32_t* rgba, int width, uint8_t* indices) {
    if (histogram_.DroppedBits() == 0) {
        for (int x = 0; x < width; ++x) indices[x] = entries_[histogram_.SlotOf(rgba[x])];
        return;
    }
    uint32_t previousRgb = 0;
    uint8_t index = 0;
    for (int x = 0; x < width; ++x) {
        const uint32_t rgb = rgba[x] & 0xFFFFFF;
        if (x == 0 || rgb != previousRgb) {
            previousRgb = rgb;
            index = Search(rgb, histogram_.SlotOf(rgb));
        }
        indices[x] = index;
    }
}

// A merged count's entry is nearest to the middle of its colours: a close
// guess for each of them.
uint8_t PaletteBuilder::Search(uint32_t rgb, Histogram::Slot slot) {
    const uint32_t colour = InterleavedCode(rgb) & 7;
    Answers& answers = answers_[slot];
    if (!(answers.known >> colour & 1)) {
        answers.entries[colour] = nearest_->Nearest(Channels(rgb), entries_[slot]);
        answers.known = static_cast<uint8_t>(answers.known | 1u << colour);
    }
    return answers.entries[colour];
}

}  // namespace pixels::quantizer
