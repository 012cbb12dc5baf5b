#pragma once

// The inner loops of the PCX decoder: the run-length stream's fast paths and
// the plane conversions. Each has a portable form and, on x86, forms built
// with their level's target attribute; KernelsFor() gives a level's set and
// Chosen() the one for simd::ActiveLevel(), picked once. The tests call every
// form the CPU runs against the portable one.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codecs/common/WordLoad.h"
#include "simd/Cpu.h"
#include "simd/Simd.h"

// The drivers below are shared by every level and take the level's steps as
// a template argument; inlined into each level's entry point, the steps are
// compiled for that level's instruction set.
#if defined(__GNUC__)
#define PCX_KERNEL_INLINE __attribute__((always_inline)) inline
#else
#define PCX_KERNEL_INLINE inline
#endif

namespace pcxkernels {

// Each plane byte's eight pixels, one bit in each of eight nibbles, laid out
// so that the four output bytes of those pixels read as one little-endian
// word; table k puts the bit at bit k of each nibble.
constexpr std::array<std::array<uint32_t, 256>, 4> MakeNibbleSpread() {
    std::array<std::array<uint32_t, 256>, 4> tables{};
    for (uint32_t value = 0; value < 256; ++value) {
        uint32_t word = 0;
        for (uint32_t x = 0; x < 8; ++x) {
            if (value & (0x80u >> x)) word |= 1u << (8 * (x / 2) + (x % 2 == 0 ? 4 : 0));
        }
        for (uint32_t k = 0; k < 4; ++k) tables[k][value] = word << k;
    }
    return tables;
}
inline constexpr std::array<std::array<uint32_t, 256>, 4> kNibbleSpread = MakeNibbleSpread();

inline void StoreLe32(uint8_t* out, uint32_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    for (size_t b = 0; b < 4; ++b) out[b] = static_cast<uint8_t>(word >> (8 * b));
#else
    std::memcpy(out, &word, 4);
#endif
}

// Packs `bytes` bytes of each of kPlanes 1-bit planes into 4 × bytes bytes
// of 4-bit pixels, two to a byte, left one high; plane k gives bit k and the
// planes past kPlanes are zero.
template <size_t kPlanes>
void PackPlanesPortable(const uint8_t* const plane[], size_t bytes, uint8_t* out) {
    static_assert(kPlanes >= 2 && kPlanes <= 4, "two to four planes");
    const uint8_t* p0 = plane[0];
    const uint8_t* p1 = plane[1];
    const uint8_t* p2 = kPlanes > 2 ? plane[2] : nullptr;
    const uint8_t* p3 = kPlanes > 3 ? plane[3] : nullptr;
    for (size_t i = 0; i < bytes; ++i) {
        uint32_t word = kNibbleSpread[0][p0[i]] | kNibbleSpread[1][p1[i]];
        if (kPlanes > 2) word |= kNibbleSpread[2][p2[i]];
        if (kPlanes > 3) word |= kNibbleSpread[3][p3[i]];
        StoreLe32(out + 4 * i, word);
    }
}

// The run-length stream's bytes below 0xC0 stand for themselves. A literal
// copy moves a fixed block of bytes from `in` to `out` and returns how many of
// them, from the first on, are literals; the caller needs the block readable
// at `in` and writable at `out`.

// Whether the four bytes at `in` are all literals.
inline bool FourLiterals(const uint8_t* in) {
    uint32_t word = 0;
    std::memcpy(&word, in, 4);
    return (word & (word << 1) & 0x80808080u) == 0;
}

// Eight bytes.
inline size_t CopyLiteralsPortable(const uint8_t* in, uint8_t* out) {
    std::memcpy(out, in, 8);
    const uint64_t word = LoadEightLittle(in);
    // Bit 7 of each byte whose top two bits are set.
    const uint64_t runs = word & (word << 1) & 0x8080808080808080ull;
    if (runs == 0) return 8;
#if defined(__GNUC__)
    return static_cast<size_t>(__builtin_ctzll(runs)) / 8;
#else
    size_t n = 0;
    while ((runs >> (8 * n + 7) & 1) == 0) ++n;
    return n;
#endif
}

// Of the high bytes (0xC0 and up) of a 64-byte block that starts on a packet,
// those that start a run: a stretch of high bytes alternates run, value, run,
// ... from its first byte (the byte before it is a literal or a value, so it
// starts a packet). Adding each stretch's first bit where that lies at an even
// position clears those stretches, which sorts them by parity.
inline uint64_t RunStarts(uint64_t high) {
    constexpr uint64_t kEven = 0x5555555555555555ull;
    const uint64_t firsts = high & ~(high << 1);
    const uint64_t fromOdd = (high + (firsts & kEven)) & high;
    const uint64_t fromEven = high & ~fromOdd;
    return (fromEven & kEven) | (fromOdd & ~kEven);
}

// Counted in place: without a popcount instruction in the baseline, the
// builtin is a library call.
inline size_t CountBits(uint64_t bits) {
    bits -= bits >> 1 & 0x5555555555555555ull;
    bits = (bits & 0x3333333333333333ull) + (bits >> 2 & 0x3333333333333333ull);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<size_t>((bits * 0x0101010101010101ull) >> 56);
}

// The most bytes the packets of a block with these run starts give: every
// byte a literal or a run of 63.
inline size_t BlockOutputBound(uint64_t runs) { return 64 + 63 * CountBits(runs); }

// Decodes the packets that start in the 64 bytes at `in`, the last one
// whole, to `out`, given the block's RunStarts: literal stretches and runs in
// fixed stores that may pass their end by up to Steps::kBlockReach bytes. The
// caller has Steps::kBlockInput bytes at `in` and room for the output and its
// reach at `out`, and no run can pass the image. Sets `used` to the
// input bytes taken (64 or 65); returns the output bytes.
template <class Steps>
PCX_KERNEL_INLINE size_t DecodeBlockWith(const uint8_t* in, uint64_t runs, uint8_t* out, size_t& used) {
    uint8_t* o = out;
    size_t at = 0;
    while (runs != 0) {
        const size_t run = static_cast<size_t>(__builtin_ctzll(runs));
        runs &= runs - 1;
        // One store whether or not literals come first: whether they do
        // is what a branch would guess wrong.
        Steps::CopyStretch(o, in + at, run - at);
        o += run - at;
        const uint32_t length = in[run] & 0x3Fu;
        Steps::FillRun(o, in[run + 1], length);
        o += length;
        at = run + 2;
    }
    // A run in the last two bytes leaves nothing to copy, and a copy from
    // its end would read past the block's input.
    if (at < 64) {
        Steps::CopyStretch(o, in + at, 64 - at);
        o += 64 - at;
        at = 64;
    }
    used = at;
    return static_cast<size_t>(o - out);
}

inline constexpr size_t kSpanRoom = 64;  // below this much room a span decodes nothing

// Decodes packets from `next` to out[done, count), as far as its fast paths
// go, and returns the new `done`, with `next` moved past the packets taken.
// The `room` bytes from `out` on (at least `count`) are free to scribble on;
// no run may pass `count`, which never reaches past the image. The caller
// goes on from there a packet at a time.
//
// While a block of room and a scan's worth of input are left, each run is
// written as one fixed-size block of its value, without a branch on its
// length, and literals go up to a word at a time; the bytes past what a
// packet claims are rewritten by what follows.
template <class Steps>
PCX_KERNEL_INLINE size_t DecodeSpanWith(const uint8_t*& nextAt, const uint8_t* end, uint8_t* out, size_t done,
                                        size_t count, size_t room) {
    constexpr size_t kBlock = kSpanRoom;  // the most a run's fill or a literal copy writes
    constexpr size_t kScan = Steps::kLiteralBlock;
    if (room < kBlock || static_cast<size_t>(end - nextAt) < kScan) return done;
    const size_t lastBlock = room - kBlock;
    const uint8_t* const lastScan = end - kScan;
    const uint8_t* next = nextAt;
    // Whole blocks of packets while a block's output and its stores' reach fit.
    if constexpr (Steps::kBlocks) {
        while (static_cast<size_t>(end - next) >= Steps::kBlockInput) {
            const uint64_t runs = Steps::Runs(next);
            // Near the end the bound fails first. Levels with a branch-free exact
            // count go on while that fits; on drawings, whose blocks hold long
            // runs, the SSE2 form is faster a packet at a time from here.
            if (Steps::OutputBound(runs) + Steps::kBlockReach > count - done) {
                if constexpr (!Steps::kExactTail) {
                    break;
                } else {
                    const size_t exact = Steps::ExactOutput(next, runs);
                    if (exact > count - done || exact + Steps::kBlockReach > room - done) break;
                }
            }
            size_t used = 0;
            done += Steps::DecodeBlock(next, runs, out + done, used);
            next += used;
        }
    }
    // While a longest run still fits `count`, no packet needs a check against it.
    if (count >= kBlock - 1) {
        const size_t lastOpen = std::min(count - (kBlock - 1), lastBlock);
        while (done <= lastOpen && next <= lastScan) {
            const uint8_t c = next[0];
            if (c < 0xC0) {
                // Short literal spans go a byte at a time: a scan's count holds up the next step.
                if (!FourLiterals(next)) {
                    out[done++] = c;
                    ++next;
                    continue;
                }
                const size_t n = Steps::CopyLiterals(next, out + done);
                done += n;
                next += n;
                continue;
            }
            Steps::FillRun(out + done, next[1], c & 0x3Fu);
            done += c & 0x3Fu;
            next += 2;
        }
    }
    while (done <= lastBlock && next <= lastScan) {
        const uint8_t c = next[0];
        if (c < 0xC0) {
            if (!FourLiterals(next)) {
                if (done == count) break;
                out[done++] = c;
                ++next;
                continue;
            }
            size_t n = Steps::CopyLiterals(next, out + done);
            if (n > count - done) n = count - done;
            if (n == 0) break;
            done += n;
            next += n;
            continue;
        }
        const uint32_t length = c & 0x3Fu;
        if (length > count - done) break;
        Steps::FillRun(out + done, next[1], length);
        done += length;
        next += 2;
    }
    nextAt = next;
    return done;
}

// The portable steps: words of eight bytes, in fixed copies that compilers
// turn into the widest moves the baseline has.
struct PortableSteps {
    static constexpr bool kBlocks = true;
    static constexpr size_t kLiteralBlock = 8;
    // 64 bytes, the value of a run at the last, and the copies' overreach.
    static constexpr size_t kBlockInput = 80;
    static constexpr size_t kBlockReach = 64;
    static constexpr bool kExactTail = false;
    static size_t CopyLiterals(const uint8_t* in, uint8_t* out) { return CopyLiteralsPortable(in, out); }
    // 64 bytes of `value`, whatever the length: no branch on it.
    static void FillRun(uint8_t* out, uint8_t value, size_t) {
        const uint64_t word = value * 0x0101010101010101ull;
        for (size_t i = 0; i < 64; i += 8) std::memcpy(out + i, &word, 8);
    }
    // `bytes` bytes in 16-byte copies, at least one.
    static void CopyStretch(uint8_t* out, const uint8_t* in, size_t bytes) {
        std::memcpy(out, in, 16);
        for (size_t k = 16; k < bytes; k += 16) std::memcpy(out + k, in + k, 16);
    }
    // Bit 7 of each byte whose top two bits are set, gathered eight at a time.
    static uint64_t Runs(const uint8_t* in) {
        uint64_t high = 0;
        for (size_t w = 0; w < 8; ++w) {
            const uint64_t word = LoadEightLittle(in + 8 * w);
            const uint64_t flags = (word & (word << 1) & 0x8080808080808080ull) >> 7;
            high |= (flags * 0x0102040810204080ull) >> 56 << (8 * w);
        }
        return RunStarts(high);
    }
    static size_t OutputBound(uint64_t runs) { return BlockOutputBound(runs); }
    static size_t DecodeBlock(const uint8_t* in, uint64_t runs, uint8_t* out, size_t& used) {
        return DecodeBlockWith<PortableSteps>(in, runs, out, used);
    }
};

inline size_t DecodeSpanPortable(const uint8_t*& next, const uint8_t* end, uint8_t* out, size_t done, size_t count,
                                 size_t room) {
    return DecodeSpanWith<PortableSteps>(next, end, out, done, count, room);
}

// Interleaves `width` bytes of three planes into red, green, blue triples.
// Writes 3 × width bytes exactly.
inline void InterleavePortable(const uint8_t* red, const uint8_t* green, const uint8_t* blue, size_t width,
                               uint8_t* out) {
    for (size_t x = 0; x < width; ++x) {
        out[3 * x] = red[x];
        out[3 * x + 1] = green[x];
        out[3 * x + 2] = blue[x];
    }
}

#if IMAGEREADER_SIMD_BUILT

// Sixteen bytes.
IMAGEREADER_TARGET_SSE2 inline size_t CopyLiteralsSse2(const uint8_t* in, uint8_t* out) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    const __m128i top = _mm_set1_epi8(static_cast<char>(0xC0));
    const unsigned runs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(bytes, top), top)));
    return static_cast<size_t>(__builtin_ctz(runs | 0x10000u));
}

// Bit k set where byte k of the 64 at `in` has its top two bits set.
IMAGEREADER_TARGET_SSE2 inline uint64_t HighBytes64Sse2(const uint8_t* in) {
    const __m128i top = _mm_set1_epi8(static_cast<char>(0xC0));
    uint64_t mask = 0;
    for (int q = 0; q < 4; ++q) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * q));
        const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(bytes, top), top)));
        mask |= uint64_t{bits} << (16 * q);
    }
    return mask;
}

// SSE2 has no byte broadcast: a multiply and a 64-bit one.
struct Sse2Steps {
    static constexpr bool kBlocks = true;
    static constexpr size_t kLiteralBlock = 16;
    // 64 bytes, the value of a run at the last, and the copies' overreach.
    static constexpr size_t kBlockInput = 80;
    static constexpr size_t kBlockReach = 32;
    static constexpr bool kExactTail = false;
    IMAGEREADER_TARGET_SSE2 static __m128i Broadcast(uint8_t value) {
        return _mm_set1_epi64x(static_cast<long long>(value * 0x0101010101010101ull));
    }
    IMAGEREADER_TARGET_SSE2 static size_t CopyLiterals(const uint8_t* in, uint8_t* out) {
        return CopyLiteralsSse2(in, out);
    }
    // `length` (below 64) bytes of `value` in 16-byte stores, at least two.
    // Runs of up to 32, most of a photo's, take no branch on their length.
    IMAGEREADER_TARGET_SSE2 static void FillWith(uint8_t* out, __m128i v, size_t length) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), v);
        for (size_t i = 32; i < length; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
    }
    IMAGEREADER_TARGET_SSE2 static void FillRun(uint8_t* out, uint8_t value, size_t length) {
        FillWith(out, Broadcast(value), length);
    }
    // `bytes` bytes in 16-byte blocks, at least one.
    IMAGEREADER_TARGET_SSE2 static void CopyStretch(uint8_t* out, const uint8_t* in, size_t bytes) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
        for (size_t k = 16; k < bytes; k += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k)));
    }
    IMAGEREADER_TARGET_SSE2 static uint64_t Runs(const uint8_t* in) { return RunStarts(HighBytes64Sse2(in)); }
    IMAGEREADER_TARGET_SSE2 static size_t OutputBound(uint64_t runs) { return BlockOutputBound(runs); }
    IMAGEREADER_TARGET_SSE2 static size_t DecodeBlock(const uint8_t* in, uint64_t runs, uint8_t* out, size_t& used) {
        return DecodeBlockWith<Sse2Steps>(in, runs, out, used);
    }
};

// A byte broadcast is one shuffle, and so is spreading bits to bytes.
struct Ssse3Steps : Sse2Steps {
    static constexpr bool kExactTail = true;
    // A block's exact output without a branch: the run bytes' lengths summed
    // under a byte mask of the run starts, sixteen at a time.
    IMAGEREADER_TARGET_SSSE3 static __m128i ChunkLengths(const uint8_t* in, __m128i spread) {
        const __m128i bit = _mm_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
        const __m128i isStart = _mm_cmpeq_epi8(_mm_and_si128(spread, bit), bit);
        const __m128i lengths =
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), _mm_set1_epi8(0x3F));
        return _mm_sad_epu8(_mm_and_si128(lengths, isStart), _mm_setzero_si128());
    }
    IMAGEREADER_TARGET_SSSE3 static size_t TotalOutput(__m128i sums, uint64_t runs) {
        const size_t lengths = static_cast<size_t>(_mm_cvtsi128_si32(_mm_add_epi64(sums, _mm_srli_si128(sums, 8))));
        return 64 + static_cast<size_t>(runs >> 63) + lengths - 2 * CountBits(runs);
    }
    // Byte k of sixteen holds byte k / 8 of `bits`.
    IMAGEREADER_TARGET_SSSE3 static __m128i Spread16(uint32_t bits) {
        return _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(bits)), _mm_set_epi64x(0x0101010101010101ll, 0));
    }
    IMAGEREADER_TARGET_SSSE3 static size_t ExactOutput(const uint8_t* in, uint64_t runs) {
        __m128i sums = _mm_setzero_si128();
        for (int q = 0; q < 4; ++q)
            sums = _mm_add_epi64(sums, ChunkLengths(in + 16 * q, Spread16(static_cast<uint32_t>(runs >> (16 * q)))));
        return TotalOutput(sums, runs);
    }
    IMAGEREADER_TARGET_SSSE3 static void FillRun(uint8_t* out, uint8_t value, size_t length) {
        FillWith(out, _mm_shuffle_epi8(_mm_cvtsi32_si128(value), _mm_setzero_si128()), length);
    }
    IMAGEREADER_TARGET_SSSE3 static size_t DecodeBlock(const uint8_t* in, uint64_t runs, uint8_t* out, size_t& used) {
        return DecodeBlockWith<Ssse3Steps>(in, runs, out, used);
    }
};

// Two fixed 32-byte stores hold any run, and one most literal stretches.
struct Avx2Steps {
    static constexpr bool kBlocks = true;
    static constexpr size_t kLiteralBlock = 16;
    // 64 bytes and a copy of 32 from the last literal.
    static constexpr size_t kBlockInput = 96;
    static constexpr size_t kBlockReach = 64;
    static constexpr bool kExactTail = true;
    IMAGEREADER_TARGET_AVX2 static size_t CopyLiterals(const uint8_t* in, uint8_t* out) {
        return CopyLiteralsSse2(in, out);
    }
    IMAGEREADER_TARGET_AVX2 static void FillRun(uint8_t* out, uint8_t value, size_t) {
        const __m256i v = _mm256_set1_epi8(static_cast<char>(value));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), v);
    }
    // `bytes` (below 64) bytes.
    IMAGEREADER_TARGET_AVX2 static void CopyStretch(uint8_t* out, const uint8_t* in, size_t bytes) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)));
        if (bytes > 32)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32)));
    }
    IMAGEREADER_TARGET_AVX2 static uint64_t Runs(const uint8_t* in) {
        const __m256i top = _mm256_set1_epi8(static_cast<char>(0xC0));
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32));
        const uint32_t lowBits =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(low, top), top)));
        const uint32_t highBits =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(high, top), top)));
        return RunStarts(uint64_t{highBits} << 32 | lowBits);
    }
    IMAGEREADER_TARGET_AVX2 static size_t OutputBound(uint64_t runs) {
        return 64 + 63 * static_cast<size_t>(__builtin_popcountll(runs));
    }
    // The same, thirty-two at a time.
    IMAGEREADER_TARGET_AVX2 static __m256i RunLengths32(const uint8_t* in, uint32_t starts) {
        const __m256i spread = _mm256_shuffle_epi8(
            _mm256_set1_epi32(static_cast<int>(starts)),
            _mm256_setr_epi64x(0, 0x0101010101010101ll, 0x0202020202020202ll, 0x0303030303030303ll));
        const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
        const __m256i isStart = _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
        const __m256i lengths =
            _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), _mm256_set1_epi8(0x3F));
        return _mm256_sad_epu8(_mm256_and_si256(lengths, isStart), _mm256_setzero_si256());
    }
    IMAGEREADER_TARGET_AVX2 static size_t ExactOutput(const uint8_t* in, uint64_t runs) {
        const __m256i sums = _mm256_add_epi64(RunLengths32(in, static_cast<uint32_t>(runs)),
                                              RunLengths32(in + 32, static_cast<uint32_t>(runs >> 32)));
        const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        const size_t lengths = static_cast<size_t>(_mm_cvtsi128_si32(_mm_add_epi64(half, _mm_srli_si128(half, 8))));
        return 64 + static_cast<size_t>(runs >> 63) + lengths - 2 * static_cast<size_t>(__builtin_popcountll(runs));
    }
    IMAGEREADER_TARGET_AVX2 static size_t DecodeBlock(const uint8_t* in, uint64_t runs, uint8_t* out, size_t& used) {
        return DecodeBlockWith<Avx2Steps>(in, runs, out, used);
    }
};

IMAGEREADER_TARGET_SSE2 inline size_t DecodeSpanSse2(const uint8_t*& next, const uint8_t* end, uint8_t* out,
                                                     size_t done, size_t count, size_t room) {
    return DecodeSpanWith<Sse2Steps>(next, end, out, done, count, room);
}
IMAGEREADER_TARGET_SSSE3 inline size_t DecodeSpanSsse3(const uint8_t*& next, const uint8_t* end, uint8_t* out,
                                                       size_t done, size_t count, size_t room) {
    return DecodeSpanWith<Ssse3Steps>(next, end, out, done, count, room);
}
IMAGEREADER_TARGET_AVX2 inline size_t DecodeSpanAvx2(const uint8_t*& next, const uint8_t* end, uint8_t* out,
                                                     size_t done, size_t count, size_t room) {
    return DecodeSpanWith<Avx2Steps>(next, end, out, done, count, room);
}

// Sixteen pixels at a time: each group of four becomes two pairs of pixels,
// each stored as eight bytes; the two past a pair are rewritten by the next.
IMAGEREADER_TARGET_SSE2 inline void InterleaveSse2(const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                                                   size_t width, uint8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lowPixel = _mm_set1_epi64x(0x0000000000FFFFFFll);
    const __m128i highPixel = _mm_set1_epi64x(0x0000FFFFFF000000ll);
    size_t x = 0;
    // The last pair's store reaches 2 bytes past its pixels: keep it inside the row.
    for (; x + 18 <= width; x += 16) {
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(red + x));
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(green + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + x));
        const __m128i rgLow = _mm_unpacklo_epi8(r, g), rgHigh = _mm_unpackhi_epi8(r, g);
        const __m128i bLow = _mm_unpacklo_epi8(b, zero), bHigh = _mm_unpackhi_epi8(b, zero);
        const __m128i quads[4] = {_mm_unpacklo_epi16(rgLow, bLow), _mm_unpackhi_epi16(rgLow, bLow),
                                  _mm_unpacklo_epi16(rgHigh, bHigh), _mm_unpackhi_epi16(rgHigh, bHigh)};
        for (int q = 0; q < 4; ++q) {
            // r g b 0 r g b 0 in each half becomes r g b r g b 0 0.
            const __m128i v = quads[q];
            const __m128i pairs =
                _mm_or_si128(_mm_and_si128(v, lowPixel), _mm_and_si128(_mm_srli_epi64(v, 8), highPixel));
            uint8_t* at = out + 3 * x + 12 * static_cast<size_t>(q);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at), pairs);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 6), _mm_srli_si128(pairs, 8));
        }
    }
    InterleavePortable(red + x, green + x, blue + x, width - x, out + 3 * x);
}

// Byte t of the 48 that sixteen pixels make comes from byte t / 3 of plane
// t % 3: for each 16-byte third and each plane, the shuffle that picks those.
struct InterleaveShuffles {
    alignas(32) int8_t pick[3][3][16];  // [third][plane][byte]
};
constexpr InterleaveShuffles MakeInterleaveShuffles() {
    InterleaveShuffles s{};
    for (int third = 0; third < 3; ++third) {
        for (int plane = 0; plane < 3; ++plane) {
            for (int b = 0; b < 16; ++b) {
                const int t = 16 * third + b;
                s.pick[third][plane][b] = static_cast<int8_t>(t % 3 == plane ? t / 3 : -128);
            }
        }
    }
    return s;
}
inline constexpr InterleaveShuffles kInterleaveShuffles = MakeInterleaveShuffles();

// Pixels `x` on; inlined into the AVX2 form too.
IMAGEREADER_TARGET_SSSE3 PCX_KERNEL_INLINE void InterleaveFromSsse3(const uint8_t* red, const uint8_t* green,
                                                                    const uint8_t* blue, size_t x, size_t width,
                                                                    uint8_t* out) {
    const __m128i* pick = reinterpret_cast<const __m128i*>(&kInterleaveShuffles.pick[0][0][0]);
    for (; x + 16 <= width; x += 16) {
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(red + x));
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(green + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + x));
        uint8_t* at = out + 3 * x;
        for (int third = 0; third < 3; ++third) {
            const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(r, _mm_load_si128(pick + 3 * third)),
                                                        _mm_shuffle_epi8(g, _mm_load_si128(pick + 3 * third + 1))),
                                           _mm_shuffle_epi8(b, _mm_load_si128(pick + 3 * third + 2)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16 * third), v);
        }
    }
    InterleavePortable(red + x, green + x, blue + x, width - x, out + 3 * x);
}

IMAGEREADER_TARGET_SSSE3 inline void InterleaveSsse3(const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                                                     size_t width, uint8_t* out) {
    InterleaveFromSsse3(red, green, blue, 0, width, out);
}

// Thirty-two pixels at a time. The six 16-byte sixths of their 96 bytes take
// pixels 0-15 (sixths 0-2) or 16-31 (3-5), in the same pattern as the
// SSSE3 thirds: the first output vector shuffles the low half in both
// lanes, the second the planes as loaded, the third the high half.
// Two thirds' shuffles side by side.
IMAGEREADER_TARGET_AVX2 inline __m256i TwoThirdsAvx2(const __m128i* low, const __m128i* high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_load_si128(low)), _mm_load_si128(high), 1);
}

IMAGEREADER_TARGET_AVX2 inline void InterleaveAvx2(const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                                                   size_t width, uint8_t* out) {
    const __m128i* pick = reinterpret_cast<const __m128i*>(&kInterleaveShuffles.pick[0][0][0]);
    // Thirds 0 and 1 for the first output vector, 2 and 0 for the second, 1 and 2 for the third.
    const __m256i m0r = TwoThirdsAvx2(pick + 0, pick + 3), m0g = TwoThirdsAvx2(pick + 1, pick + 4),
                  m0b = TwoThirdsAvx2(pick + 2, pick + 5);
    const __m256i m1r = TwoThirdsAvx2(pick + 6, pick + 0), m1g = TwoThirdsAvx2(pick + 7, pick + 1),
                  m1b = TwoThirdsAvx2(pick + 8, pick + 2);
    const __m256i m2r = TwoThirdsAvx2(pick + 3, pick + 6), m2g = TwoThirdsAvx2(pick + 4, pick + 7),
                  m2b = TwoThirdsAvx2(pick + 5, pick + 8);
    size_t x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(red + x));
        const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(green + x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blue + x));
        const __m256i rLow = _mm256_permute4x64_epi64(r, 0x44), rHigh = _mm256_permute4x64_epi64(r, 0xEE);
        const __m256i gLow = _mm256_permute4x64_epi64(g, 0x44), gHigh = _mm256_permute4x64_epi64(g, 0xEE);
        const __m256i bLow = _mm256_permute4x64_epi64(b, 0x44), bHigh = _mm256_permute4x64_epi64(b, 0xEE);
        const __m256i v0 =
            _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(rLow, m0r), _mm256_shuffle_epi8(gLow, m0g)),
                            _mm256_shuffle_epi8(bLow, m0b));
        const __m256i v1 = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(r, m1r), _mm256_shuffle_epi8(g, m1g)),
                                           _mm256_shuffle_epi8(b, m1b));
        const __m256i v2 =
            _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(rHigh, m2r), _mm256_shuffle_epi8(gHigh, m2g)),
                            _mm256_shuffle_epi8(bHigh, m2b));
        uint8_t* at = out + 3 * x;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 32), v1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 64), v2);
    }
    InterleaveFromSsse3(red, green, blue, x, width, out);
}

// Plane packing by nibbles: a plane byte's high nibble gives output bytes 0
// and 1 of its four, the low nibble bytes 2 and 3, each two pixels of one
// bit. Shuffle tables [k][0] and [k][1] give those two bytes for plane k.
struct NibbleShuffles {
    alignas(16) uint8_t table[4][2][16];
};
constexpr NibbleShuffles MakeNibbleShuffles() {
    NibbleShuffles s{};
    for (int k = 0; k < 4; ++k) {
        for (int n = 0; n < 16; ++n) {
            // The nibble's top bit is its first pixel, which takes the high nibble of its byte.
            s.table[k][0][n] = static_cast<uint8_t>(((n >> 3 & 1) << 4 | (n >> 2 & 1)) << k);
            s.table[k][1][n] = static_cast<uint8_t>(((n >> 1 & 1) << 4 | (n & 1)) << k);
        }
    }
    return s;
}
inline constexpr NibbleShuffles kNibbleShuffles = MakeNibbleShuffles();

// Sixteen bytes of each plane to 64 output bytes, or the first eight to 32.
template <size_t kPlanes, bool kHalf>
IMAGEREADER_TARGET_SSSE3 PCX_KERNEL_INLINE void PackSixteenSsse3(const uint8_t* const plane[], size_t i, uint8_t* out) {
    const __m128i* tables = reinterpret_cast<const __m128i*>(&kNibbleShuffles.table[0][0][0]);
    const __m128i nibble = _mm_set1_epi8(0x0F);
    __m128i a = _mm_setzero_si128(), b = a, c = a, d = a;
    for (size_t k = 0; k < kPlanes; ++k) {
        const __m128i p = kHalf ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(plane[k] + i))
                                : _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane[k] + i));
        const __m128i high = _mm_and_si128(_mm_srli_epi16(p, 4), nibble);
        const __m128i low = _mm_and_si128(p, nibble);
        const __m128i first = _mm_load_si128(tables + 2 * k), second = _mm_load_si128(tables + 2 * k + 1);
        a = _mm_or_si128(a, _mm_shuffle_epi8(first, high));
        b = _mm_or_si128(b, _mm_shuffle_epi8(second, high));
        c = _mm_or_si128(c, _mm_shuffle_epi8(first, low));
        d = _mm_or_si128(d, _mm_shuffle_epi8(second, low));
    }
    const __m128i abLow = _mm_unpacklo_epi8(a, b), cdLow = _mm_unpacklo_epi8(c, d);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(abLow, cdLow));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(abLow, cdLow));
    if (kHalf) return;
    const __m128i abHigh = _mm_unpackhi_epi8(a, b), cdHigh = _mm_unpackhi_epi8(c, d);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm_unpacklo_epi16(abHigh, cdHigh));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), _mm_unpackhi_epi16(abHigh, cdHigh));
}

// Bytes `i` on. Inlined into the AVX2 form too, so that no call passes
// from AVX code to SSE code.
template <size_t kPlanes>
IMAGEREADER_TARGET_SSSE3 PCX_KERNEL_INLINE void PackPlanesFromSsse3(const uint8_t* const plane[], size_t i,
                                                                    size_t bytes, uint8_t* out) {
    for (; i + 16 <= bytes; i += 16) PackSixteenSsse3<kPlanes, false>(plane, i, out + 4 * i);
    if (i + 8 <= bytes) {
        PackSixteenSsse3<kPlanes, true>(plane, i, out + 4 * i);
        i += 8;
    }
    if (i == bytes) return;
    const uint8_t* rest[4] = {};
    for (size_t k = 0; k < kPlanes; ++k) rest[k] = plane[k] + i;
    PackPlanesPortable<kPlanes>(rest, bytes - i, out + 4 * i);
}

template <size_t kPlanes>
IMAGEREADER_TARGET_SSSE3 inline void PackPlanesSsse3(const uint8_t* const plane[], size_t bytes, uint8_t* out) {
    PackPlanesFromSsse3<kPlanes>(plane, 0, bytes, out);
}

// Thirty-two bytes of each plane to 128 output bytes; the lanes hold bytes
// 0-15 and 16-31, put back in order by the stores.
template <size_t kPlanes>
IMAGEREADER_TARGET_AVX2 inline void PackPlanesAvx2(const uint8_t* const plane[], size_t bytes, uint8_t* out) {
    const __m128i* tables = reinterpret_cast<const __m128i*>(&kNibbleShuffles.table[0][0][0]);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a;
        for (size_t k = 0; k < kPlanes; ++k) {
            const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plane[k] + i));
            const __m256i high = _mm256_and_si256(_mm256_srli_epi16(p, 4), nibble);
            const __m256i low = _mm256_and_si256(p, nibble);
            const __m256i first = _mm256_broadcastsi128_si256(_mm_load_si128(tables + 2 * k));
            const __m256i second = _mm256_broadcastsi128_si256(_mm_load_si128(tables + 2 * k + 1));
            a = _mm256_or_si256(a, _mm256_shuffle_epi8(first, high));
            b = _mm256_or_si256(b, _mm256_shuffle_epi8(second, high));
            c = _mm256_or_si256(c, _mm256_shuffle_epi8(first, low));
            d = _mm256_or_si256(d, _mm256_shuffle_epi8(second, low));
        }
        const __m256i abLow = _mm256_unpacklo_epi8(a, b), cdLow = _mm256_unpacklo_epi8(c, d);
        const __m256i abHigh = _mm256_unpackhi_epi8(a, b), cdHigh = _mm256_unpackhi_epi8(c, d);
        const __m256i q0 = _mm256_unpacklo_epi16(abLow, cdLow), q1 = _mm256_unpackhi_epi16(abLow, cdLow);
        const __m256i q2 = _mm256_unpacklo_epi16(abHigh, cdHigh), q3 = _mm256_unpackhi_epi16(abHigh, cdHigh);
        uint8_t* at = out + 4 * i;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), _mm256_permute2x128_si256(q0, q1, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 32), _mm256_permute2x128_si256(q2, q3, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 64), _mm256_permute2x128_si256(q0, q1, 0x31));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 96), _mm256_permute2x128_si256(q2, q3, 0x31));
    }
    PackPlanesFromSsse3<kPlanes>(plane, i, bytes, out);
}

#endif  // IMAGEREADER_SIMD_BUILT

using DecodeSpanFn = size_t (*)(const uint8_t*& next, const uint8_t* end, uint8_t* out, size_t done, size_t count,
                                size_t room);
using PackPlanesFn = void (*)(const uint8_t* const plane[], size_t bytes, uint8_t* out);
using InterleaveFn = void (*)(const uint8_t* red, const uint8_t* green, const uint8_t* blue, size_t width,
                              uint8_t* out);

// Each family's form for a level: the best built at or below it.
inline DecodeSpanFn DecodeSpanFor(simd::Level level) {
#if IMAGEREADER_SIMD_BUILT
    if (level >= simd::Level::kAvx2) return DecodeSpanAvx2;
    if (level >= simd::Level::kSsse3) return DecodeSpanSsse3;
    if (level >= simd::Level::kSse2) return DecodeSpanSse2;
#endif
    (void)level;
    return DecodeSpanPortable;
}

template <size_t kPlanes>
PackPlanesFn PackPlanesFor(simd::Level level) {
#if IMAGEREADER_SIMD_BUILT
    if (level >= simd::Level::kAvx2) return PackPlanesAvx2<kPlanes>;
    if (level >= simd::Level::kSsse3) return PackPlanesSsse3<kPlanes>;
#endif
    (void)level;
    return PackPlanesPortable<kPlanes>;
}

inline InterleaveFn InterleaveFor(simd::Level level) {
#if IMAGEREADER_SIMD_BUILT
    if (level >= simd::Level::kAvx2) return InterleaveAvx2;
    if (level >= simd::Level::kSsse3) return InterleaveSsse3;
    if (level >= simd::Level::kSse2) return InterleaveSse2;
#endif
    (void)level;
    return InterleavePortable;
}

// The forms of one level.
struct Kernels {
    DecodeSpanFn decodeSpan;
    PackPlanesFn packPlanes[3];  // two, three and four planes
    InterleaveFn interleave;
};

inline Kernels KernelsFor(simd::Level level) {
    return {DecodeSpanFor(level),
            {PackPlanesFor<2>(level), PackPlanesFor<3>(level), PackPlanesFor<4>(level)},
            InterleaveFor(level)};
}

// The forms of the active level, chosen on first use.
inline const Kernels& Chosen() {
    static const Kernels chosen = KernelsFor(simd::ActiveLevel());
    return chosen;
}

}  // namespace pcxkernels
