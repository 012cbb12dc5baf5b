#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "codecs/pcx/PcxKernels.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint8_t Noise(uint32_t& state) {
    state = state * 1103515245u + 12345u;
    return static_cast<uint8_t>(state >> 16);
}

Bytes InterleaveByHand(const Bytes& r, const Bytes& g, const Bytes& b) {
    Bytes out;
    for (size_t x = 0; x < r.size(); ++x) out.insert(out.end(), {r[x], g[x], b[x]});
    return out;
}

using InterleaveFn = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, size_t, uint8_t*);

// Every width around the vector block, with guard bytes after the row: the
// row is exact and nothing past it is written.
TEST(PcxKernelsTest, InterleaveWritesTheRowExactly) {
    std::vector<std::pair<const char*, InterleaveFn>> forms = {{"portable", pcxkernels::InterleavePortable}};
#if IMAGEREADER_SSE2
    forms.push_back({"sse2", pcxkernels::InterleaveSse2});
#endif
    uint32_t state = 7;
    for (const auto& form : forms) {
        for (size_t width = 0; width <= 70; ++width) {
            SCOPED_TRACE(std::string(form.first) + " width " + std::to_string(width));
            Bytes r(width), g(width), b(width);
            for (size_t x = 0; x < width; ++x) {
                r[x] = Noise(state);
                g[x] = Noise(state);
                b[x] = Noise(state);
            }
            Bytes out(3 * width + 16, 0xEE);
            form.second(r.data(), g.data(), b.data(), width, out.data());
            EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(3 * width)),
                      InterleaveByHand(r, g, b));
            EXPECT_EQ(Bytes(out.begin() + static_cast<std::ptrdiff_t>(3 * width), out.end()), Bytes(16, 0xEE));
        }
    }
}

using CopyLiteralsFn = size_t (*)(const uint8_t*, uint8_t*);

// A byte of 0xC0 or more at each place of the block, and none: the count
// stops just before it, whatever the bytes around it, and the whole block is
// copied.
TEST(PcxKernelsTest, CopyLiteralsStopsAtTheFirstRunByte) {
    std::vector<std::tuple<const char*, CopyLiteralsFn, size_t>> forms = {
        {"portable", pcxkernels::CopyLiteralsPortable, 8}};
#if IMAGEREADER_SSE2
    forms.push_back({"sse2", pcxkernels::CopyLiteralsSse2, 16});
#endif
    uint32_t state = 11;
    for (const auto& [name, copy, block] : forms) {
        for (uint8_t runByte : {uint8_t{0xC0}, uint8_t{0xFF}}) {
            for (size_t at = 0; at <= block; ++at) {
                SCOPED_TRACE(std::string(name) + " run byte at " + std::to_string(at));
                Bytes in(block);
                for (size_t i = 0; i < block; ++i)
                    in[i] = i < at ? static_cast<uint8_t>(Noise(state) % 0xC0) : Noise(state);
                if (at < block) in[at] = runByte;
                Bytes out(block + 8, 0xEE);
                EXPECT_EQ(copy(in.data(), out.data()), at);
                EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(block)), in);
                EXPECT_EQ(Bytes(out.begin() + static_cast<std::ptrdiff_t>(block), out.end()), Bytes(8, 0xEE));
            }
        }
    }
}

// Pixel x takes bit k from bit 7 - x % 8 of byte x / 8 of plane k.
template <size_t kPlanes>
void ExpectPackedPlanes(uint32_t seed) {
    SCOPED_TRACE(std::to_string(kPlanes) + " planes");
    constexpr size_t kBytes = 5;
    uint32_t state = seed;
    Bytes planes[4];
    const uint8_t* pointers[4] = {};
    for (size_t k = 0; k < kPlanes; ++k) {
        planes[k].resize(kBytes);
        for (uint8_t& v : planes[k]) v = Noise(state);
        pointers[k] = planes[k].data();
    }
    Bytes want(4 * kBytes, 0);
    for (size_t x = 0; x < 8 * kBytes; ++x) {
        uint8_t pixel = 0;
        for (size_t k = 0; k < kPlanes; ++k) {
            if (planes[k][x / 8] & (0x80u >> (x % 8))) pixel = static_cast<uint8_t>(pixel | (1u << k));
        }
        want[x / 2] = static_cast<uint8_t>(want[x / 2] | (x % 2 == 0 ? pixel << 4 : pixel));
    }
    Bytes got(4 * kBytes, 0xEE);
    pcxkernels::PackPlanes<kPlanes>(pointers, kBytes, got.data());
    EXPECT_EQ(got, want);
}

TEST(PcxKernelsTest, PackPlanesGivesBitKFromPlaneK) {
    ExpectPackedPlanes<2>(1);
    ExpectPackedPlanes<3>(2);
    ExpectPackedPlanes<4>(3);
}

#if IMAGEREADER_SSE2
// Packets by hand: the run starts of a block, and its bytes decoded.
struct HandDecoded {
    uint64_t runs = 0;
    Bytes out;
    size_t used = 0;
};

HandDecoded DecodeByHand(const uint8_t* in) {
    HandDecoded d;
    size_t at = 0;
    while (at < 64) {
        if (in[at] >= 0xC0) {
            d.runs |= uint64_t{1} << at;
            d.out.insert(d.out.end(), in[at] & 0x3Fu, in[at + 1]);
            at += 2;
        } else {
            d.out.push_back(in[at++]);
        }
    }
    d.used = at;
    return d;
}

// Blocks of every mix, from all literals to all runs, with runs of 0 to 63
// and run bytes standing for values: the run starts, the output and the
// bytes taken are the packets', and nothing past the bound is written.
TEST(PcxKernelsTest, BlocksDecodeAsPacketByPacket) {
    uint32_t state = 11;
    for (int trial = 0; trial < 3000; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const int highShare = trial % 9;  // in eighths
        Bytes in(pcxkernels::kBlockInput);
        for (uint8_t& b : in) {
            const uint8_t r = Noise(state);
            b = (r & 7) < highShare ? static_cast<uint8_t>(0xC0 | (trial % 3 == 0 ? r >> 2 : (r >> 6) + 1)) : r % 0xC0;
        }
        const HandDecoded want = DecodeByHand(in.data());
        const uint64_t runs = pcxkernels::RunStarts(pcxkernels::HighBytes64(in.data()));
        ASSERT_EQ(runs, want.runs);
        const size_t bound = pcxkernels::BlockOutputBound(runs);
        ASSERT_LE(want.out.size(), bound);
        Bytes out(bound + 16, 0xEE);
        size_t used = 0;
        const size_t n = pcxkernels::DecodeBlock(in.data(), runs, out.data(), used);
        ASSERT_EQ(used, want.used);
        ASSERT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)), want.out);
        EXPECT_EQ(Bytes(out.begin() + static_cast<std::ptrdiff_t>(bound), out.end()), Bytes(16, 0xEE));
    }
}
#endif

}  // namespace
