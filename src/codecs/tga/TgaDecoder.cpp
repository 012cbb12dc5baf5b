#include <algorithm>
#include <cstring>
#include <memory>

#include "codecs/common/BulkCopy.h"
#include "codecs/common/ByteReader.h"
#include "codecs/common/CheckedSize.h"
#include "codecs/common/DecoderSupport.h"
#include "codecs/common/PixelSpans.h"
#include "codecs/tga/TgaCodec.h"
#include "codecs/tga/TgaFormat.h"
#include "codecs/tga/TgaHeader.h"
#include "codecs/tga/TgaKernels.h"
#include "simd/Cpu.h"

namespace {

// 256 output pixels in memory order blue, green, red, alpha: every 8-bit
// index has an entry, whatever the file's colour map holds.
struct LookupTable {
    uint8_t entry[256][4];
};

void FillWhite(LookupTable& table) { std::memset(table.entry, 0xFF, sizeof(table.entry)); }

// Entries the source does not hold, or of an entry size we do not read, stay white.
void BuildColourMapTable(const ByteReader& source, const TgaHeader& h, LookupTable& table) {
    const uint8_t bits = h.colourMapEntryBits;
    ByteReader map(source.Data(), source.Size());
    if ((bits != 15 && bits != 16 && bits != 24 && bits != 32) || !map.Seek(kHeaderBytes + h.idLength))
        return FillWhite(table);
    const size_t entryBytes = static_cast<size_t>(ColourMapEntryBytes(bits));
    // Only whole entries count; one view of them all, then a loop per entry size.
    const size_t count = std::min<size_t>({h.colourMapLength, 256, map.Remaining() / entryBytes});
    const uint8_t* e = nullptr;
    map.Bytes(count * entryBytes, e);
    if (entryBytes == 2) {
        for (size_t i = 0; i < count; ++i, e += 2) {
            const uint16_t v = ByteReader::Le16(e);
            uint8_t* out = table.entry[i];
            out[0] = static_cast<uint8_t>((v & 0x1F) << 3);
            out[1] = static_cast<uint8_t>(((v >> 5) & 0x1F) << 3);
            out[2] = static_cast<uint8_t>(((v >> 10) & 0x1F) << 3);
            out[3] = 255;
        }
    } else if (entryBytes == 3) {
        pixelspans::OpaqueEntries(table.entry, e, count, 3);
    } else {
        std::memcpy(table.entry, e, 4 * count);
    }
    std::memset(&table.entry[0][0] + 4 * count, 0xFF, 4 * (256 - count));
}

void BuildGreyRamp(LookupTable& table) {
    for (int i = 0; i < 256; ++i) {
        uint8_t* out = table.entry[i];
        out[0] = out[1] = out[2] = static_cast<uint8_t>(i);
        out[3] = 255;
    }
}

template <size_t Bytes>
void CopyReversed(uint8_t* lowest, const uint8_t* src, size_t count) {
    uint8_t* dst = lowest + count * Bytes;
    for (size_t k = 0; k < count; ++k) {
        dst -= Bytes;
        std::memcpy(dst, src + k * Bytes, Bytes);
    }
}

void CopyReversed(uint8_t* lowest, const uint8_t* src, size_t bytes, size_t count) {
    switch (bytes) {
        case 2: CopyReversed<2>(lowest, src, count); break;
        case 3: CopyReversed<3>(lowest, src, count); break;
        default: CopyReversed<4>(lowest, src, count); break;
    }
}

void LookUpReversed(uint8_t* lowest, const uint8_t* indices, size_t count, const LookupTable& table) {
    uint8_t* dst = lowest + 4 * count;
    for (size_t k = 0; k < count; ++k) {
        dst -= 4;
        std::memcpy(dst, table.entry[indices[k]], 4);
    }
}

// Takes pixels in the order the file stores them and puts each where it
// belongs in the top-first, left-to-right output, so that neither run-length
// nor uncompressed data needs a reordering pass.
class OutputWriter {
public:
    OutputWriter(uint8_t* output, const TgaHeader& h, size_t storedBytes, const LookupTable* table)
        : output_(output),
          width_(h.width),
          storedBytes_(storedBytes),
          outputBytes_(table ? 4 : storedBytes),
          table_(table),
          topFirst_(h.TopFirst()),
          rightToLeft_(h.RightToLeft()),
          remaining_(static_cast<uint64_t>(h.width) * h.height),
          streaming_(remaining_ * outputBytes_ >= pixelspans::kStreamingBytes) {
        const ptrdiff_t pitch = static_cast<ptrdiff_t>(width_ * outputBytes_);
        rowStep_ = topFirst_ ? pitch : -pitch;
        rowOffset_ = topFirst_ || h.height == 0 ? 0 : pitch * (h.height - 1);
    }

    uint64_t RemainingPixels() const { return remaining_; }
    bool LeftToRight() const { return !rightToLeft_; }
    bool TopFirst() const { return topFirst_; }

    // `count` pixels from the current position on were written by the caller.
    void Advanced(uint64_t count) {
        ForEachSegment(count, [](uint8_t*, size_t, size_t) {});
    }

    // `value` is one stored pixel; count ≤ RemainingPixels().
    void Run(const uint8_t* value, uint64_t count) {
        uint8_t pixel[4];
        const size_t bytes = outputBytes_;
        std::memcpy(pixel, table_ ? table_->entry[value[0]] : value, bytes);
        ForEachSegment(count, [pixel, bytes](uint8_t* lowest, size_t n, size_t) {
            tgakernels::FillPixels(lowest, pixel, bytes, n);
        });
    }

    // `pixels` holds count stored pixels; count ≤ RemainingPixels().
    void Raw(const uint8_t* pixels, uint64_t count) {
        const LookupTable* table = table_;
        const size_t stored = storedBytes_;
        if (table && rightToLeft_) {
            ForEachSegment(count, [=](uint8_t* lowest, size_t n, size_t done) {
                LookUpReversed(lowest, pixels + done, n, *table);
            });
        } else if (table && streaming_) {
            ForEachSegment(count, [=](uint8_t* lowest, size_t n, size_t done) {
                pixelspans::LookUpStreaming(lowest, pixels + done, n, table->entry);
            });
        } else if (table) {
            ForEachSegment(count, [=](uint8_t* lowest, size_t n, size_t done) {
                pixelspans::LookUp(lowest, pixels + done, n, table->entry);
            });
        } else if (rightToLeft_) {
            ForEachSegment(count, [=](uint8_t* lowest, size_t n, size_t done) {
                CopyReversed(lowest, pixels + done * stored, stored, n);
            });
        } else {
            ForEachSegment(count, [=](uint8_t* lowest, size_t n, size_t done) {
                bulkcopy::Copy(lowest, pixels + done * stored, n * stored);
            });
        }
    }

    void ClearRest() {
        const size_t bytes = outputBytes_;
        ForEachSegment(remaining_, [bytes](uint8_t* lowest, size_t n, size_t) { std::memset(lowest, 0, n * bytes); });
    }

private:
    // Splits `count` pixels from the current position into pieces that are
    // contiguous in the output, and hands each one's lowest address to `put`
    // with the number of pixels handed out before it. The state lives in
    // locals meanwhile: `put` writes bytes, which could alias the members.
    template <typename Put>
    void ForEachSegment(uint64_t count, Put put) {
        remaining_ -= count;
        const size_t bytes = outputBytes_;
        if (topFirst_ && !rightToLeft_) {
            put(output_ + position_ * bytes, static_cast<size_t>(count), 0);
            position_ += static_cast<size_t>(count);
            return;
        }
        uint8_t* const output = output_;
        const size_t width = width_;
        const bool mirrored = rightToLeft_;
        const ptrdiff_t rowStep = rowStep_;
        size_t column = column_;
        ptrdiff_t rowOffset = rowOffset_;
        size_t done = 0;
        while (count > 0) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(count, width - column));
            const size_t firstColumn = mirrored ? width - column - n : column;
            put(output + rowOffset + static_cast<ptrdiff_t>(firstColumn * bytes), n, done);
            column += n;
            count -= n;
            done += n;
            if (column == width) {
                column = 0;
                rowOffset += rowStep;
            }
        }
        column_ = column;
        rowOffset_ = rowOffset;
    }

    uint8_t* output_;
    size_t width_;
    size_t storedBytes_;
    size_t outputBytes_;
    const LookupTable* table_;
    bool topFirst_;
    bool rightToLeft_;
    uint64_t remaining_;
    bool streaming_;       // the output is large enough to bypass the cache
    size_t position_ = 0;  // top-first, left-to-right: pixels written so far
    size_t column_ = 0;    // other layouts: stored column, and the output row it lands in
    ptrdiff_t rowOffset_ = 0;
    ptrdiff_t rowStep_ = 0;
};

// Takes packets as OutputWriter does and writes nothing: where the data ends.
class PixelCounter {
public:
    explicit PixelCounter(uint64_t pixels) : remaining_(pixels) {}
    uint64_t RemainingPixels() const { return remaining_; }
    void Run(const uint8_t*, uint64_t count) { remaining_ -= count; }
    void Raw(const uint8_t*, uint64_t count) { remaining_ -= count; }

private:
    uint64_t remaining_;
};

// Stops at the image's end or where a header and one pixel no longer fit;
// a packet that would pass either end is dropped whole.
template <typename Out>
void DecodePackets(ByteReader packets, size_t pixelBytes, Out& out) {
    while (out.RemainingPixels() > 0 && packets.Remaining() > pixelBytes) {
        uint8_t header = 0;
        packets.U8(header);
        const uint64_t count = (header & 0x7Fu) + 1u;
        if (count > out.RemainingPixels()) return;
        const uint8_t* pixels = nullptr;
        if (header & 0x80u) {
            packets.Bytes(pixelBytes, pixels);
            out.Run(pixels, count);
        } else {
            if (!packets.Bytes(static_cast<size_t>(count) * pixelBytes, pixels)) return;
            out.Raw(pixels, count);
        }
    }
}

// Packets of images stored left to right, top row or bottom row first, row
// by row into the output: a packet that stays inside its row (as writers
// make them) is written with whole blocks that may pass its end but never
// its row's, and the rare packet that crosses rows goes a row at a time.
// Stops at the image's end or where a header and one pixel no longer fit;
// a packet that would pass either end is dropped whole. Returns the pixels
// written.
template <size_t B, bool Mapped>
size_t DecodePacketRows(ByteReader packets, uint8_t* output, size_t width, size_t height, bool topFirst,
                        const LookupTable* table) {
    constexpr size_t kOut = Mapped ? 4 : B;
    const size_t pitch = width * kOut;
    const size_t pixels = width * height;
    const uint8_t* in = packets.Data();
    const uint8_t* const end = in + packets.Size();
    uint8_t* row = topFirst || height == 0 ? output : output + (height - 1) * pitch;
    const ptrdiff_t step = topFirst ? static_cast<ptrdiff_t>(pitch) : -static_cast<ptrdiff_t>(pitch);
    static const tgakernels::PacketsWithRoomFn narrowPackets =
        tgakernels::PacketsWithRoomForm(simd::ActiveLevel(), false);
    static const tgakernels::PacketsWithRoomFn widePackets = tgakernels::PacketsWithRoomForm(simd::ActiveLevel(), true);
    static const tgakernels::MappedPacketsWithRoomFn narrowMapped =
        tgakernels::MappedPacketsWithRoomForm(simd::ActiveLevel(), false);
    static const tgakernels::MappedPacketsWithRoomFn wideMapped =
        tgakernels::MappedPacketsWithRoomForm(simd::ActiveLevel(), true);
    const bool wide = width >= tgakernels::kWideRowsWidth;
    const tgakernels::PacketsWithRoomFn packetsWithRoom = wide ? widePackets : narrowPackets;
    const tgakernels::MappedPacketsWithRoomFn mappedPacketsWithRoom = wide ? wideMapped : narrowMapped;
    size_t done = 0, x = 0;
    while (done < pixels && B < static_cast<size_t>(end - in)) {
        if constexpr (kOut == 4) {
            tgakernels::Rows rows{row, step, width, x, pixels - done};
            done += Mapped ? mappedPacketsWithRoom(in, end, rows, table->entry) : packetsWithRoom(in, end, rows);
            row = rows.row;
            x = rows.x;
            if (done == pixels || static_cast<size_t>(end - in) <= B) break;
        }
        const uint8_t header = *in++;
        const size_t count = (header & 0x7Fu) + 1u;
        if (count > pixels - done) break;
        const bool run = (header & 0x80u) != 0;
        if (!run && static_cast<size_t>(end - in) < count * B) break;
        const uint8_t* value = Mapped && run ? table->entry[in[0]] : in;
        if (count <= width - x) {
            uint8_t* o = row + x * kOut;
            const size_t room = width - x;
            if (run) {
                tgakernels::PutRun<kOut>(o, value, count, room);
            } else if constexpr (Mapped) {
                const size_t whole = (count + 3) & ~size_t{3};
                if (whole <= room && whole <= static_cast<size_t>(end - in))
                    pixelspans::LookUp(o, in, whole, table->entry);
                else pixelspans::LookUp(o, in, count, table->entry);
            } else {
                tgakernels::CopyBlocks(o, in, count * B, room * kOut, static_cast<size_t>(end - in));
            }
            x += count;
        } else {
            for (size_t left = count, taken = 0; left > 0;) {
                const size_t n = std::min(left, width - x);
                uint8_t* o = row + x * kOut;
                if (run) tgakernels::FillPixels(o, value, kOut, n);
                else if constexpr (Mapped) pixelspans::LookUp(o, in + taken, n, table->entry);
                else std::memcpy(o, in + taken * B, n * B);
                x += n;
                left -= n;
                taken += n;
                if (x == width && left > 0) {
                    x = 0;
                    row += step;
                }
            }
        }
        in += run ? B : count * B;
        done += count;
        if (x == width && done < pixels) {
            x = 0;
            row += step;
        }
    }
    return done;
}

size_t DecodePacketRows(ByteReader packets, size_t pixelBytes, uint8_t* output, size_t width, size_t height,
                        bool topFirst, const LookupTable* table) {
    if (table) return DecodePacketRows<1, true>(packets, output, width, height, topFirst, table);
    switch (pixelBytes) {
        case 2: return DecodePacketRows<2, false>(packets, output, width, height, topFirst, nullptr);
        case 3: return DecodePacketRows<3, false>(packets, output, width, height, topFirst, nullptr);
        default: return DecodePacketRows<4, false>(packets, output, width, height, topFirst, nullptr);
    }
}

// Only 8-bit images look their pixels up; true-colour ones never use a colour map.
const LookupTable* BuildLookup(const ByteReader& reader, const TgaHeader& h, LookupTable& table) {
    if (!h.eightBit) return nullptr;
    if (h.kind == TgaKind::Grey) {
        BuildGreyRamp(table);
    } else {
        BuildColourMapTable(reader, h, table);
    }
    return &table;
}

// The packets, whose bytes lie before packetEnd.
ByteReader Packets(const ByteReader& reader, const TgaHeader& h) {
    return ByteReader(reader.Data() + h.pixelOffset, static_cast<size_t>(h.packetEnd - h.pixelOffset));
}

void DecodeRunLength(const ByteReader& reader, const TgaHeader& h, size_t storedBytes, const LookupTable* lookup,
                     uint8_t* output, OutputWriter& writer) {
    if (h.pixelOffset < h.packetEnd) {
        const ByteReader packets = Packets(reader, h);
        if (writer.LeftToRight()) {
            writer.Advanced(
                DecodePacketRows(packets, storedBytes, output, h.width, h.height, writer.TopFirst(), lookup));
        } else {
            DecodePackets(packets, storedBytes, writer);
        }
    }
    writer.ClearRest();
}

void DecodeUncompressed(const ByteReader& reader, const TgaHeader& h, OutputWriter& writer) {
    writer.Raw(reader.Data() + h.pixelOffset, h.pixelCount);
}

// Grey-alpha pixels are decoded at their stored two bytes into the front of
// the output, as 16-bit pixels would be, then widened in place from the last
// one back, so that each is read before anything lands on it.
void WidenGreyAlpha(uint8_t* pixels, uint64_t count) {
    for (size_t i = static_cast<size_t>(count); i-- > 0;) {
        const uint8_t grey = pixels[2 * i];
        const uint8_t alpha = pixels[2 * i + 1];
        uint8_t* out = pixels + 4 * i;
        out[0] = out[1] = out[2] = grey;
        out[3] = alpha;
    }
}

}  // namespace

uint64_t TgaRowsReached(const uint8_t* data, size_t size, const TgaHeader& header, bool* partOfNext) {
    if (partOfNext != nullptr) *partOfNext = false;
    if (!header.runLength || header.width == 0) return header.height;
    if (header.pixelOffset >= header.packetEnd) return 0;
    PixelCounter counter(header.pixelCount);
    DecodePackets(Packets(ByteReader(data, size), header), header.storedBytes, counter);
    const uint64_t done = header.pixelCount - counter.RemainingPixels();
    if (done >= header.pixelCount) return header.height;
    if (partOfNext != nullptr) *partOfNext = done % header.width != 0;
    return done / header.width;
}

DecodeResult DecodeTga(const uint8_t* data, size_t size, BitmapProperties& out) {
    ByteReader reader(data, size);

    TgaHeader header;
    if (DecodeResult r = ReadTgaHeader(data, size, header)) return r;

    LookupTable table;
    const LookupTable* lookup = BuildLookup(reader, header, table);
    std::unique_ptr<uint8_t[]> pixels(checked::AllocateBytes(header.outputSize, false));
    if (!pixels) return DecodeCause::kOutOfMemory;
    OutputWriter writer(pixels.get(), header, header.storedBytes, lookup);
    if (header.runLength) {
        DecodeRunLength(reader, header, header.storedBytes, lookup, pixels.get(), writer);
    } else {
        DecodeUncompressed(reader, header, writer);
    }
    if (header.greyAlpha) WidenGreyAlpha(pixels.get(), header.pixelCount);

    const DecodedLayout layout{header.width, header.height, header.outputPixelBytes == 4 ? 32 : header.pixelDepth,
                               static_cast<int32_t>(header.outputPixelBytes * header.width)};
    PublishImage(out, layout, std::move(pixels));
    return {};
}
