#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pixels/quantizer/Rgb.h"
#include "simd/Cpu.h"

namespace pixels::quantizer {

// k-means over weighted colours with integer centres, so that every
// assignment is an exact integer comparison and the result is the same on
// every build. A cluster's members are assigned again only when its centre
// or a centre within twice its radius moved; a member compares its centre
// only with the centres within twice its own distance from it.
class KMeans {
public:
    // `assignment` gives each colour's first centre among `centres`.
    KMeans(const std::vector<Rgb>& colours, const std::vector<uint32_t>& weights, const std::vector<Rgb>& centres,
           const std::vector<uint8_t>& assignment);
    // At most `rounds` Lloyd rounds, fewer once no centre moves; then every
    // colour's entry is its nearest centre, ties to the lower index.
    void Run(int rounds);
    // Moves little-used centres into the clusters that lose the most, each
    // move kept only when a few rounds after it the error is lower.
    void Relocate(int trials);
    std::vector<Rgb> Centres() const;
    // After Run: each colour's centre.
    std::vector<uint8_t> Entries() const;

private:
    struct Member {
        uint8_t r, g, b;
        uint32_t weight;
        uint32_t colour;  // index into the colours given
    };
    // The channels' least and greatest over some colours.
    struct Box {
        int low[3] = {255, 255, 255};
        int high[3] = {0, 0, 0};
        void Add(int r, int g, int b) {
            low[0] = r < low[0] ? r : low[0];
            low[1] = g < low[1] ? g : low[1];
            low[2] = b < low[2] ? b : low[2];
            high[0] = r > high[0] ? r : high[0];
            high[1] = g > high[1] ? g : high[1];
            high[2] = b > high[2] ? b : high[2];
        }
    };
    struct Cluster {
        Rgb centre{0, 0, 0};
        Sums sums;   // of the members
        int radius;  // squared; at least every member's distance to the centre
        Box box;     // holds every member
        bool stale;  // a member may have a nearer centre
        bool changed;
        std::vector<Member> members;
    };
    // A cluster as it was before a relocation touched it.
    struct Backup {
        int index;
        Rgb centre;
        Sums sums;
        int radius;
        Box box;
        std::vector<Member> members;
    };

    bool Round();
    void Reseed();
    void Settle();
    void Reassign(int c);
    void Release(int c);
    struct Batch;
    void GatherCandidates(int c, int64_t limit, bool withOwn);
    Batch& LoadBatch(const Cluster& cluster, bool places);
    void LoadMembers(int c);
    void Compare(Batch& batch, int j);
    void Narrow(const Batch& from, Batch& to, uint32_t reach);
    void CompareCandidates();
    void ApplyMoves();
    void SetCentre(int c, const Rgb& centre);
    void MarkNear(int c);
    bool MayTake(const Cluster& cluster, const Rgb& other) const;
    void Touch(int c);
    int64_t Error() const;
    bool Split(int k, Rgb& upper, Rgb& lower, int64_t& gain) const;
    bool TryRelocation(int j, int k, int64_t& error);
    void Restore(const std::vector<uint8_t>& staleBefore);

    int count_;
    simd::Level level_ = simd::ActiveLevel();  // of the distance kernels
    std::vector<Cluster> clusters_;
    std::vector<int> apart_;  // count_ × count_ squared distances between centres
    // The centres a cluster's members are compared with: reach << 8 | index.
    std::vector<uint32_t> candidates_;
    // Members being compared, each with its red and green, blue, key (squared
    // distance << 8 | index of the nearest centre so far: the lowest key is
    // the nearest, ties to the lower index), squared distance to its own
    // centre, and place in the batch it was narrowed from.
    struct Batch {
        std::vector<uint32_t> rg, blue;
        std::vector<int32_t> keys, own;
        std::vector<uint32_t> at;
        size_t size = 0;
        void Resize(size_t count);
    };
    Batch batches_[3];
    struct Move {
        int from;
        uint32_t at;  // in from's members
        int to;
    };
    std::vector<Move> moves_;
    std::vector<std::pair<Member, int>> moving_;
    // While a relocation is tried: what it touched, to be put back.
    bool trying_ = false;
    std::vector<uint8_t> backedUp_;
    std::vector<uint8_t> local_;  // the clusters its rounds assign
    std::vector<Backup> backups_;
};

}  // namespace pixels::quantizer
