#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "pixels/quantizer/Distances.h"
#include "simd/Cpu.h"
#include "support/XorShift.h"

// The forms of every level the CPU runs against the portable forms, over
// the same random inputs.
namespace {

using pixels::quantizer::Rgb;
namespace distances = pixels::quantizer::distances;

std::vector<simd::Level> LevelsAboveThePortable() {
    std::vector<simd::Level> levels;
    for (simd::Level level : {simd::Level::kSse2, simd::Level::kSsse3, simd::Level::kAvx2}) {
        if (level <= simd::SupportedLevel()) levels.push_back(level);
    }
    return levels;
}

// Distances near the bound, on it and past it, at every count around the
// vector widths; `self` anywhere or nowhere.
TEST(DistancesTest, GatherWithinMatchesThePortableForm) {
    XorShift random{0x9E3779B9u};
    for (const simd::Level level : LevelsAboveThePortable()) {
        for (int count = 0; count <= 40; ++count) {
            for (int round = 0; round < 20; ++round) {
                SCOPED_TRACE(std::string(simd::LevelName(level)) + " count " + std::to_string(count) + " round " +
                             std::to_string(round));
                const int within = round == 0 ? 3 * 255 * 255 : static_cast<int>(random.Below(3 * 255 * 255));
                std::vector<int> row(static_cast<size_t>(count));
                for (int& d : row) {
                    const uint32_t pick = random.Below(4);
                    d = pick == 0 ? within : pick == 1 ? within + 1 : static_cast<int>(random.Below(3 * 255 * 255 + 1));
                }
                const int self = count == 0 ? -1 : static_cast<int>(random.Below(static_cast<uint32_t>(count) + 1)) - 1;
                std::vector<uint32_t> want(static_cast<size_t>(count) + 1), got(static_cast<size_t>(count) + 1, 0xAB);
                const size_t n = distances::GatherWithinPortable(row.data(), count, within, self, want.data());
                ASSERT_EQ(distances::GatherWithin(level, row.data(), count, within, self, got.data()), n);
                want.resize(n);
                got.resize(n);
                EXPECT_EQ(got, want);
            }
        }
    }
}

// Keys lowered over several centres in turn, from the unset key on, with
// colours and centres at the cube's corners as well as inside it.
TEST(DistancesTest, LowerKeysMatchesThePortableForm) {
    XorShift random{12345u};
    const auto channel = [&random] {
        const uint32_t pick = random.Below(5);
        return pick == 0 ? 0 : pick == 1 ? 255 : static_cast<int>(random.Below(256));
    };
    for (const simd::Level level : LevelsAboveThePortable()) {
        for (size_t padded = 0; padded <= 44; padded += 4) {
            SCOPED_TRACE(std::string(simd::LevelName(level)) + " padded " + std::to_string(padded));
            std::vector<uint32_t> rg(padded), blue(padded);
            for (size_t i = 0; i < padded; ++i) {
                rg[i] = static_cast<uint32_t>(channel()) | static_cast<uint32_t>(channel()) << 16;
                blue[i] = static_cast<uint32_t>(channel());
            }
            std::vector<int32_t> want(padded + 1, INT32_MAX), got(padded + 1, INT32_MAX);
            want[padded] = got[padded] = -7;  // past the keys: stays
            for (int j = 0; j < 12; ++j) {
                const Rgb centre{channel(), channel(), channel()};
                const int index = static_cast<int>(random.Below(256));
                distances::LowerKeysPortable(rg.data(), blue.data(), want.data(), padded, centre, index);
                distances::LowerKeys(level, rg.data(), blue.data(), got.data(), padded, centre, index);
                ASSERT_EQ(got, want) << "centre " << j;
            }
        }
    }
}

}  // namespace
