#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/internal/quantizer/NearestEntry.h"
#include "host/internal/quantizer/Rgb.h"

namespace qmblit {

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

}  // namespace qmblit
