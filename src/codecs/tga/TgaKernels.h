#pragma once

// The inner loops of the TGA decoder's run-length packets. The two stretch
// kernels, for 4-byte pixels and for colour-mapped ones, each have a
// portable, an SSE2 and an AVX2 form; the decoder takes the one
// simd::ActiveLevel() picks, and the tests run them all.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codecs/common/PixelSpans.h"
#include "simd/Cpu.h"
#include "simd/Simd.h"

namespace tgakernels {

template <size_t Bytes>
void FillPixels(uint8_t* dst, const uint8_t* value, size_t count) {
    uint8_t pixel[Bytes];
    std::memcpy(pixel, value, Bytes);
    for (size_t k = 0; k < count; ++k) std::memcpy(dst + k * Bytes, pixel, Bytes);
}

inline void FillPixels(uint8_t* dst, const uint8_t* value, size_t bytes, size_t count) {
    switch (bytes) {
        case 2: FillPixels<2>(dst, value, count); break;
        case 3: FillPixels<3>(dst, value, count); break;
        default: pixelspans::Fill(dst, value, count); break;
    }
}

// A stored pixel, or a table entry, `count` times where the row has room
// for it; `room` pixels are free to write from `out` on.
template <size_t kOut>
void PutRun(uint8_t* out, const uint8_t* value, size_t count, size_t room) {
    if constexpr (kOut == 4) return pixelspans::FillPairUpTo(out, value, value, count, room);
    FillPixels<kOut>(out, value, count);
}

// `bytes` bytes in 16-byte blocks when both sides have room for the last
// block, else exactly.
inline void CopyBlocks(uint8_t* out, const uint8_t* in, size_t bytes, size_t outRoom, size_t inRoom) {
    const size_t blocks = (bytes + 15) & ~size_t{15};
    if (blocks > outRoom || blocks > inRoom) return static_cast<void>(std::memcpy(out, in, bytes));
    for (size_t i = 0; i < blocks; i += 16) std::memcpy(out + i, in + i, 16);
}

// Where a stretch kernel writes: the current row, the step to the next one
// (negative for images stored bottom row first), the column and the pixels
// the image still needs.
// A kernel works on a copy in registers: the pixels it stores could alias
// the caller's.
struct Rows {
    uint8_t* row;
    ptrdiff_t step;
    size_t width;
    size_t x;
    size_t left;

    // Past `count` pixels; on to the next row where this one is full.
    IMAGEREADER_ALWAYS_INLINE void Advance(size_t count) {
        x += count;
        left -= count;
        if (x == width && left > 0) {
            x = 0;
            row += step;
        }
    }
};

// A stretch kernel takes packets one after another while each lies in its
// row and in the image, and the input holds a longest packet and its
// blocks' overreach, so that no packet is checked against the input's end.
// It returns the pixels written and moves `in` past the packets taken and
// `rows` past their pixels; the caller goes on from the first packet left.
// Every packet is written exactly as the file gives it; one whose blocks
// would pass its row's end is written exactly, so that every form stops at
// the same packet.
//
// Each packet takes the same stores for its first pixels, however long it
// is: how long the next one is, and for 4-byte pixels which kind it is, is
// what photos leave to chance, and a branch on either would guess wrong
// often.

// The bytes a packet of `count` takes, header included; `raw` is all ones
// for a raw packet, else zero.
inline size_t PacketBytes(size_t count, size_t raw, size_t pixelBytes) {
    return 1 + pixelBytes * (((count - 1) & raw) + 1);
}

// Packets of 4-byte pixels.
template <size_t kBytes, size_t kFixed>
IMAGEREADER_ALWAYS_INLINE size_t PacketsWithRoomWith(const uint8_t*& in, const uint8_t* end, Rows& where) {
    Rows rows = where;
    using B = pixelspans::Block<kBytes>;
    constexpr size_t kPx = B::kPixels;
    static_assert(kFixed % kPx == 0, "whole blocks first");
    constexpr size_t kLongest = 1 + 4 * (128 + kFixed);
    const uint8_t* p = in;
    const size_t before = rows.left;
    while (static_cast<size_t>(end - p) >= kLongest) {
        const uint8_t header = p[0];
        const size_t count = (header & 0x7Fu) + 1u;
        const size_t room = rows.width - rows.x;
        if (count > room || count > rows.left) break;
        const size_t raw = (header >> 7) - size_t{1};  // all ones for a raw packet
        const uint8_t* pixels = p + 1;
        uint8_t* o = rows.row + 4 * rows.x;
        if (kFixed <= room && ((count + kPx - 1) & ~(kPx - 1)) <= room) {
            typename B::Type repeated, runMask, stored;
            B::Repeat(repeated, pixels);
            B::Mask(runMask, raw == 0);
            repeated &= runMask;
            for (size_t i = 0; i < kFixed; i += kPx) {
                B::Load(stored, pixels + 4 * i);
                B::Store(o + 4 * i, repeated | (stored & ~runMask));
            }
            for (size_t i = kFixed; i < count; i += kPx) {
                B::Load(stored, pixels + 4 * i);
                B::Store(o + 4 * i, repeated | (stored & ~runMask));
            }
        } else if (raw == 0) {
            pixelspans::FillPairWith<kBytes>(o, pixels, pixels, count);
        } else {
            std::memcpy(o, pixels, 4 * count);
        }
        p += PacketBytes(count, raw, 4);
        rows.Advance(count);
    }
    in = p;
    where = rows;
    return before - rows.left;
}

// Images this wide take packets up to 16 pixels with no branch on their
// length (four 16-byte stores, or two 32-byte ones), narrower ones up to 8:
// 16 measured faster at 4096² (9.4 ms against 9.9 for a photo, where a third
// of the runs are longer) and slower at 64² (13.7 times the floor against
// 11.2).
constexpr size_t kWideRowsWidth = 512;

using PacketsWithRoomFn = size_t (*)(const uint8_t*& in, const uint8_t* end, Rows& rows);

template <bool wide>
size_t PacketsWithRoomPortable(const uint8_t*& in, const uint8_t* end, Rows& rows) {
    return PacketsWithRoomWith < pixelspans::kPortableBytes, wide ? 16 : 8 > (in, end, rows);
}
#if IMAGEREADER_SIMD_BUILT
template <bool wide>
IMAGEREADER_TARGET_SSE2 size_t PacketsWithRoomSse2(const uint8_t*& in, const uint8_t* end, Rows& rows) {
    return PacketsWithRoomWith < 16, wide ? 16 : 8 > (in, end, rows);
}
template <bool wide>
IMAGEREADER_TARGET_AVX2 size_t PacketsWithRoomAvx2(const uint8_t*& in, const uint8_t* end, Rows& rows) {
    return PacketsWithRoomWith < 32, wide ? 16 : 8 > (in, end, rows);
}
#endif

// `wide`: for rows of kWideRowsWidth pixels or more.
inline PacketsWithRoomFn PacketsWithRoomForm(simd::Level level, bool wide) {
#if IMAGEREADER_SIMD_BUILT
    if (level >= simd::Level::kAvx2) return wide ? PacketsWithRoomAvx2<true> : PacketsWithRoomAvx2<false>;
    if (level >= simd::Level::kSse2) return wide ? PacketsWithRoomSse2<true> : PacketsWithRoomSse2<false>;
#endif
    static_cast<void>(level);
    return wide ? PacketsWithRoomPortable<true> : PacketsWithRoomPortable<false>;
}

// Packets of 8-bit indices into `table`: a run fills its entry in blocks,
// at least kFixed pixels, and a raw packet looks its indices up four at a
// time, at least kFixed, as plain loads and stores (see pixelspans::LookUp
// for why never a gather); the fills take the level's block.
template <size_t kFixed>
IMAGEREADER_ALWAYS_INLINE void LookUpFixed(uint8_t* o, const uint8_t* indices, size_t count,
                                           const pixelspans::Table& table) {
    auto four = [&](size_t i) {
        const uint8_t i0 = indices[i], i1 = indices[i + 1], i2 = indices[i + 2], i3 = indices[i + 3];
        std::memcpy(o + 4 * i, table[i0], 4);
        std::memcpy(o + 4 * i + 4, table[i1], 4);
        std::memcpy(o + 4 * i + 8, table[i2], 4);
        std::memcpy(o + 4 * i + 12, table[i3], 4);
    };
    for (size_t i = 0; i < kFixed; i += 4) four(i);
    for (size_t i = kFixed; i < count; i += 4) {
#if defined(__GNUC__)
        // Opaque to the vectoriser: see pixelspans::LookUp.
        __asm__("" : "+r"(o));
#endif
        four(i);
    }
}

template <size_t kBytes, size_t kRunFixed, size_t kRawFixed>
IMAGEREADER_ALWAYS_INLINE size_t MappedPacketsWithRoomWith(const uint8_t*& in, const uint8_t* end, Rows& where,
                                                           const pixelspans::Table& table) {
    Rows rows = where;
    constexpr size_t kRunOverreach = pixelspans::kBlocksOverreach<kBytes, kRunFixed>;
    constexpr size_t kFixed = kRunFixed > kRawFixed ? kRunFixed : kRawFixed;
    constexpr size_t kLongest = 1 + 128 + kFixed;
    const uint8_t* p = in;
    const size_t before = rows.left;
    while (static_cast<size_t>(end - p) >= kLongest) {
        const uint8_t header = p[0];
        const size_t count = (header & 0x7Fu) + 1u;
        const size_t room = rows.width - rows.x;
        if (count > room || count > rows.left) break;
        const uint8_t* indices = p + 1;
        uint8_t* o = rows.row + 4 * rows.x;
        if (header & 0x80u) {
            const uint8_t* entry = table[indices[0]];
            if (count + kRunOverreach <= room) pixelspans::FillBlocksWith<kBytes, kRunFixed>(o, entry, count);
            else pixelspans::FillPairWith<kBytes>(o, entry, entry, count);
            p += 2;
        } else {
            const size_t whole = (count + 3) & ~size_t{3};
            if (kRawFixed <= room && whole <= room) LookUpFixed<kRawFixed>(o, indices, count, table);
            else pixelspans::LookUp(o, indices, count, table);
            p += 1 + count;
        }
        rows.Advance(count);
    }
    in = p;
    where = rows;
    return before - rows.left;
}

using MappedPacketsWithRoomFn = size_t (*)(const uint8_t*& in, const uint8_t* end, Rows& rows,
                                           const pixelspans::Table& table);

template <bool wide>
size_t MappedPacketsWithRoomPortable(const uint8_t*& in, const uint8_t* end, Rows& rows,
                                     const pixelspans::Table& table) {
    return MappedPacketsWithRoomWith < pixelspans::kPortableBytes, wide ? 16 : 8, 8 > (in, end, rows, table);
}
#if IMAGEREADER_SIMD_BUILT
template <bool wide>
IMAGEREADER_TARGET_SSE2 size_t MappedPacketsWithRoomSse2(const uint8_t*& in, const uint8_t* end, Rows& rows,
                                                         const pixelspans::Table& table) {
    return MappedPacketsWithRoomWith < 16, wide ? 16 : 8, 8 > (in, end, rows, table);
}
template <bool wide>
IMAGEREADER_TARGET_AVX2 size_t MappedPacketsWithRoomAvx2(const uint8_t*& in, const uint8_t* end, Rows& rows,
                                                         const pixelspans::Table& table) {
    return MappedPacketsWithRoomWith < 32, wide ? 16 : 8, 8 > (in, end, rows, table);
}
#endif

inline MappedPacketsWithRoomFn MappedPacketsWithRoomForm(simd::Level level, bool wide) {
#if IMAGEREADER_SIMD_BUILT
    if (level >= simd::Level::kAvx2) return wide ? MappedPacketsWithRoomAvx2<true> : MappedPacketsWithRoomAvx2<false>;
    if (level >= simd::Level::kSse2) return wide ? MappedPacketsWithRoomSse2<true> : MappedPacketsWithRoomSse2<false>;
#endif
    static_cast<void>(level);
    return wide ? MappedPacketsWithRoomPortable<true> : MappedPacketsWithRoomPortable<false>;
}

}  // namespace tgakernels
