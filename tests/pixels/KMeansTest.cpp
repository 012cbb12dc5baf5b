#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pixels/quantizer/KMeans.h"
#include "support/XorShift.h"

// KMeans prunes: it reassigns only clusters a moved centre may reach, and a
// member meets only the centres near enough to win. Here it is run beside
// plain Lloyd rounds that compare every colour with every centre.
namespace {

using pixels::quantizer::Rgb;

using Random = XorShift;

int Distance(const Rgb& a, const Rgb& b) {
    return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

// The nearest centre, ties to the lower index.
uint8_t Nearest(const Rgb& colour, const std::vector<Rgb>& centres) {
    size_t best = 0;
    for (size_t k = 1; k < centres.size(); ++k)
        if (Distance(colour, centres[k]) < Distance(colour, centres[best])) best = k;
    return static_cast<uint8_t>(best);
}

bool Same(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Rgb& x, const Rgb& y) { return x.r == y.r && x.g == y.g && x.b == y.b; });
}

// Lloyd rounds without pruning, under KMeans' rules: empty centres first go
// to the colours that add the most error (ties to the lower colour), a
// centre moves to its members' rounded mean only when its members changed,
// and the rounds stop once no centre moves; the entries are then nearest.
struct PlainLloyd {
    const std::vector<Rgb>& colours;
    const std::vector<uint32_t>& weights;
    std::vector<Rgb> centres;
    std::vector<uint8_t> entry;

    void Reseed() {
        std::vector<size_t> empty;
        std::vector<uint32_t> used(centres.size(), 0);
        for (uint8_t e : entry) ++used[e];
        for (size_t k = 0; k < centres.size(); ++k)
            if (used[k] == 0) empty.push_back(k);
        struct Worst {
            int64_t error;
            uint32_t colour;
        };
        std::vector<Worst> worst;
        for (size_t i = 0; i < colours.size(); ++i) {
            const int64_t error = int64_t{weights[i]} * Distance(colours[i], centres[entry[i]]);
            if (error > 0) worst.push_back({error, static_cast<uint32_t>(i)});
        }
        std::sort(worst.begin(), worst.end(), [](const Worst& a, const Worst& b) {
            return a.error != b.error ? a.error > b.error : a.colour < b.colour;
        });
        for (size_t k = 0; k < std::min(worst.size(), empty.size()); ++k) centres[empty[k]] = colours[worst[k].colour];
    }

    void Run(int rounds) {
        for (int round = 0; round < rounds; ++round) {
            Reseed();
            std::vector<uint8_t> next(colours.size());
            std::vector<bool> changed(centres.size(), false);
            for (size_t i = 0; i < colours.size(); ++i) {
                next[i] = Nearest(colours[i], centres);
                if (next[i] != entry[i]) changed[next[i]] = changed[entry[i]] = true;
            }
            entry = next;
            bool moved = false;
            for (size_t k = 0; k < centres.size(); ++k) {
                if (!changed[k]) continue;
                int64_t w = 0, r = 0, g = 0, b = 0;
                for (size_t i = 0; i < colours.size(); ++i) {
                    if (entry[i] != k) continue;
                    w += weights[i];
                    r += int64_t{weights[i]} * colours[i].r;
                    g += int64_t{weights[i]} * colours[i].g;
                    b += int64_t{weights[i]} * colours[i].b;
                }
                if (w == 0) continue;
                const Rgb mean{static_cast<int>((r + w / 2) / w), static_cast<int>((g + w / 2) / w),
                               static_cast<int>((b + w / 2) / w)};
                moved |= Distance(mean, centres[k]) != 0;
                centres[k] = mean;
            }
            if (!moved) return;
        }
        for (size_t i = 0; i < colours.size(); ++i) entry[i] = Nearest(colours[i], centres);
    }
};

struct Case {
    size_t colours;
    size_t centres;
    uint32_t spread;  // of the colours around a few blobs, 0 for the whole cube
};

TEST(KMeansTest, PrunedRoundsMatchPlainLloydAndEveryEntryIsNearest) {
    const Case cases[] = {{50, 8, 0}, {600, 16, 40}, {3000, 64, 24}, {3000, 256, 0}, {6000, 200, 6}};
    Random random{0xC0FFEEu};
    for (const Case& c : cases) {
        std::vector<Rgb> blobs;
        for (int k = 0; k < 12; ++k)
            blobs.push_back({static_cast<int>(random.Below(256)), static_cast<int>(random.Below(256)),
                             static_cast<int>(random.Below(256))});
        std::vector<Rgb> colours;
        std::vector<uint32_t> weights;
        for (size_t i = 0; i < c.colours; ++i) {
            Rgb colour{static_cast<int>(random.Below(256)), static_cast<int>(random.Below(256)),
                       static_cast<int>(random.Below(256))};
            if (c.spread != 0) {
                const Rgb& at = blobs[random.Below(static_cast<uint32_t>(blobs.size()))];
                auto near = [&](int v) {
                    return std::clamp(v + static_cast<int>(random.Below(2 * c.spread + 1)) - static_cast<int>(c.spread),
                                      0, 255);
                };
                colour = {near(at.r), near(at.g), near(at.b)};
            }
            colours.push_back(colour);
            weights.push_back(1 + random.Below(random.Below(4) == 0 ? 5000 : 20));
        }
        // Centres on some of the colours, some repeated so that ties and
        // empty clusters occur; members start on a random centre.
        std::vector<Rgb> centres;
        for (size_t k = 0; k < c.centres; ++k)
            centres.push_back(colours[random.Below(static_cast<uint32_t>(std::min(c.colours, c.centres)))]);
        std::vector<uint8_t> start(c.colours);
        for (uint8_t& s : start) s = static_cast<uint8_t>(random.Below(static_cast<uint32_t>(c.centres)));

        for (const int rounds : {1, 2, 5, 30}) {
            pixels::quantizer::KMeans pruned(colours, weights, centres, start);
            pruned.Run(rounds);
            PlainLloyd plain{colours, weights, centres, start};
            plain.Run(rounds);
            const std::vector<Rgb> got = pruned.Centres();
            const std::vector<uint8_t> entries = pruned.Entries();
            ASSERT_TRUE(Same(got, plain.centres)) << c.colours << " colours, " << c.centres << " centres, " << rounds;
            ASSERT_EQ(entries, plain.entry) << c.colours << " colours, " << c.centres << " centres, " << rounds;
            for (size_t i = 0; i < colours.size(); ++i)
                ASSERT_EQ(entries[i], Nearest(colours[i], got)) << "colour " << i;
        }
        // Relocation keeps the promise too: afterwards every entry is nearest.
        pixels::quantizer::KMeans relocated(colours, weights, centres, start);
        relocated.Run(3);
        relocated.Relocate(4);
        relocated.Run(3);
        const std::vector<Rgb> got = relocated.Centres();
        const std::vector<uint8_t> entries = relocated.Entries();
        for (size_t i = 0; i < colours.size(); ++i)
            ASSERT_EQ(entries[i], Nearest(colours[i], got)) << c.colours << " colours, colour " << i;
    }
}

}  // namespace
