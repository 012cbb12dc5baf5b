#include "pixels/quantizer/KMeans.h"

#include <algorithm>
#include <climits>
#include <limits>
#include <utility>

#include "pixels/quantizer/Distances.h"

namespace pixels::quantizer {
namespace {

// No two colours are farther apart (squared).
constexpr int kFarthest = 3 * 255 * 255;
// The candidates a member meets first, by tier: the nearest four, the next
// twelve, the rest.
constexpr size_t kTiers = 2;
constexpr size_t kTierEnds[kTiers] = {4, 16};
// Below this many members a cluster meets all its candidates at once.
constexpr size_t kTierMembers = 32;
// Rounds after a relocation before its error is judged.
constexpr int kRoundsPerTrial = 3;
// Relocations that lower nothing, in a row, before the search stops.
constexpr size_t kMaxFailures = 8;
// How many of the least used and of the worst clusters are paired.
constexpr int kPairing = 6;

int Distance(int r, int g, int b, const Rgb& c) {
    return (r - c.r) * (r - c.r) + (g - c.g) * (g - c.g) + (b - c.b) * (b - c.b);
}

Rgb ColourOf(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b}; }

// The error of colours with sums `s` around `centre`: sum of w·|x - centre|².
int64_t ErrorAround(const Sums& s, const Rgb& centre) {
    const int64_t r = centre.r, g = centre.g, b = centre.b;
    return s.squares - 2 * (r * s.red + g * s.green + b * s.blue) + s.weight * (r * r + g * g + b * b);
}

}  // namespace

KMeans::KMeans(const std::vector<Rgb>& colours, const std::vector<uint32_t>& weights, const std::vector<Rgb>& centres,
               const std::vector<uint8_t>& assignment)
    : count_(static_cast<int>(centres.size())),
      clusters_(centres.size()),
      apart_(centres.size() * centres.size()),
      backedUp_(centres.size(), 0),
      local_(centres.size(), 0) {
    for (size_t k = 0; k < centres.size(); ++k) clusters_[k] = {centres[k], Sums{}, 0, Box{}, false, false, {}};
    for (size_t i = 0; i < colours.size(); ++i) {
        Cluster& cluster = clusters_[assignment[i]];
        const Rgb& c = colours[i];
        cluster.members.push_back({static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.b),
                                   weights[i], static_cast<uint32_t>(i)});
        cluster.sums.Add(c, weights[i]);
        cluster.radius = std::max(cluster.radius, SquaredDistance(c, cluster.centre));
        cluster.box.Add(c.r, c.g, c.b);
        cluster.stale = true;
    }
    for (int a = 0; a < count_; ++a) {
        for (int b = 0; b < count_; ++b) {
            apart_[static_cast<size_t>(a * count_ + b)] =
                SquaredDistance(clusters_[static_cast<size_t>(a)].centre, clusters_[static_cast<size_t>(b)].centre);
        }
    }
}

void KMeans::SetCentre(int c, const Rgb& centre) {
    Touch(c);
    clusters_[static_cast<size_t>(c)].centre = centre;
    int* row = apart_.data() + static_cast<size_t>(c * count_);
    for (int b = 0; b < count_; ++b) {
        const int d = SquaredDistance(centre, clusters_[static_cast<size_t>(b)].centre);
        row[b] = d;
        apart_[static_cast<size_t>(b * count_ + c)] = d;
    }
}

// Whether a member of `cluster` may be no farther from `other` than from
// its own centre: |x - o|² <= |x - c|² is 2x·(o - c) >= |o|² - |c|², and
// over the cluster's box the left side is greatest at a corner.
bool KMeans::MayTake(const Cluster& cluster, const Rgb& other) const {
    const Rgb& own = cluster.centre;
    const int d[3] = {other.r - own.r, other.g - own.g, other.b - own.b};
    int reach = 0;
    for (int axis = 0; axis < 3; ++axis) {
        reach += std::max(cluster.box.low[axis] * d[axis], cluster.box.high[axis] * d[axis]);
    }
    const int border =
        other.r * other.r + other.g * other.g + other.b * other.b - own.r * own.r - own.g * own.g - own.b * own.b;
    return 2 * reach >= border;
}

// Marks stale every cluster whose members centre c may now be nearer to.
void KMeans::MarkNear(int c) {
    const int* row = apart_.data() + static_cast<size_t>(c * count_);
    const Rgb& centre = clusters_[static_cast<size_t>(c)].centre;
    for (int a = 0; a < count_; ++a) {
        Cluster& cluster = clusters_[static_cast<size_t>(a)];
        if (!cluster.stale && !cluster.members.empty() && row[a] <= 4 * int64_t{cluster.radius} &&
            MayTake(cluster, centre)) {
            cluster.stale = true;
        }
    }
}

void KMeans::Touch(int c) {
    if (!trying_ || backedUp_[static_cast<size_t>(c)]) return;
    backedUp_[static_cast<size_t>(c)] = 1;
    const Cluster& cluster = clusters_[static_cast<size_t>(c)];
    backups_.push_back({c, cluster.centre, cluster.sums, cluster.radius, cluster.box, cluster.members});
}

// The other centres within `limit` of centre c, as reach << 8 | index; with
// `mayTake`, only those that may take one of its members.
void KMeans::GatherCandidates(int c, int64_t limit, bool mayTake) {
    const int* row = apart_.data() + static_cast<size_t>(c * count_);
    candidates_.resize(static_cast<size_t>(count_));
    uint32_t* chosen = candidates_.data();
    const int within = static_cast<int>(std::min<int64_t>(limit, kFarthest));
    const size_t n = distances::GatherWithin(level_, row, count_, within, c, chosen);
    candidates_.resize(n);
    if (!mayTake) return;
    const Cluster& cluster = clusters_[static_cast<size_t>(c)];
    size_t kept = 0;
    for (size_t k = 0; k < n; ++k) {
        chosen[kept] = chosen[k];
        kept += MayTake(cluster, clusters_[chosen[k] & 0xFF].centre);
    }
    candidates_.resize(kept);
}

void KMeans::Batch::Resize(size_t count) {
    size = count;
    const size_t padded = (count + 3) & ~size_t{3};
    rg.resize(padded);
    blue.resize(padded);
    keys.resize(padded);
    own.resize(padded);
    at.resize(padded);
    for (size_t i = count; i < padded; ++i) rg[i] = blue[i] = 0;
}

// The first batch holds the cluster's members, none yet near any centre;
// with `places`, each also with its place among the members.
KMeans::Batch& KMeans::LoadBatch(const Cluster& cluster, bool places) {
    Batch& all = batches_[0];
    all.Resize(cluster.members.size());
    for (size_t i = 0; i < all.size; ++i) {
        const Member& m = cluster.members[i];
        all.rg[i] = uint32_t{m.r} | uint32_t{m.g} << 16;
        all.blue[i] = m.b;
        if (places) all.at[i] = static_cast<uint32_t>(i);
    }
    std::fill(all.keys.begin(), all.keys.end(), INT32_MAX);
    return all;
}

// Cluster c's members, each with its squared distance to c as its key.
void KMeans::LoadMembers(int c) {
    const Cluster& cluster = clusters_[static_cast<size_t>(c)];
    Batch& all = LoadBatch(cluster, true);
    Compare(all, c);
    for (size_t i = 0; i < all.size; ++i) all.own[i] = all.keys[i] >> 8;
}

// The members of `from` that a centre `reach` from their own may be nearer to
// than their nearest so far: those whose own distance o and nearest b have
// (√o + √b)² >= reach, which holds wherever 2(o + b) >= reach fails to.
void KMeans::Narrow(const Batch& from, Batch& to, uint32_t reach) {
    to.Resize(from.size);
    size_t n = 0;
    for (size_t i = 0; i < from.size; ++i) {
        to.rg[n] = from.rg[i];
        to.blue[n] = from.blue[i];
        to.keys[n] = from.keys[i];
        to.own[n] = from.own[i];
        to.at[n] = static_cast<uint32_t>(i);
        n += 2 * (static_cast<uint32_t>(from.own[i]) + static_cast<uint32_t>(from.keys[i] >> 8)) >= reach;
    }
    to.Resize(n);
}

// Lowers each member's key to squared distance << 8 | j where centre j is nearer.
void KMeans::Compare(Batch& batch, int j) {
    distances::LowerKeys(level_, batch.rg.data(), batch.blue.data(), batch.keys.data(), batch.keys.size(),
                         clusters_[static_cast<size_t>(j)].centre, j);
}

// Compares the members with the candidates from nearest, in tiers: all
// with the nearest few, and only those a farther tier can serve with it.
void KMeans::CompareCandidates() {
    uint32_t* keys = candidates_.data();
    const size_t n = candidates_.size();
    if (batches_[0].size < kTierMembers) {
        for (size_t k = 0; k < n; ++k) Compare(batches_[0], static_cast<int>(keys[k] & 0xFF));
        return;
    }
    size_t ends[kTiers + 1];
    uint32_t reach[kTiers + 1];  // the least of each tier but the first
    size_t tiers = 0;
    for (const size_t end : kTierEnds) {
        if (end >= n) break;
        std::nth_element(keys + (tiers == 0 ? 0 : ends[tiers - 1]), keys + end, keys + n);
        reach[tiers] = keys[end] >> 8;
        ends[tiers++] = end;
    }
    ends[tiers++] = n;
    size_t used = 0;
    for (size_t tier = 0; tier < tiers; ++tier) {
        if (tier != 0) {
            Narrow(batches_[tier - 1], batches_[tier], reach[tier - 1]);
            if (batches_[tier].size == 0) break;
        }
        used = tier + 1;
        for (size_t k = tier == 0 ? 0 : ends[tier - 1]; k < ends[tier]; ++k) {
            Compare(batches_[tier], static_cast<int>(keys[k] & 0xFF));
        }
    }
    // Each tier's keys back to the tier above.
    for (size_t tier = used; tier-- > 1;) {
        const Batch& from = batches_[tier];
        Batch& above = batches_[tier - 1];
        for (size_t i = 0; i < from.size; ++i) above.keys[from.at[i]] = from.keys[i];
    }
}

void KMeans::Reassign(int c) {
    Cluster& cluster = clusters_[static_cast<size_t>(c)];
    cluster.stale = false;
    if (cluster.members.empty()) return;
    LoadMembers(c);
    const Batch& all = batches_[0];
    int32_t farthest = 0;
    for (size_t i = 0; i < all.size; ++i) farthest = std::max(farthest, all.own[i]);
    // No centre farther than twice a member's distance from its own is nearer.
    GatherCandidates(c, 4 * int64_t{farthest}, true);
    if (candidates_.empty()) {
        cluster.radius = farthest;
        return;
    }
    CompareCandidates();
    int32_t radius = 0;
    Box box;
    bool leaving = false;
    for (size_t i = 0; i < all.size; ++i) {
        const int to = all.keys[i] & 0xFF;
        if (to != c) {
            moves_.push_back({c, static_cast<uint32_t>(i), to});
            leaving = true;
        } else {
            radius = std::max(radius, all.own[i]);
            const Member& m = cluster.members[i];
            box.Add(m.r, m.g, m.b);
        }
    }
    // A backup keeps the bounds that hold for the members leaving.
    if (leaving) Touch(c);
    cluster.radius = radius;
    cluster.box = box;
}

// Sends every member of cluster c to its nearest other centre.
void KMeans::Release(int c) {
    Cluster& cluster = clusters_[static_cast<size_t>(c)];
    cluster.stale = false;
    if (cluster.members.empty()) return;
    int gap = INT_MAX;
    const int* row = apart_.data() + static_cast<size_t>(c * count_);
    for (int j = 0; j < count_; ++j) {
        if (j != c) gap = std::min(gap, row[j]);
    }
    // A member within r of c has a centre within r + gap: none beyond 2r +
    // gap from c is nearer, and (2r + gap)² <= 6r² + 3gap².
    GatherCandidates(c, 6 * int64_t{cluster.radius} + 3 * int64_t{gap}, false);
    Batch& all = LoadBatch(cluster, false);
    for (const uint32_t key : candidates_) Compare(all, static_cast<int>(key & 0xFF));
    for (size_t i = 0; i < all.size; ++i) moves_.push_back({c, static_cast<uint32_t>(i), all.keys[i] & 0xFF});
    Touch(c);
    cluster.radius = 0;
    cluster.box = Box{};
}

void KMeans::ApplyMoves() {
    moving_.clear();
    // From the last, so that each move's position still holds its member.
    for (size_t k = moves_.size(); k-- > 0;) {
        const Move& move = moves_[k];
        Touch(move.from);
        Cluster& from = clusters_[static_cast<size_t>(move.from)];
        const Member member = from.members[move.at];
        from.members[move.at] = from.members.back();
        from.members.pop_back();
        from.sums.Add(ColourOf(member.r, member.g, member.b), -int64_t{member.weight});
        from.changed = true;
        moving_.emplace_back(member, move.to);
    }
    for (const auto& [member, to] : moving_) {
        Touch(to);
        Cluster& cluster = clusters_[static_cast<size_t>(to)];
        cluster.members.push_back(member);
        cluster.sums.Add(ColourOf(member.r, member.g, member.b), member.weight);
        cluster.radius = std::max(cluster.radius, Distance(member.r, member.g, member.b, cluster.centre));
        cluster.box.Add(member.r, member.g, member.b);
        cluster.changed = true;
    }
    moves_.clear();
}

// Assigns the stale clusters' members, then moves each changed centre to
// its members' mean. True when a centre moved.
bool KMeans::Round() {
    for (int c = 0; c < count_; ++c) {
        if (clusters_[static_cast<size_t>(c)].stale && (!trying_ || local_[static_cast<size_t>(c)])) Reassign(c);
    }
    ApplyMoves();
    std::vector<int> moved;
    for (int c = 0; c < count_; ++c) {
        Cluster& cluster = clusters_[static_cast<size_t>(c)];
        if (!cluster.changed) continue;
        cluster.changed = false;
        if (cluster.sums.weight == 0) continue;
        const Rgb mean = cluster.sums.Mean();
        const int shift = SquaredDistance(mean, cluster.centre);
        if (shift == 0) continue;
        SetCentre(c, mean);
        // (a + b)² <= 2a² + 2b²
        cluster.radius = std::min(kFarthest, 2 * cluster.radius + 2 * shift);
        moved.push_back(c);
    }
    for (int c : moved) {
        clusters_[static_cast<size_t>(c)].stale = true;
        MarkNear(c);
    }
    return !moved.empty();
}

// Puts each empty centre on one of the colours that add the most error
// where they are now.
void KMeans::Reseed() {
    std::vector<int> empty;
    for (int c = 0; c < count_; ++c) {
        if (clusters_[static_cast<size_t>(c)].members.empty()) empty.push_back(c);
    }
    if (empty.empty()) return;
    struct Worst {
        int64_t error;
        uint32_t colour;
        Rgb where;
        bool operator<(const Worst& o) const { return error != o.error ? error > o.error : colour < o.colour; }
    };
    std::vector<Worst> worst;
    for (const Cluster& cluster : clusters_) {
        for (const Member& m : cluster.members) {
            const int64_t error = int64_t{m.weight} * Distance(m.r, m.g, m.b, cluster.centre);
            if (error > 0) worst.push_back({error, m.colour, ColourOf(m.r, m.g, m.b)});
        }
    }
    const size_t take = std::min(worst.size(), empty.size());
    std::partial_sort(worst.begin(), worst.begin() + static_cast<ptrdiff_t>(take), worst.end());
    for (size_t k = 0; k < take; ++k) SetCentre(empty[k], worst[k].where);
    for (size_t k = 0; k < take; ++k) MarkNear(empty[k]);
}

// Assigns what is stale without moving a centre.
void KMeans::Settle() {
    for (int c = 0; c < count_; ++c) {
        if (clusters_[static_cast<size_t>(c)].stale) Reassign(c);
    }
    ApplyMoves();
    for (Cluster& cluster : clusters_) cluster.changed = false;
}

void KMeans::Run(int rounds) {
    for (int round = 0; round < rounds; ++round) {
        Reseed();
        Round();
        bool stale = false;
        for (const Cluster& cluster : clusters_) stale |= cluster.stale;
        if (!stale) return;
    }
    Settle();
}

int64_t KMeans::Error() const {
    int64_t error = 0;
    for (const Cluster& cluster : clusters_) error += ErrorAround(cluster.sums, cluster.centre);
    return error;
}

// The means of cluster k's two halves across its direction of largest
// spread, among the axes and diagonals of the colour cube.
bool KMeans::Split(int k, Rgb& upperMean, Rgb& lowerMean, int64_t& gain) const {
    static const int kDirections[13][3] = {{1, 0, 0},  {0, 1, 0},  {0, 0, 1}, {1, 1, 0},  {1, -1, 0},
                                           {1, 0, 1},  {1, 0, -1}, {0, 1, 1}, {0, 1, -1}, {1, 1, 1},
                                           {1, 1, -1}, {1, -1, 1}, {-1, 1, 1}};
    const Cluster& cluster = clusters_[static_cast<size_t>(k)];
    const Rgb& centre = cluster.centre;
    int64_t moment[3][3] = {};
    for (const Member& m : cluster.members) {
        const int d[3] = {m.r - centre.r, m.g - centre.g, m.b - centre.b};
        for (int a = 0; a < 3; ++a) {
            for (int b = a; b < 3; ++b) moment[a][b] += int64_t{m.weight} * d[a] * d[b];
        }
    }
    int best = 0;
    int64_t bestSpread = -1, bestNorm = 1;
    for (int v = 0; v < 13; ++v) {
        const int* u = kDirections[v];
        int64_t spread = 0;
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) spread += u[a] * u[b] * moment[std::min(a, b)][std::max(a, b)];
        }
        const int64_t norm = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
        if (spread * bestNorm > bestSpread * norm) {
            bestSpread = spread;
            bestNorm = norm;
            best = v;
        }
    }
    const int* u = kDirections[best];
    Sums upper, lower;
    for (const Member& m : cluster.members) {
        const int side = u[0] * (m.r - centre.r) + u[1] * (m.g - centre.g) + u[2] * (m.b - centre.b);
        (side > 0 ? upper : lower).Add(ColourOf(m.r, m.g, m.b), m.weight);
    }
    if (upper.weight == 0 || lower.weight == 0) return false;
    upperMean = upper.Mean();
    lowerMean = lower.Mean();
    gain = ErrorAround(cluster.sums, centre) - ErrorAround(upper, upperMean) - ErrorAround(lower, lowerMean);
    return true;
}

// Frees centre j and splits cluster k between it and k's own centre; kept
// when the error a few rounds later is below `error`, which it then becomes.
// A trial whose split gains less than freeing j costs is dropped before its
// rounds, which make up the difference too seldom to pay for themselves.
bool KMeans::TryRelocation(int j, int k, int64_t& error) {
    Rgb upper, lower;
    int64_t gain = 0;
    if (!Split(k, upper, lower, gain)) return false;
    std::vector<uint8_t> staleBefore(static_cast<size_t>(count_));
    for (int c = 0; c < count_; ++c) staleBefore[static_cast<size_t>(c)] = clusters_[static_cast<size_t>(c)].stale;
    trying_ = true;
    Release(j);
    ApplyMoves();
    if (Error() - gain >= error) {
        trying_ = false;
        Restore(staleBefore);
        return false;
    }
    SetCentre(j, upper);
    SetCentre(k, lower);
    Cluster& split = clusters_[static_cast<size_t>(k)];
    split.radius = kFarthest;
    split.stale = true;
    MarkNear(j);
    MarkNear(k);
    // The rounds of a trial assign only around j and k; what they leave
    // stale farther out waits for the rounds after the search.
    for (int c = 0; c < count_; ++c) {
        const Cluster& cluster = clusters_[static_cast<size_t>(c)];
        local_[static_cast<size_t>(c)] = cluster.stale || cluster.changed;
    }
    for (int round = 0; round < kRoundsPerTrial && Round(); ++round) {
    }
    trying_ = false;
    const int64_t now = Error();
    if (now >= error) {
        Restore(staleBefore);
        return false;
    }
    error = now;
    for (const Backup& backup : backups_) backedUp_[static_cast<size_t>(backup.index)] = 0;
    backups_.clear();
    return true;
}

// Puts back what a trial touched, and the stale marks it found.
void KMeans::Restore(const std::vector<uint8_t>& staleBefore) {
    for (Backup& backup : backups_) {
        Cluster& cluster = clusters_[static_cast<size_t>(backup.index)];
        cluster.sums = backup.sums;
        cluster.radius = backup.radius;
        cluster.box = backup.box;
        cluster.members.swap(backup.members);
        if (SquaredDistance(cluster.centre, backup.centre) != 0) SetCentre(backup.index, backup.centre);
    }
    for (int c = 0; c < count_; ++c) {
        clusters_[static_cast<size_t>(c)].stale = staleBefore[static_cast<size_t>(c)];
        clusters_[static_cast<size_t>(c)].changed = false;
    }
    for (const Backup& backup : backups_) backedUp_[static_cast<size_t>(backup.index)] = 0;
    backups_.clear();
}

// Pairs the centres that serve the least (weight times the squared
// distance to the nearest other) with the clusters of most error.
void KMeans::Relocate(int trials) {
    if (count_ < 2) return;
    int64_t error = Error();
    const size_t pairing = std::min<size_t>(kPairing, static_cast<size_t>(count_));
    std::vector<std::pair<int64_t, int>> useless(static_cast<size_t>(count_)), worst(static_cast<size_t>(count_));
    std::vector<std::pair<int, int>> tried;  // since the last relocation kept
    for (int trial = 0; trial < trials && tried.size() < kMaxFailures; ++trial) {
        if (tried.empty()) {
            for (int c = 0; c < count_; ++c) {
                const Cluster& cluster = clusters_[static_cast<size_t>(c)];
                const int* row = apart_.data() + static_cast<size_t>(c * count_);
                int gap = INT_MAX;
                for (int i = 0; i < count_; ++i) gap = std::min(gap, i == c ? INT_MAX : row[i]);
                useless[static_cast<size_t>(c)] = {cluster.sums.weight * gap, c};
                worst[static_cast<size_t>(c)] = {-ErrorAround(cluster.sums, cluster.centre), c};
            }
            std::partial_sort(useless.begin(), useless.begin() + static_cast<ptrdiff_t>(pairing), useless.end());
            std::partial_sort(worst.begin(), worst.begin() + static_cast<ptrdiff_t>(pairing), worst.end());
        }
        int j = -1, k = -1;
        for (size_t a = 0; a < pairing && j < 0; ++a) {
            for (size_t b = 0; b < pairing && j < 0; ++b) {
                const std::pair<int, int> pair{useless[a].second, worst[b].second};
                if (pair.first == pair.second || std::find(tried.begin(), tried.end(), pair) != tried.end()) continue;
                j = pair.first;
                k = pair.second;
            }
        }
        if (j < 0) break;
        if (TryRelocation(j, k, error)) {
            tried.clear();
        } else {
            tried.emplace_back(j, k);
        }
    }
}

std::vector<Rgb> KMeans::Centres() const {
    std::vector<Rgb> centres;
    for (const Cluster& cluster : clusters_) centres.push_back(cluster.centre);
    return centres;
}

std::vector<uint8_t> KMeans::Entries() const {
    size_t n = 0;
    for (const Cluster& cluster : clusters_) n += cluster.members.size();
    std::vector<uint8_t> entries(n);
    for (size_t c = 0; c < clusters_.size(); ++c) {
        for (const Member& m : clusters_[c].members) entries[m.colour] = static_cast<uint8_t>(c);
    }
    return entries;
}

}  // namespace pixels::quantizer
