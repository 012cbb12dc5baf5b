/*
 * Finds the palette entry nearest to a colour by walking outwards from a guessed entry and
 * stopping once the triangle inequality rules out the rest. A table of squared distances between
 * entries is kept current as they move, while each entry's visiting order is filled on first use
 * and reused until its distances may have drifted too far. Measure must come first; after entries
 * move, Remeasure must run before the next walk.
 */
#include "host/internal/quantizer/NearestEntry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace qmblit {
namespace {

// Squared distances fall into buckets of about a fifth of their size, so that
// an order is put together by counting rather than sorting. Exact below 16.
constexpr int kBuckets = 72;
// How far, in levels, an order's distances may have changed before it is filled anew.
constexpr float kMostDrift = 3;

// From 16 up, each power of two is split into four buckets by the two bits below the top one. 100
// has top bit 6 and next bits 10, so it lands in bucket 16 + 2 * 4 + 2 = 26, which BucketStart
// turns back into 96. The largest squared RGB distance, 195075, falls in bucket 69.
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
    order_.resize(n * n);
    state_.assign(n, Entry{});
    mostTravelled_ = 0;
    Refresh();
}

// The entries must already hold their new positions, since distances are read from them. Only rows
// and columns of moved entries can differ.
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
        state_[a].travelled += moves[a];
        most = std::max(most, moves[a]);
    }
    // Summing each round's largest move bounds every entry's own total: if one entry moves 2 and
    // then another moves 1, the sum is 3.
    mostTravelled_ += most;
    Refresh();
}

void PaletteNeighbours::Refresh() {
    const size_t n = entries_->size();
    for (size_t a = 0; a < n; ++a) {
        const int* d = between_.data() + a * n;
        int nearest = INT_MAX;
        for (size_t b = 0; b < n; ++b) {
            if (b != a) nearest = std::min(nearest, d[b]);
        }
        // A nearest squared distance of 100 gives 5 less the slack. A lone entry gets infinity, as
        // nothing can be nearer.
        state_[a].halfGap = nearest == INT_MAX ? std::numeric_limits<float>::infinity()
                                               : 0.5f * std::sqrt(static_cast<float>(nearest)) - kSlack;
    }
}

const uint32_t* PaletteNeighbours::Order(int entry, float& drift) {
    const size_t a = static_cast<size_t>(entry);
    const size_t n = entries_->size();
    uint32_t* order = order_.data() + a * n;
    Entry& state = state_[a];
    // Both ends of a distance may have moved.
    drift = (state.travelled - state.travelledThen) + (mostTravelled_ - state.mostThen);
    // A counting sort: the counts, kept one place up, become each bucket's first position, which
    // then advances as entries are placed. The entry itself is included, at distance 0.
    if (!state.ordered || drift > kMostDrift) {
        state.ordered = true;
        state.travelledThen = state.travelled;
        state.mostThen = mostTravelled_;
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
            order[start[bucket[b]]++] = BucketStart(bucket[b]) << 8 | static_cast<uint32_t>(b);
        }
    }
    return order;
}

// An entry j is no nearer than the best so far when d(guess, j) > d(colour,
// guess) + d(colour, best), by the triangle inequality. The limits are
// rounded up and padded, so that a build's rounding can only lengthen a walk.
PaletteNeighbours::Walk PaletteNeighbours::Nearest(const Rgb& colour, int guess) {
    const std::vector<Rgb>& entries = *entries_;
    const int own = SquaredDistance(colour, entries[static_cast<size_t>(guess)]);
    const double ownRoot = std::sqrt(static_cast<double>(own));
    float drift = 0;
    const uint32_t* order = Order(guess, drift);
    // The order is by distances that are off by at most `drift`.
    const auto widened = [drift](double root) {
        const double reach = root + static_cast<double>(drift);
        // The cap keeps the conversion within 32 bits.
        return static_cast<uint32_t>(std::min(reach * reach + 2, 4e9));
    };
    // The limit applies to current distances, the order limit to the older ones the order was
    // filled from. With own = 25 the limit starts at 100; a candidate at squared distance 4 makes
    // the reach 5 + 2 = 7 and lowers it to 51.
    uint32_t limit = static_cast<uint32_t>(4 * int64_t{own});
    uint32_t orderLimit = widened(2 * ownRoot);
    Walk walk{guess, own, INT_MAX, std::numeric_limits<float>::infinity()};
    int nearestSkipped = INT_MAX;
    const size_t n = entries.size();
    const int* apart = between_.data() + static_cast<size_t>(guess) * n;
    for (size_t k = 0; k < n; ++k) {
        const uint32_t bucketStart = order[k] >> 8;
        if (bucketStart > orderLimit) {
            // Later buckets start no lower, so even after drifting closer no unvisited entry can
            // be nearer to the guess than this.
            walk.beyond = std::sqrt(static_cast<float>(bucketStart)) - drift;
            break;
        }
        const int candidate = static_cast<int>(order[k] & 0xFF);
        if (static_cast<uint32_t>(apart[candidate]) > limit) {
            // Skipped, not a reason to stop: the order is only approximate, so a later entry may
            // still be within the limit.
            nearestSkipped = std::min(nearestSkipped, apart[candidate]);
            continue;
        }
        if (candidate == guess) continue;
        const int d = SquaredDistance(colour, entries[static_cast<size_t>(candidate)]);
        if (d < walk.distance || (d == walk.distance && candidate < walk.entry)) {
            // The former best is at least as near as the former second, so it takes that place.
            walk.second = walk.distance;
            walk.distance = d;
            walk.entry = candidate;
            const double reach = ownRoot + std::sqrt(static_cast<double>(d));
            limit = std::min(limit, static_cast<uint32_t>(reach * reach) + 2);
            orderLimit = std::min(orderLimit, widened(reach));
        } else if (d < walk.second) {
            walk.second = d;
        }
    }
    if (nearestSkipped != INT_MAX) walk.beyond = std::min(walk.beyond, std::sqrt(static_cast<float>(nearestSkipped)));
    walk.beyond -= kSlack;
    return walk;
}

// The entries are complete before Measure, which sizes its tables by them and keeps their address.
NearestColor::NearestColor(const std::vector<uint32_t>& palette) {
    for (uint32_t colour : palette) entries_.push_back(Channels(colour));
    neighbours_.Measure(entries_);
}

// The guess must be a valid index; it affects the length of the walk, not the result.
uint8_t NearestColor::Nearest(uint32_t rgba, int guess) {
    return static_cast<uint8_t>(neighbours_.Nearest(Channels(rgba), guess).entry);
}

}  // namespace qmblit
