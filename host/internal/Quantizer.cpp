#include "host/internal/Quantizer.h"

#include <algorithm>
#include <climits>

#include "host/internal/PixelLayout.h"

namespace qmblit {
namespace {

constexpr int kSide = 33;  // 32 levels a channel, plus an empty border for the running sums
constexpr uint32_t kUsed = 0x01000000u;
constexpr size_t kSeenSlots = 1024;  // four times the largest palette
constexpr int kRefineRounds = 4;

size_t CellIndex(int r, int g, int b) { return (static_cast<size_t>(r) * kSide + g) * kSide + b; }

uint32_t RoundedMean(int64_t sum, int64_t weight) {
    return static_cast<uint32_t>((sum + weight / 2) / weight);
}

int Square(int v) { return v * v; }

}  // namespace

PaletteBuilder::PaletteBuilder(int maxColors)
    : maxColors_(maxColors), cells_(static_cast<size_t>(kSide) * kSide * kSide), seenSlots_(kSeenSlots, 0) {
    seenInOrder_.reserve(static_cast<size_t>(maxColors));
}

void PaletteBuilder::Remember(uint32_t rgb) {
    size_t slot = (rgb * 2654435761u) >> 22;
    const uint32_t key = rgb | kUsed;
    while (seenSlots_[slot] != 0) {
        if (seenSlots_[slot] == key) return;
        slot = (slot + 1) & (kSeenSlots - 1);
    }
    if (seenInOrder_.size() == static_cast<size_t>(maxColors_)) {
        tooManyColors_ = true;
        return;
    }
    seenSlots_[slot] = key;
    seenInOrder_.push_back(rgb);
}

void PaletteBuilder::AddRow(const uint32_t* rgba, int width) {
    uint32_t previous = 0xFFFFFFFFu;
    for (int x = 0; x < width; ++x) {
        const uint32_t rgb = rgba[x] & 0xFFFFFF;
        if (!tooManyColors_ && rgb != previous) Remember(rgb);
        previous = rgb;
        const int r = static_cast<int>(RedOf(rgb)), g = static_cast<int>(GreenOf(rgb)), b = static_cast<int>(BlueOf(rgb));
        Moments& cell = cells_[CellIndex((r >> 3) + 1, (g >> 3) + 1, (b >> 3) + 1)];
        ++cell.weight;
        cell.red += r;
        cell.green += g;
        cell.blue += b;
        cell.squares += Square(r) + Square(g) + Square(b);
    }
}

std::vector<uint32_t> PaletteBuilder::Build() {
    if (!tooManyColors_) {
        std::vector<uint32_t> palette(seenInOrder_);
        for (uint32_t& colour : palette) colour |= kOpaque;
        return palette;
    }
    std::vector<uint32_t> palette = CutBoxes();
    Refine(palette);
    return palette;
}

PaletteBuilder::Moments PaletteBuilder::Volume(const std::vector<Moments>& sums, const Box& box) const {
    Moments total;
    for (int corner = 0; corner < 8; ++corner) {
        const int r = (corner & 4) ? box.high[0] : box.low[0];
        const int g = (corner & 2) ? box.high[1] : box.low[1];
        const int b = (corner & 1) ? box.high[2] : box.low[2];
        // Inclusion-exclusion: a corner counts positively when it takes an even number of low bounds.
        const int lowBounds = !(corner & 4) + !(corner & 2) + !(corner & 1);
        const int64_t sign = (lowBounds % 2 == 0) ? 1 : -1;
        const Moments& m = sums[CellIndex(r, g, b)];
        total.weight += sign * m.weight;
        total.red += sign * m.red;
        total.green += sign * m.green;
        total.blue += sign * m.blue;
        total.squares += sign * m.squares;
    }
    return total;
}

double PaletteBuilder::Variance(const std::vector<Moments>& sums, const Box& box) const {
    const int cellsInBox = (box.high[0] - box.low[0]) * (box.high[1] - box.low[1]) * (box.high[2] - box.low[2]);
    if (cellsInBox <= 1) return 0;
    const Moments m = Volume(sums, box);
    if (m.weight == 0) return 0;
    const double r = static_cast<double>(m.red), g = static_cast<double>(m.green), b = static_cast<double>(m.blue);
    return static_cast<double>(m.squares) - (r * r + g * g + b * b) / static_cast<double>(m.weight);
}

// Splits `box` where the two halves lose the most squared error, keeping the
// lower half in `box` and the upper in `upper`. False when every cut leaves
// one half empty.
bool PaletteBuilder::Cut(const std::vector<Moments>& sums, Box& box, Box& upper) const {
    const Moments whole = Volume(sums, box);
    double bestScore = -1;
    int bestAxis = -1, bestCut = 0;
    for (int axis = 0; axis < 3; ++axis) {
        for (int cut = box.low[axis] + 1; cut < box.high[axis]; ++cut) {
            Box lowerBox = box;
            lowerBox.high[axis] = cut;
            const Moments lower = Volume(sums, lowerBox);
            const int64_t upperWeight = whole.weight - lower.weight;
            if (lower.weight == 0 || upperWeight == 0) continue;
            const double lr = static_cast<double>(lower.red), lg = static_cast<double>(lower.green),
                         lb = static_cast<double>(lower.blue);
            const double ur = static_cast<double>(whole.red - lower.red),
                         ug = static_cast<double>(whole.green - lower.green),
                         ub = static_cast<double>(whole.blue - lower.blue);
            const double score = (lr * lr + lg * lg + lb * lb) / static_cast<double>(lower.weight) +
                                 (ur * ur + ug * ug + ub * ub) / static_cast<double>(upperWeight);
            if (score > bestScore) {
                bestScore = score;
                bestAxis = axis;
                bestCut = cut;
            }
        }
    }
    if (bestAxis < 0) return false;
    upper = box;
    upper.low[bestAxis] = bestCut;
    box.high[bestAxis] = bestCut;
    return true;
}

std::vector<uint32_t> PaletteBuilder::CutBoxes() const {
    // Running sums over all three axes turn any box's moments into eight lookups.
    std::vector<Moments> sums(cells_);
    for (int axis = 0; axis < 3; ++axis) {
        for (int r = 1; r < kSide; ++r) {
            for (int g = 1; g < kSide; ++g) {
                for (int b = 1; b < kSide; ++b) {
                    const int pr = axis == 0 ? r - 1 : r, pg = axis == 1 ? g - 1 : g, pb = axis == 2 ? b - 1 : b;
                    Moments& m = sums[CellIndex(r, g, b)];
                    const Moments& before = sums[CellIndex(pr, pg, pb)];
                    m.weight += before.weight;
                    m.red += before.red;
                    m.green += before.green;
                    m.blue += before.blue;
                    m.squares += before.squares;
                }
            }
        }
    }

    std::vector<Box> boxes;
    boxes.reserve(static_cast<size_t>(maxColors_));
    Box all{{0, 0, 0}, {kSide - 1, kSide - 1, kSide - 1}, 0};
    all.variance = Variance(sums, all);
    boxes.push_back(all);
    while (boxes.size() < static_cast<size_t>(maxColors_)) {
        size_t widest = 0;
        for (size_t i = 1; i < boxes.size(); ++i) {
            if (boxes[i].variance > boxes[widest].variance) widest = i;
        }
        if (boxes[widest].variance <= 0) break;
        Box upper{};
        if (!Cut(sums, boxes[widest], upper)) {
            boxes[widest].variance = 0;
            continue;
        }
        boxes[widest].variance = Variance(sums, boxes[widest]);
        upper.variance = Variance(sums, upper);
        boxes.push_back(upper);
    }

    std::vector<uint32_t> palette;
    for (const Box& box : boxes) {
        const Moments m = Volume(sums, box);
        if (m.weight == 0) continue;
        palette.push_back(PackRgba(RoundedMean(m.red, m.weight), RoundedMean(m.green, m.weight),
                                   RoundedMean(m.blue, m.weight), 255));
    }
    return palette;
}

// k-means over the histogram cells: each cell goes to the entry that adds
// the least squared error for its pixels, then entries move to the mean of
// their cells.
void PaletteBuilder::Refine(std::vector<uint32_t>& palette) const {
    std::vector<const Moments*> occupied;
    for (const Moments& cell : cells_) {
        if (cell.weight > 0) occupied.push_back(&cell);
    }
    const size_t count = palette.size();
    std::vector<Moments> assigned(count);
    for (int round = 0; round < kRefineRounds; ++round) {
        std::fill(assigned.begin(), assigned.end(), Moments{});
        for (const Moments* cell : occupied) {
            // The error of a cell at entry p is squares - 2 p·sum + weight |p|²; squares is common to all.
            int64_t bestCost = INT64_MAX;
            size_t best = 0;
            for (size_t k = 0; k < count; ++k) {
                const int64_t r = RedOf(palette[k]), g = GreenOf(palette[k]), b = BlueOf(palette[k]);
                const int64_t cost =
                    cell->weight * (r * r + g * g + b * b) - 2 * (r * cell->red + g * cell->green + b * cell->blue);
                if (cost < bestCost) {
                    bestCost = cost;
                    best = k;
                }
            }
            Moments& to = assigned[best];
            to.weight += cell->weight;
            to.red += cell->red;
            to.green += cell->green;
            to.blue += cell->blue;
        }
        bool moved = false;
        for (size_t k = 0; k < count; ++k) {
            const Moments& m = assigned[k];
            if (m.weight == 0) continue;
            const uint32_t mean = PackRgba(RoundedMean(m.red, m.weight), RoundedMean(m.green, m.weight),
                                           RoundedMean(m.blue, m.weight), 255);
            moved |= mean != palette[k];
            palette[k] = mean;
        }
        if (!moved) break;
    }
}

constexpr int kGridShift = 3;
constexpr int kGridSide = 256 >> kGridShift;

NearestColor::NearestColor(const std::vector<uint32_t>& palette)
    : palette_(palette),
      cellStart_(static_cast<size_t>(kGridSide) * kGridSide * kGridSide, -1),
      cellEnd_(cellStart_.size(), -1) {}

void NearestColor::ListCandidates(size_t cell) {
    const int low[3] = {static_cast<int>(cell / (kGridSide * kGridSide)) << kGridShift,
                        static_cast<int>((cell / kGridSide) % kGridSide) << kGridShift,
                        static_cast<int>(cell % kGridSide) << kGridShift};
    const int span = (1 << kGridShift) - 1;
    const size_t count = palette_.size();
    std::vector<int> nearBound(count);
    int tightest = INT_MAX;
    for (size_t k = 0; k < count; ++k) {
        const int channel[3] = {static_cast<int>(RedOf(palette_[k])), static_cast<int>(GreenOf(palette_[k])),
                                static_cast<int>(BlueOf(palette_[k]))};
        int nearest = 0, farthest = 0;
        for (int a = 0; a < 3; ++a) {
            const int high = low[a] + span;
            const int gap = channel[a] < low[a] ? low[a] - channel[a] : channel[a] > high ? channel[a] - high : 0;
            nearest += Square(gap);
            farthest += Square(std::max(channel[a] - low[a], high - channel[a]));
        }
        nearBound[k] = nearest;
        tightest = std::min(tightest, farthest);
    }
    std::vector<size_t> order;
    for (size_t k = 0; k < count; ++k) {
        if (nearBound[k] <= tightest) order.push_back(k);
    }
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return nearBound[a] != nearBound[b] ? nearBound[a] < nearBound[b] : a < b;
    });
    cellStart_[cell] = static_cast<int32_t>(candidates_.size());
    for (size_t k : order) {
        // The colour travels with its index, so that a search touches one array.
        candidates_.push_back((palette_[k] & 0xFFFFFF) | (static_cast<uint32_t>(k) << 24));
        candidateBound_.push_back(nearBound[k]);
    }
    cellEnd_[cell] = static_cast<int32_t>(candidates_.size());
}

uint8_t NearestColor::Find(uint32_t rgba) {
    const int r = static_cast<int>(RedOf(rgba)), g = static_cast<int>(GreenOf(rgba)), b = static_cast<int>(BlueOf(rgba));
    const size_t cell = (static_cast<size_t>(r >> kGridShift) * kGridSide + static_cast<size_t>(g >> kGridShift)) *
                            kGridSide +
                        static_cast<size_t>(b >> kGridShift);
    if (cellStart_[cell] < 0) ListCandidates(cell);
    int bestDistance = INT_MAX;
    uint32_t best = 0;
    for (int32_t i = cellStart_[cell]; i < cellEnd_[cell]; ++i) {
        if (candidateBound_[i] > bestDistance) break;
        const uint32_t entry = candidates_[i];
        const int distance = Square(r - static_cast<int>(RedOf(entry))) + Square(g - static_cast<int>(GreenOf(entry))) +
                             Square(b - static_cast<int>(BlueOf(entry)));
        const uint32_t index = entry >> 24;
        if (distance < bestDistance || (distance == bestDistance && index < best)) {
            bestDistance = distance;
            best = index;
        }
    }
    return static_cast<uint8_t>(best);
}

void NearestColor::MapRow(const uint32_t* rgba, int width, uint8_t* indices) {
    uint32_t previous = 0;
    uint8_t previousIndex = 0;
    for (int x = 0; x < width; ++x) {
        const uint32_t rgb = rgba[x] & 0xFFFFFF;
        if (x == 0 || rgb != previous) {
            previous = rgb;
            previousIndex = Find(rgb);
        }
        indices[x] = previousIndex;
    }
}

}  // namespace qmblit
