#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/common/BulkCopy.h"
#include "simd/Cpu.h"
#include "support/XorShift.h"

namespace {

struct NamedForm {
    std::string name;
    bulkcopy::Form form;
};

// Every form the CPU runs, and the copy the codecs call.
std::vector<NamedForm> Forms() {
    std::vector<NamedForm> forms;
    for (simd::Level level : {simd::Level::kPortable, simd::Level::kSse2, simd::Level::kAvx2}) {
        if (level <= simd::SupportedLevel()) forms.push_back({simd::LevelName(level), bulkcopy::FormFor(level)});
    }
    forms.push_back({"Copy", bulkcopy::Copy});
    return forms;
}

// One arena holds both sides, so that a distance (mod 4096) places the
// destination exactly. Random bytes all over it show a store outside the
// destination, even one of the source's neighbours.
struct Arena {
    std::vector<uint8_t> bytes;
    uint8_t* base;
    Arena(size_t size, XorShift& random) : bytes(size + 8192) {
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random.Next());
        base = bytes.data() + ((4096 - reinterpret_cast<uintptr_t>(bytes.data()) % 4096) % 4096);
    }
};

void ExpectCopies(const NamedForm& f, size_t bytes, size_t inAt, size_t distance, XorShift& random) {
    SCOPED_TRACE(f.name + ": " + std::to_string(bytes) + " bytes, source at " + std::to_string(inAt) + ", distance " +
                 std::to_string(distance));
    // The destination sits after the source, far enough not to overlap it.
    const size_t outAt = inAt + (bytes + 64 + 4095) / 4096 * 4096 + distance;
    Arena arena(outAt + bytes + 64, random);
    uint8_t* in = arena.base + inAt;
    uint8_t* out = arena.base + outAt;
    const std::vector<uint8_t> before(arena.bytes);

    f.form(out, in, bytes);

    ASSERT_EQ(std::memcmp(out, in, bytes), 0);
    // Nothing else changed, the source included.
    std::vector<uint8_t> after(arena.bytes);
    const size_t outOffset = static_cast<size_t>(out - arena.bytes.data());
    std::memcpy(after.data() + outOffset, before.data() + outOffset, bytes);
    ASSERT_EQ(after, before);
}

// Sizes around each form's block and turn and around the size where the
// codecs' copy leaves memcpy; the distances memcpy is slow at and those
// beside them.
TEST(BulkCopyTest, EveryFormCopiesExactlyItsBytes) {
    const size_t sizes[] = {0,   1,   15,  16,  17,   31,   32,   33,   63,   64,   65,    127,   128,
                            129, 200, 255, 256, 1000, 2047, 2048, 2049, 4096, 4099, 16384, 16411, 70001};
    const size_t distances[] = {0, 1, 2, 7, 16, 31, 32, 45, 63, 64, 65, 2048, 4095};
    XorShift random{0x2545F491u};
    for (const NamedForm& f : Forms()) {
        for (size_t bytes : sizes) {
            for (size_t distance : distances) ExpectCopies(f, bytes, 64 + random.Below(64), distance, random);
        }
    }
}

// Every alignment of either side at one size of each path.
TEST(BulkCopyTest, EveryAlignmentCopies) {
    XorShift random{0x9E3779B9u};
    for (const NamedForm& f : Forms()) {
        for (size_t bytes : {size_t{37}, size_t{300}, size_t{5003}}) {
            for (size_t inAt = 0; inAt < 64; ++inAt) ExpectCopies(f, bytes, inAt, random.Below(128), random);
        }
    }
}

TEST(BulkCopyTest, JustAfterIsOneTo63BytesModulo4096) {
    alignas(4096) static uint8_t page[3 * 4096];
    for (size_t distance = 0; distance < 2 * 4096; ++distance) {
        const bool want = distance % 4096 >= 1 && distance % 4096 <= 63;
        ASSERT_EQ(bulkcopy::JustAfter(page + 100 + distance, page + 100), want) << distance;
    }
}

}  // namespace
