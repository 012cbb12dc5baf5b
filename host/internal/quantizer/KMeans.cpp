#include "host/internal/quantizer/KMeans.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <utility>

namespace qmblit {
namespace {

// Stops k-means on the rare palettes that trade colours back and forth.
constexpr int kMaxRounds = 400;

}  // namespace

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

}  // namespace qmblit
