#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "codecs/pcx/PcxKernels.h"
#include "simd/Cpu.h"
#include "support/XorShift.h"

// Every form of every level the CPU runs, against plain walks of the same
// random inputs.
namespace {

using Bytes = std::vector<uint8_t>;

std::vector<simd::Level> LevelsThisCpuRuns() {
    std::vector<simd::Level> levels;
    for (simd::Level level : {simd::Level::kPortable, simd::Level::kSse2, simd::Level::kSsse3, simd::Level::kAvx2}) {
        if (level <= simd::SupportedLevel()) levels.push_back(level);
    }
    return levels;
}

uint8_t Noise(XorShift& random) { return static_cast<uint8_t>(random.Next() >> 8); }

Bytes InterleaveByHand(const Bytes& r, const Bytes& g, const Bytes& b) {
    Bytes out;
    for (size_t x = 0; x < r.size(); ++x) out.insert(out.end(), {r[x], g[x], b[x]});
    return out;
}

// Every width around the vector blocks, with guard bytes after the row: the
// row is exact and nothing past it is written.
TEST(PcxKernelsTest, InterleaveWritesTheRowExactly) {
    XorShift random{7};
    for (const simd::Level level : LevelsThisCpuRuns()) {
        const pcxkernels::InterleaveFn interleave = pcxkernels::InterleaveFor(level);
        for (size_t width = 0; width <= 100; ++width) {
            SCOPED_TRACE(std::string(simd::LevelName(level)) + " width " + std::to_string(width));
            Bytes r(width), g(width), b(width);
            for (size_t x = 0; x < width; ++x) {
                r[x] = Noise(random);
                g[x] = Noise(random);
                b[x] = Noise(random);
            }
            Bytes out(3 * width + 16, 0xEE);
            interleave(r.data(), g.data(), b.data(), width, out.data());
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
#if IMAGEREADER_SIMD_BUILT
    if (simd::SupportedLevel() >= simd::Level::kSse2) forms.push_back({"sse2", pcxkernels::CopyLiteralsSse2, 16});
#endif
    XorShift random{11};
    for (const auto& [name, copy, block] : forms) {
        for (uint8_t runByte : {uint8_t{0xC0}, uint8_t{0xFF}}) {
            for (size_t at = 0; at <= block; ++at) {
                SCOPED_TRACE(std::string(name) + " run byte at " + std::to_string(at));
                Bytes in(block);
                for (size_t i = 0; i < block; ++i)
                    in[i] = i < at ? static_cast<uint8_t>(Noise(random) % 0xC0) : Noise(random);
                if (at < block) in[at] = runByte;
                Bytes out(block + 8, 0xEE);
                EXPECT_EQ(copy(in.data(), out.data()), at);
                EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(block)), in);
                EXPECT_EQ(Bytes(out.begin() + static_cast<std::ptrdiff_t>(block), out.end()), Bytes(8, 0xEE));
            }
        }
    }
}

// Pixel x takes bit k from bit 7 - x % 8 of byte x / 8 of plane k; every
// byte count around the vector blocks, nothing written past 4 × bytes.
template <size_t kPlanes>
void ExpectPackedPlanes(simd::Level level, XorShift& random) {
    const pcxkernels::PackPlanesFn pack = pcxkernels::PackPlanesFor<kPlanes>(level);
    for (size_t bytes = 0; bytes <= 80; ++bytes) {
        SCOPED_TRACE(std::string(simd::LevelName(level)) + " " + std::to_string(kPlanes) + " planes of " +
                     std::to_string(bytes) + " bytes");
        Bytes planes[4];
        const uint8_t* pointers[4] = {};
        for (size_t k = 0; k < kPlanes; ++k) {
            planes[k].resize(bytes);
            for (uint8_t& v : planes[k]) v = Noise(random);
            pointers[k] = planes[k].data();
        }
        Bytes want(4 * bytes + 16, 0xEE);
        std::fill(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(4 * bytes), 0);
        for (size_t x = 0; x < 8 * bytes; ++x) {
            uint8_t pixel = 0;
            for (size_t k = 0; k < kPlanes; ++k) {
                if (planes[k][x / 8] & (0x80u >> (x % 8))) pixel = static_cast<uint8_t>(pixel | (1u << k));
            }
            want[x / 2] = static_cast<uint8_t>(want[x / 2] | (x % 2 == 0 ? pixel << 4 : pixel));
        }
        Bytes got(4 * bytes + 16, 0xEE);
        pack(pointers, bytes, got.data());
        EXPECT_EQ(got, want);
    }
}

TEST(PcxKernelsTest, PackPlanesGivesBitKFromPlaneK) {
    XorShift random{3};
    for (const simd::Level level : LevelsThisCpuRuns()) {
        ExpectPackedPlanes<2>(level, random);
        ExpectPackedPlanes<3>(level, random);
        ExpectPackedPlanes<4>(level, random);
    }
}

// A run-length stream of one kind: runs make up `runShare` of the packets
// (in sixteenths), of lengths 1 to `longest` (0 too when `zeros`); literals
// come in stretches of 1 to `stretch`.
struct StreamKind {
    const char* name;
    uint32_t runShare;
    uint32_t longest;
    uint32_t stretch;
    bool zeros;
};

const StreamKind kStreamKinds[] = {
    {"photo", 6, 3, 4, false},     {"drawing", 10, 40, 3, false}, {"long runs", 15, 63, 1, false},
    {"literals", 1, 2, 40, false}, {"any", 8, 63, 20, true},      {"runs only", 16, 63, 1, true},
};

Bytes MakeStream(const StreamKind& kind, size_t packets, XorShift& random) {
    Bytes in;
    for (size_t p = 0; p < packets; ++p) {
        if (random.Below(16) < kind.runShare) {
            const uint32_t length = kind.zeros ? random.Below(kind.longest + 1) : 1 + random.Below(kind.longest);
            in.push_back(static_cast<uint8_t>(0xC0 | length));
            in.push_back(Noise(random));
        } else {
            for (uint32_t n = 1 + random.Below(kind.stretch); n > 0; --n)
                in.push_back(static_cast<uint8_t>(random.Below(0xC0)));
        }
    }
    return in;
}

// The packets walked one by one from `in` while they fit `count` bytes (runs
// of none always do): the output, and after each packet the input taken so
// far.
struct Walk {
    Bytes out;
    std::vector<size_t> packetEnds;  // output bytes when the input taken is each packet's end
    std::vector<size_t> inputEnds;
};

Walk WalkPackets(const Bytes& in, size_t count) {
    Walk w;
    size_t at = 0;
    while (at < in.size()) {
        if (in[at] < 0xC0) {
            if (w.out.size() == count) break;
            w.out.push_back(in[at++]);
        } else {
            if (at + 2 > in.size() || (in[at] & 0x3Fu) > count - w.out.size()) break;
            w.out.insert(w.out.end(), in[at] & 0x3Fu, in[at + 1]);
            at += 2;
        }
        w.packetEnds.push_back(w.out.size());
        w.inputEnds.push_back(at);
    }
    return w;
}

// Streams of every kind, cut anywhere, decoded into buffers of exactly
// `room` bytes (so that the sanitizer sees any store past them) from any
// start: what the span gives is the walk's output up to a packet's end, and
// it goes as far as its fast paths promise: to `count`, to a run that would
// pass it, to the last block of room, or to the last scan of input.
TEST(PcxKernelsTest, DecodeSpanGivesWhatThePacketsGive) {
    XorShift random{0x5EED};
    for (const simd::Level level : LevelsThisCpuRuns()) {
        const pcxkernels::DecodeSpanFn decodeSpan = pcxkernels::DecodeSpanFor(level);
        for (const StreamKind& kind : kStreamKinds) {
            for (int trial = 0; trial < 400; ++trial) {
                SCOPED_TRACE(std::string(simd::LevelName(level)) + " " + kind.name + " trial " + std::to_string(trial));
                Bytes stream = MakeStream(kind, 1 + random.Below(trial % 4 == 0 ? 40 : 600), random);
                stream.resize(random.Below(static_cast<uint32_t>(stream.size()) + 1));
                const size_t start = random.Below(70);
                const size_t count = start + random.Below(3000);
                const size_t room = count + (trial % 3 == 0 ? 0 : random.Below(130));
                const Walk walk = WalkPackets(stream, count - start);

                Bytes out(room, 0xEE);
                const uint8_t* next = stream.data();
                const size_t done = decodeSpan(next, stream.data() + stream.size(), out.data(), start, count, room);
                const size_t taken = static_cast<size_t>(next - stream.data());
                const size_t made = done - start;
                ASSERT_LE(done, count);
                ASSERT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(start)), Bytes(start, 0xEE));
                ASSERT_EQ(Bytes(out.begin() + static_cast<std::ptrdiff_t>(start),
                                out.begin() + static_cast<std::ptrdiff_t>(done)),
                          Bytes(walk.out.begin(), walk.out.begin() + static_cast<std::ptrdiff_t>(made)));
                if (taken > 0) {
                    size_t p = 0;
                    while (p < walk.inputEnds.size() && walk.inputEnds[p] < taken) ++p;
                    ASSERT_LT(p, walk.inputEnds.size());
                    ASSERT_EQ(walk.inputEnds[p], taken);
                    ASSERT_EQ(walk.packetEnds[p], made);
                } else {
                    ASSERT_EQ(made, 0u);
                }
                const bool runPassesCount =
                    taken + 2 <= stream.size() && stream[taken] >= 0xC0 && (stream[taken] & 0x3Fu) > count - done;
                const bool reachedAnEnd = done == count || runPassesCount || done + 64 > room ||
                                          stream.size() - taken < pcxkernels::PortableSteps::kLiteralBlock ||
                                          (level != simd::Level::kPortable && stream.size() - taken < 16);
                EXPECT_TRUE(reachedAnEnd)
                    << "stopped at " << done << " of " << count << ", input " << taken << " of " << stream.size();
            }
        }
    }
}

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
// and run bytes standing for values: the run starts, the output, its exact
// count where a level takes one, and the bytes taken are the packets', and nothing past the stores' reach
// is written.
template <class Steps>
void ExpectBlocksDecodePacketByPacket(const char* name) {
    XorShift random{11};
    for (int trial = 0; trial < 3000; ++trial) {
        SCOPED_TRACE(std::string(name) + " trial " + std::to_string(trial));
        const uint32_t highShare = static_cast<uint32_t>(trial % 9);  // in eighths
        Bytes in(Steps::kBlockInput);
        for (uint8_t& b : in) {
            const uint8_t r = Noise(random);
            b = (r & 7u) < highShare ? static_cast<uint8_t>(0xC0 | (trial % 3 == 0 ? r >> 2 : (r >> 6) + 1))
                                     : static_cast<uint8_t>(r % 0xC0);
        }
        const HandDecoded want = DecodeByHand(in.data());
        const uint64_t runs = Steps::Runs(in.data());
        ASSERT_EQ(runs, want.runs);
        if constexpr (Steps::kExactTail) {
            ASSERT_EQ(Steps::ExactOutput(in.data(), runs), want.out.size());
        }
        ASSERT_LE(want.out.size(), Steps::OutputBound(runs));
        const size_t reach = want.out.size() + Steps::kBlockReach;
        Bytes out(reach + 16, 0xEE);
        size_t used = 0;
        const size_t n = Steps::DecodeBlock(in.data(), runs, out.data(), used);
        ASSERT_EQ(used, want.used);
        ASSERT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)), want.out);
        EXPECT_EQ(Bytes(out.begin() + static_cast<std::ptrdiff_t>(reach), out.end()), Bytes(16, 0xEE));
    }
}

TEST(PcxKernelsTest, BlocksDecodeAsPacketByPacket) {
    ExpectBlocksDecodePacketByPacket<pcxkernels::PortableSteps>("portable");
#if IMAGEREADER_SIMD_BUILT
    if (simd::SupportedLevel() >= simd::Level::kSse2) ExpectBlocksDecodePacketByPacket<pcxkernels::Sse2Steps>("sse2");
    if (simd::SupportedLevel() >= simd::Level::kSsse3)
        ExpectBlocksDecodePacketByPacket<pcxkernels::Ssse3Steps>("ssse3");
    if (simd::SupportedLevel() >= simd::Level::kAvx2) ExpectBlocksDecodePacketByPacket<pcxkernels::Avx2Steps>("avx2");
#endif
}

}  // namespace
