#include "host/internal/Quantizer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "host/internal/PixelLayout.h"

namespace qmblit {
namespace {

// Past this many distinct colours each channel loses its lowest bit, which
// bounds the working memory at about 30 MiB.
constexpr size_t kMaxDistinct = size_t{1} << 19;
// Stops k-means on the rare palettes that trade colours back and forth.
constexpr int kMaxRounds = 400;
// Distance bounds are floats, kept this much looser than computed, so that
// a build's rounding can only cost a search, never change an answer.
constexpr float kSlack = 1.0f / 64;

int Square(int v) { return v * v; }

Rgb Channels(uint32_t rgb) {
    return {static_cast<int>(RedOf(rgb)), static_cast<int>(GreenOf(rgb)), static_cast<int>(BlueOf(rgb))};
}

struct Sums {
    int64_t weight = 0;
    int64_t red = 0, green = 0, blue = 0;
    int64_t squares = 0;  // sum of r² + g² + b²

    void Add(const Rgb& c, int64_t w) {
        weight += w;
        red += w * c.r;
        green += w * c.g;
        blue += w * c.b;
        squares += w * (Square(c.r) + Square(c.g) + Square(c.b));
    }
    void Add(const Sums& s, int64_t sign) {
        weight += sign * s.weight;
        red += sign * s.red;
        green += sign * s.green;
        blue += sign * s.blue;
        squares += sign * s.squares;
    }
    Rgb Mean() const {
        const auto rounded = [this](int64_t sum) { return static_cast<int>((sum + weight / 2) / weight); };
        return {rounded(red), rounded(green), rounded(blue)};
    }
};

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

WuCuts::WuCuts(const std::vector<Rgb>& colours, const std::vector<uint32_t>& weights, int maxBoxes)
    : sums_(static_cast<size_t>(kSide) * kSide * kSide) {
    for (size_t i = 0; i < colours.size(); ++i) sums_[CellOf(colours[i])].Add(colours[i], weights[i]);
    for (int axis = 0; axis < 3; ++axis) {
        for (int r = 1; r < kSide; ++r) {
            for (int g = 1; g < kSide; ++g) {
                for (int b = 1; b < kSide; ++b) {
                    const int pr = axis == 0 ? r - 1 : r, pg = axis == 1 ? g - 1 : g, pb = axis == 2 ? b - 1 : b;
                    sums_[Cell(r, g, b)].Add(sums_[Cell(pr, pg, pb)], 1);
                }
            }
        }
    }
    Box all{{0, 0, 0}, {kSide - 1, kSide - 1, kSide - 1}, 0};
    all.error = Error(all);
    boxes_.push_back(all);
    while (boxes_.size() < static_cast<size_t>(maxBoxes)) {
        size_t worst = 0;
        for (size_t i = 1; i < boxes_.size(); ++i) {
            if (boxes_[i].error > boxes_[worst].error) worst = i;
        }
        if (boxes_[worst].error <= 0) break;
        Box upper{};
        if (!Cut(boxes_[worst], upper)) {
            boxes_[worst].error = 0;
            continue;
        }
        boxes_[worst].error = Error(boxes_[worst]);
        upper.error = Error(upper);
        boxes_.push_back(upper);
    }
}

Sums WuCuts::Volume(const Box& box) const {
    Sums total;
    for (int corner = 0; corner < 8; ++corner) {
        const int r = (corner & 4) ? box.high[0] : box.low[0];
        const int g = (corner & 2) ? box.high[1] : box.low[1];
        const int b = (corner & 1) ? box.high[2] : box.low[2];
        // Inclusion-exclusion: a corner counts positively when it takes an even number of low bounds.
        const int lowBounds = !(corner & 4) + !(corner & 2) + !(corner & 1);
        total.Add(sums_[Cell(r, g, b)], lowBounds % 2 == 0 ? 1 : -1);
    }
    return total;
}

double WuCuts::Error(const Box& box) const {
    const int cellsInBox = (box.high[0] - box.low[0]) * (box.high[1] - box.low[1]) * (box.high[2] - box.low[2]);
    if (cellsInBox <= 1) return 0;
    const Sums m = Volume(box);
    if (m.weight == 0) return 0;
    const double r = static_cast<double>(m.red), g = static_cast<double>(m.green), b = static_cast<double>(m.blue);
    return static_cast<double>(m.squares) - (r * r + g * g + b * b) / static_cast<double>(m.weight);
}

// Splits `box` where the two halves lose the most squared error, keeping the
// lower half in `box` and the upper in `upper`. False when every cut leaves
// one half empty.
bool WuCuts::Cut(Box& box, Box& upper) const {
    const Sums whole = Volume(box);
    double bestScore = -1;
    int bestAxis = -1, bestCut = 0;
    for (int axis = 0; axis < 3; ++axis) {
        for (int cut = box.low[axis] + 1; cut < box.high[axis]; ++cut) {
            Box lowerBox = box;
            lowerBox.high[axis] = cut;
            const Sums lower = Volume(lowerBox);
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

void WuCuts::Result(const std::vector<Rgb>& colours, std::vector<Rgb>& means, std::vector<uint8_t>& boxOf) const {
    std::vector<uint8_t> tag(sums_.size(), 0);
    for (const Box& box : boxes_) {
        const Sums m = Volume(box);
        if (m.weight == 0) continue;
        for (int r = box.low[0] + 1; r <= box.high[0]; ++r) {
            for (int g = box.low[1] + 1; g <= box.high[1]; ++g) {
                for (int b = box.low[2] + 1; b <= box.high[2]; ++b)
                    tag[Cell(r, g, b)] = static_cast<uint8_t>(means.size());
            }
        }
        means.push_back(m.Mean());
    }
    boxOf.resize(colours.size());
    for (size_t i = 0; i < colours.size(); ++i) boxOf[i] = tag[CellOf(colours[i])];
}

// k-means over weighted colours with integer centres, so that every
// assignment is an exact integer comparison and the result is the same on
// every build. Bounds on each colour's distances to its centre and to the
// others (Hamerly's) skip the colours whose entry cannot have changed.
class KMeans {
public:
    KMeans(std::vector<Rgb> colours, std::vector<uint32_t> weights, const std::vector<Rgb>& initial,
           const std::vector<uint8_t>& assignment, int centreCount);
    void Run();
    std::vector<uint32_t> Palette() const;
    const std::vector<uint8_t>& Entries() const { return entry_; }
    // After Run: true when every colour within `reach` of colour i has i's
    // entry as its one nearest centre.
    bool Settled(size_t i, float reach) const;

private:
    bool Assign(size_t i);
    bool AssignAmongMoved(size_t i, int own);
    void Move(size_t i, int to);
    void Update();
    void Reseed(const std::vector<int>& empty);

    std::vector<Rgb> colours_;
    std::vector<uint32_t> weights_;
    std::vector<uint8_t> entry_;  // each colour's centre
    std::vector<float> upper_;    // at least the distance to that centre
    std::vector<float> lower_;    // at most the distance to any other centre

    int count_;
    std::vector<Rgb> centres_;
    std::vector<Sums> members_;  // weight and sums of each centre's colours (squares unused)
    std::vector<float> moved_;   // at least how far each centre moved in the last update
    PaletteNeighbours neighbours_;
    // Every colour's entry was its nearest centre before the last update,
    // as after any round but the first, which starts from Wu's boxes.
    bool nearestBefore_ = false;
    // Per centre, those that moved in the last update from nearest, each as
    // their squared distance << 8 | index.
    std::vector<uint32_t> movedNear_;
    size_t movedCount_ = 0;
};

KMeans::KMeans(std::vector<Rgb> colours, std::vector<uint32_t> weights, const std::vector<Rgb>& initial,
               const std::vector<uint8_t>& assignment, int centreCount)
    : colours_(std::move(colours)),
      weights_(std::move(weights)),
      entry_(assignment),
      upper_(colours_.size(), std::numeric_limits<float>::infinity()),
      lower_(colours_.size(), 0),
      count_(centreCount),
      centres_(initial),
      members_(static_cast<size_t>(centreCount)),
      moved_(static_cast<size_t>(centreCount), 0) {
    for (size_t i = 0; i < colours_.size(); ++i) members_[entry_[i]].Add(colours_[i], weights_[i]);
    // Wu may leave fewer boxes than entries: the rest start at the worst-served colours.
    std::vector<int> missing;
    for (int k = static_cast<int>(centres_.size()); k < count_; ++k) missing.push_back(k);
    centres_.resize(static_cast<size_t>(count_), Rgb{0, 0, 0});
    if (!missing.empty()) Reseed(missing);
}

void KMeans::Move(size_t i, int to) {
    const int64_t w = weights_[i];
    members_[entry_[i]].Add(colours_[i], -w);
    members_[static_cast<size_t>(to)].Add(colours_[i], w);
    entry_[i] = static_cast<uint8_t>(to);
}

// Finds colour i's nearest centre; true when that is a new one.
bool KMeans::Assign(size_t i) {
    const int current = entry_[i];
    const float bound = std::max(neighbours_.HalfGap(current), lower_[i]);
    if (upper_[i] < bound) return false;
    const Rgb& c = colours_[i];
    const int ownSquared = SquaredDistance(c, centres_[static_cast<size_t>(current)]);
    const float own = std::sqrt(static_cast<float>(ownSquared));
    upper_[i] = own + kSlack;
    if (upper_[i] < bound) return false;

    if (nearestBefore_ && moved_[static_cast<size_t>(current)] == 0) return AssignAmongMoved(i, ownSquared);

    const PaletteNeighbours::Walk walk = neighbours_.Nearest(c, current);
    float others =
        walk.second == INT_MAX ? std::numeric_limits<float>::infinity() : std::sqrt(static_cast<float>(walk.second));
    others = std::min(others, walk.beyond - own);
    lower_[i] = others - kSlack;
    upper_[i] = std::sqrt(static_cast<float>(walk.distance)) + kSlack;
    if (walk.entry == current) return false;
    Move(i, walk.entry);
    return true;
}

// Every colour's entry was its nearest centre before the update, so where
// that centre stayed, only one that moved can have come nearer; and none
// more than twice the colour's distance from its centre.
bool KMeans::AssignAmongMoved(size_t i, int own) {
    const int current = entry_[i];
    const Rgb& c = colours_[i];
    const uint32_t* near = movedNear_.data() + static_cast<size_t>(current) * movedCount_;
    const uint32_t reach = 4 * static_cast<uint32_t>(own);
    int best = current, bestSquared = own;
    for (size_t k = 0; k < movedCount_ && near[k] >> 8 <= reach; ++k) {
        const int j = static_cast<int>(near[k] & 0xFF);
        const int d = SquaredDistance(c, centres_[static_cast<size_t>(j)]);
        if (d < bestSquared || (d == bestSquared && j < best)) {
            best = j;
            bestSquared = d;
        }
    }
    if (best == current) return false;
    lower_[i] = std::min(lower_[i], std::sqrt(static_cast<float>(own)) - kSlack);
    upper_[i] = std::sqrt(static_cast<float>(bestSquared)) + kSlack;
    Move(i, best);
    return true;
}

void KMeans::Update() {
    std::vector<int> empty;
    for (int k = 0; k < count_; ++k) {
        const Sums& m = members_[static_cast<size_t>(k)];
        Rgb& centre = centres_[static_cast<size_t>(k)];
        moved_[static_cast<size_t>(k)] = 0;
        if (m.weight == 0) {
            empty.push_back(k);
            continue;
        }
        const Rgb mean = m.Mean();
        const int shift = SquaredDistance(centre, mean);
        if (shift != 0) moved_[static_cast<size_t>(k)] = std::sqrt(static_cast<float>(shift)) + kSlack;
        centre = mean;
    }
    if (!empty.empty()) Reseed(empty);

    std::vector<int> moved;
    for (int k = 0; k < count_; ++k) {
        if (moved_[static_cast<size_t>(k)] != 0) moved.push_back(k);
    }
    neighbours_.Remeasure(moved, moved_);
    movedCount_ = moved.size();
    movedNear_.resize(static_cast<size_t>(count_) * movedCount_);
    for (int a = 0; a < count_; ++a) {
        uint32_t* near = movedNear_.data() + static_cast<size_t>(a) * movedCount_;
        for (size_t k = 0; k < movedCount_; ++k) {
            const int j = moved[k];
            // A centre is not nearer than itself.
            const uint32_t apart = j == a ? UINT32_MAX >> 8 : static_cast<uint32_t>(neighbours_.Apart(a, j));
            near[k] = apart << 8 | static_cast<uint32_t>(j);
        }
        std::sort(near, near + movedCount_);
    }
    nearestBefore_ = true;

    // A colour's distance to a moved centre j is at least its old bound less
    // j's move, and at least j's distance from the colour's own centre less
    // its distance to that centre. Per cluster, the first serves the moved
    // centres within twice the cluster's radius, the second those beyond.
    std::vector<float> radius(static_cast<size_t>(count_), 0);
    for (size_t i = 0; i < colours_.size(); ++i) {
        const size_t k = entry_[i];
        upper_[i] += moved_[k];
        radius[k] = std::max(radius[k], upper_[i]);
    }
    std::vector<float> nearMove(static_cast<size_t>(count_), 0);
    std::vector<float> farGap(static_cast<size_t>(count_), std::numeric_limits<float>::infinity());
    for (int a = 0; a < count_; ++a) {
        const float reach = 2 * radius[static_cast<size_t>(a)];
        float nearest = 0;
        int farthest = INT_MAX;
        for (int j : moved) {
            if (j == a) continue;
            const int apart = neighbours_.Apart(a, j);
            if (static_cast<float>(apart) <= reach * reach) {
                nearest = std::max(nearest, moved_[static_cast<size_t>(j)]);
            } else {
                farthest = std::min(farthest, apart);
            }
        }
        nearMove[static_cast<size_t>(a)] = nearest;
        if (farthest != INT_MAX) farGap[static_cast<size_t>(a)] = std::sqrt(static_cast<float>(farthest)) - kSlack;
    }
    for (size_t i = 0; i < colours_.size(); ++i) {
        const size_t k = entry_[i];
        lower_[i] = std::min(lower_[i] - nearMove[k], farGap[k] - upper_[i]);
    }
}

// Puts each empty centre on one of the colours that add the most squared
// error where they are now.
void KMeans::Reseed(const std::vector<int>& empty) {
    std::vector<std::pair<int64_t, uint32_t>> worst;
    for (size_t i = 0; i < colours_.size(); ++i) {
        const int64_t error = int64_t{weights_[i]} * SquaredDistance(colours_[i], centres_[entry_[i]]);
        if (error > 0) worst.emplace_back(-error, static_cast<uint32_t>(i));
    }
    const size_t take = std::min(worst.size(), empty.size());
    std::partial_sort(worst.begin(), worst.begin() + static_cast<ptrdiff_t>(take), worst.end());
    for (size_t j = 0; j < take; ++j) {
        const size_t i = worst[j].second;
        const int k = empty[j];
        Rgb& centre = centres_[static_cast<size_t>(k)];
        moved_[static_cast<size_t>(k)] = std::sqrt(static_cast<float>(SquaredDistance(centre, colours_[i]))) + kSlack;
        centre = colours_[i];
        Move(i, k);
        upper_[i] = std::numeric_limits<float>::infinity();
        lower_[i] = 0;
    }
}

// Ends on an assignment, so that every colour's entry is its nearest centre.
void KMeans::Run() {
    neighbours_.Measure(centres_);
    for (int round = 1;; ++round) {
        bool changed = false;
        for (size_t i = 0; i < colours_.size(); ++i) changed |= Assign(i);
        if (!changed || round == kMaxRounds) break;
        Update();
    }
}

// The last round's bounds hold for the final centres.
bool KMeans::Settled(size_t i, float reach) const {
    const size_t k = entry_[i];
    const float farthest = std::sqrt(static_cast<float>(SquaredDistance(colours_[i], centres_[k]))) + kSlack + reach;
    return farthest < neighbours_.HalfGap(static_cast<int>(k)) || farthest < lower_[i] - reach;
}

std::vector<uint32_t> KMeans::Palette() const {
    std::vector<uint32_t> palette;
    for (const Rgb& c : centres_) {
        palette.push_back(
            PackRgba(static_cast<uint32_t>(c.r), static_cast<uint32_t>(c.g), static_cast<uint32_t>(c.b), 255));
    }
    return palette;
}

}  // namespace

PaletteBuilder::PaletteBuilder(int maxColors) : maxColors_(maxColors) { Rehash(size_t{1} << 12); }

namespace {

// The bits of a channel spread three apart, so that colours near each other
// find their cells near each other.
struct Spread {
    uint32_t bits[256];
    constexpr Spread() : bits() {
        for (uint32_t v = 0; v < 256; ++v) {
            for (int bit = 0; bit < 8; ++bit) bits[v] |= (v >> bit & 1u) << (3 * bit);
        }
    }
    constexpr uint32_t operator[](uint32_t v) const { return bits[v]; }
};
constexpr Spread kSpread;

}  // namespace

size_t PaletteBuilder::Cell(uint32_t rgb) const {
    return kSpread[RedOf(rgb) >> droppedBits_] | kSpread[GreenOf(rgb) >> droppedBits_] << 1 |
           kSpread[BlueOf(rgb) >> droppedBits_] << 2;
}

size_t PaletteBuilder::Find(uint32_t rgb) {
    const size_t mask = slots_.size() - 1;
    size_t slot = (rgb * 2654435761u) >> slotShift_;
    for (uint64_t s; (s = slots_[slot]) != 0; slot = (slot + 1) & mask) {
        if (s >> 32 == rgb) return static_cast<size_t>(s & 0xFFFFFFFF) - 1;
    }
    if (colours_.size() == kMaxDistinct) return SIZE_MAX;
    colours_.push_back({rgb, 0});
    slots_[slot] = uint64_t{rgb} << 32 | colours_.size();
    if (2 * colours_.size() > slots_.size()) Rehash(2 * slots_.size());
    return colours_.size() - 1;
}

void PaletteBuilder::Rehash(size_t slotCount) {
    slots_.assign(slotCount, 0);
    slotShift_ = 32;
    for (size_t n = slotCount; n > 1; n >>= 1) --slotShift_;
    const size_t mask = slotCount - 1;
    for (size_t index = 0; index < colours_.size(); ++index) {
        size_t slot = (colours_[index].rgb * 2654435761u) >> slotShift_;
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = uint64_t{colours_[index].rgb} << 32 | (index + 1);
    }
}

// Merges colours that differ only in one more low bit of each channel,
// keeping the order in which the merged colours first appeared. The merged
// colours are few enough to be counted in place, one cell per value.
void PaletteBuilder::DropOneBit() {
    if (!cells_.empty()) {
        for (Colour& colour : colours_) colour.count = cells_[Cell(colour.rgb)];
    }
    ++droppedBits_;
    const uint32_t low = (1u << droppedBits_) - 1;
    keptBits_ = 0xFFFFFF & ~(low | low << 8 | low << 16);
    std::vector<Colour> old;
    old.swap(colours_);
    colours_.reserve(old.size() / 2);
    std::vector<uint64_t>().swap(slots_);
    cells_.assign(size_t{1} << (3 * (8 - droppedBits_)), 0);
    for (const Colour& colour : old) {
        const uint32_t rgb = colour.rgb & keptBits_;
        uint32_t& count = cells_[Cell(rgb)];
        if (count == 0) colours_.push_back({rgb, 0});
        count = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{count} + colour.count, UINT32_MAX));
    }
}

void PaletteBuilder::AddRow(const uint32_t* rgba, int width) {
    int x = 0;
    if (cells_.empty()) {
        uint32_t previousRgb = 0;
        size_t previous = SIZE_MAX;
        for (; x < width; ++x) {
            const uint32_t rgb = rgba[x] & 0xFFFFFF;
            if (previous == SIZE_MAX || rgb != previousRgb) {
                previous = Find(rgb);
                if (previous == SIZE_MAX) {
                    DropOneBit();
                    break;
                }
                previousRgb = rgb;
            }
            uint32_t& count = colours_[previous].count;
            if (count != UINT32_MAX) ++count;
        }
    }
    uint32_t previousRgb = 0;
    uint32_t* count = nullptr;
    while (x < width) {
        const uint32_t rgb = rgba[x] & keptBits_;
        if (count == nullptr || rgb != previousRgb) {
            count = &cells_[Cell(rgb)];
            if (*count == 0) {
                if (colours_.size() == kMaxDistinct) {
                    DropOneBit();
                    count = nullptr;
                    continue;
                }
                colours_.push_back({rgb, 0});
            }
            previousRgb = rgb;
        }
        if (*count != UINT32_MAX) ++*count;
        ++x;
    }
}

std::vector<uint32_t> PaletteBuilder::Build() {
    std::vector<uint32_t> palette;
    if (Exact()) {
        for (size_t i = 0; i < colours_.size(); ++i) {
            palette.push_back(colours_[i].rgb | kOpaque);
            colours_[i].count = static_cast<uint32_t>(i);
        }
        return palette;
    }
    // A merged colour stands for the middle of the values it merged.
    const uint32_t half = droppedBits_ == 0 ? 0 : 1u << (droppedBits_ - 1);
    std::vector<Rgb> colours(colours_.size());
    std::vector<uint32_t> weights(colours_.size());
    for (size_t i = 0; i < colours_.size(); ++i) {
        colours[i] = Channels(colours_[i].rgb | half | half << 8 | half << 16);
        weights[i] = droppedBits_ == 0 ? colours_[i].count : cells_[Cell(colours_[i].rgb)];
    }

    std::vector<Rgb> initial;
    std::vector<uint8_t> boxOf;
    WuCuts(colours, weights, maxColors_).Result(colours, initial, boxOf);
    {
        KMeans kmeans(std::move(colours), std::move(weights), initial, boxOf, maxColors_);
        kmeans.Run();
        palette = kmeans.Palette();
        const std::vector<uint8_t>& entries = kmeans.Entries();
        // A merged colour's values lie within this of the colour it stands for.
        const float reach = static_cast<float>(half) * std::sqrt(3.0f) + kSlack;
        for (size_t i = 0; i < colours_.size(); ++i) {
            colours_[i].count = entries[i];
            if (droppedBits_ == 0) continue;
            if (kmeans.Settled(i, reach)) colours_[i].count |= kSettled;
            cells_[Cell(colours_[i].rgb)] = static_cast<uint32_t>(i) << 9 | colours_[i].count;
        }
    }
    if (droppedBits_ != 0) nearest_.reset(new NearestColor(palette));
    if (droppedBits_ == 1) memo_.assign(8 * colours_.size(), 0);
    return palette;
}

void PaletteBuilder::MapRow(const uint32_t* rgba, int width, uint8_t* indices) {
    uint32_t previousRgb = 0, previousKey = 0;
    uint32_t found = 0;
    uint8_t index = 0;
    for (int x = 0; x < width; ++x) {
        const uint32_t rgb = rgba[x] & 0xFFFFFF;
        if (x == 0 || rgb != previousRgb) {
            previousRgb = rgb;
            if (cells_.empty()) {
                index = static_cast<uint8_t>(colours_[Find(rgb)].count);
            } else {
                const uint32_t key = rgb & keptBits_;
                if (x == 0 || key != previousKey) {
                    previousKey = key;
                    found = cells_[Cell(key)];
                }
                index = static_cast<uint8_t>(found);
                if (!(found & kSettled)) index = Search(rgb, found >> 9);
            }
        }
        indices[x] = index;
    }
}

// A merged colour's entry is nearest to the middle of its values: a close
// guess. Where one low bit went, the eight values' answers are kept.
uint8_t PaletteBuilder::Search(uint32_t rgb, size_t merged) {
    uint32_t& found = colours_[merged].count;
    if (droppedBits_ != 1) return nearest_->Nearest(rgb, static_cast<int>(found & 0xFF));
    const uint32_t value = (rgb & 1) | (rgb >> 7 & 2) | (rgb >> 14 & 4);
    uint8_t& memo = memo_[8 * merged + value];
    const uint32_t known = kKnown << value;
    if (!(found & known)) {
        memo = nearest_->Nearest(rgb, static_cast<int>(found & 0xFF));
        found |= known;
    }
    return memo;
}

void PaletteNeighbours::Measure(const std::vector<Rgb>& entries) {
    entries_ = &entries;
    const size_t n = entries.size();
    between_.resize(n * n);
    for (size_t a = 0; a < n; ++a) {
        for (size_t b = 0; b < a; ++b) {
            const int d = SquaredDistance(entries[a], entries[b]);
            between_[a * n + b] = d;
            between_[b * n + a] = d;
        }
        between_[a * n + a] = 0;
    }
    rows_.resize(n * n);
    filled_.assign(n, 0);
    travelled_.assign(n, 0);
    mostTravelled_ = 0;
    rowTravelled_.assign(n, 0);
    rowMost_.assign(n, 0);
    Refresh();
}

void PaletteNeighbours::Remeasure(const std::vector<int>& moved, const std::vector<float>& moves) {
    const std::vector<Rgb>& entries = *entries_;
    const size_t n = entries.size();
    float most = 0;
    for (int m : moved) {
        const size_t a = static_cast<size_t>(m);
        for (size_t b = 0; b < n; ++b) {
            const int d = SquaredDistance(entries[a], entries[b]);
            between_[a * n + b] = d;
            between_[b * n + a] = d;
        }
        travelled_[a] += moves[a];
        most = std::max(most, moves[a]);
    }
    mostTravelled_ += most;
    Refresh();
}

void PaletteNeighbours::Refresh() {
    const size_t n = entries_->size();
    halfGap_.resize(n);
    for (size_t a = 0; a < n; ++a) {
        const int* d = between_.data() + a * n;
        int nearest = INT_MAX;
        for (size_t b = 0; b < n; ++b) {
            if (b != a) nearest = std::min(nearest, d[b]);
        }
        halfGap_[a] = nearest == INT_MAX ? std::numeric_limits<float>::infinity()
                                         : 0.5f * std::sqrt(static_cast<float>(nearest)) - kSlack;
    }
}

namespace {

// Squared distances fall into buckets of about a fifth of their size, so that
// a row is put in order by counting rather than sorting. Exact below 16.
constexpr int kBuckets = 72;
// How far, in levels, a row's distances may have changed before it is filled anew.
constexpr float kMostDrift = 3;

int BucketOf(uint32_t apart) {
    if (apart < 16) return static_cast<int>(apart);
    const int top = 31 - __builtin_clz(apart);
    return 16 + (top - 4) * 4 + static_cast<int>((apart >> (top - 2)) & 3);
}

uint32_t BucketStart(int bucket) {
    if (bucket < 16) return static_cast<uint32_t>(bucket);
    const int top = (bucket - 16) / 4 + 4;
    return static_cast<uint32_t>(4 + (bucket - 16) % 4) << (top - 2);
}

}  // namespace

const uint32_t* PaletteNeighbours::Row(int entry, float& drift) {
    const size_t a = static_cast<size_t>(entry);
    const size_t n = entries_->size();
    uint32_t* row = rows_.data() + a * n;
    // Both ends of a distance may have moved.
    drift = (travelled_[a] - rowTravelled_[a]) + (mostTravelled_ - rowMost_[a]);
    if (!filled_[a] || drift > kMostDrift) {
        filled_[a] = 1;
        rowTravelled_[a] = travelled_[a];
        rowMost_[a] = mostTravelled_;
        drift = 0;
        const int* apart = between_.data() + a * n;
        uint8_t bucket[256];
        int start[kBuckets + 1] = {};
        for (size_t b = 0; b < n; ++b) {
            bucket[b] = static_cast<uint8_t>(BucketOf(static_cast<uint32_t>(apart[b])));
            ++start[bucket[b] + 1];
        }
        for (int k = 0; k < kBuckets; ++k) start[k + 1] += start[k];
        for (size_t b = 0; b < n; ++b) {
            row[start[bucket[b]]++] = BucketStart(bucket[b]) << 8 | static_cast<uint32_t>(b);
        }
    }
    return row;
}

// An entry j is no nearer than the best so far when d(guess, j) > d(colour,
// guess) + d(colour, best), by the triangle inequality. The limits are
// rounded up and padded, so that a build's rounding can only lengthen a walk.
PaletteNeighbours::Walk PaletteNeighbours::Nearest(const Rgb& colour, int guess) {
    const std::vector<Rgb>& entries = *entries_;
    const int own = SquaredDistance(colour, entries[static_cast<size_t>(guess)]);
    const double ownRoot = std::sqrt(static_cast<double>(own));
    float drift = 0;
    const uint32_t* row = Row(guess, drift);
    // The row's order is by distances that are off by at most `drift`.
    const auto widened = [drift](double root) {
        const double reach = root + static_cast<double>(drift);
        return static_cast<uint32_t>(std::min(reach * reach + 2, 4e9));
    };
    uint32_t limit = static_cast<uint32_t>(4 * int64_t{own});
    uint32_t rowLimit = widened(2 * ownRoot);
    Walk walk{guess, own, INT_MAX, std::numeric_limits<float>::infinity()};
    int nearestSkipped = INT_MAX;
    const size_t n = entries.size();
    const int* apart = between_.data() + static_cast<size_t>(guess) * n;
    for (size_t k = 0; k < n; ++k) {
        const uint32_t bucketStart = row[k] >> 8;
        if (bucketStart > rowLimit) {
            walk.beyond = std::sqrt(static_cast<float>(bucketStart)) - drift;
            break;
        }
        const int candidate = static_cast<int>(row[k] & 0xFF);
        if (static_cast<uint32_t>(apart[candidate]) > limit) {
            nearestSkipped = std::min(nearestSkipped, apart[candidate]);
            continue;
        }
        if (candidate == guess) continue;
        const int d = SquaredDistance(colour, entries[static_cast<size_t>(candidate)]);
        if (d < walk.distance || (d == walk.distance && candidate < walk.entry)) {
            walk.second = walk.distance;
            walk.distance = d;
            walk.entry = candidate;
            const double reach = ownRoot + std::sqrt(static_cast<double>(d));
            limit = std::min(limit, static_cast<uint32_t>(reach * reach) + 2);
            rowLimit = std::min(rowLimit, widened(reach));
        } else if (d < walk.second) {
            walk.second = d;
        }
    }
    if (nearestSkipped != INT_MAX) walk.beyond = std::min(walk.beyond, std::sqrt(static_cast<float>(nearestSkipped)));
    walk.beyond -= kSlack;
    return walk;
}

NearestColor::NearestColor(const std::vector<uint32_t>& palette) {
    for (uint32_t colour : palette) entries_.push_back(Channels(colour));
    neighbours_.Measure(entries_);
}

uint8_t NearestColor::Nearest(uint32_t rgba, int guess) {
    return static_cast<uint8_t>(neighbours_.Nearest(Channels(rgba), guess).entry);
}

}  // namespace qmblit
