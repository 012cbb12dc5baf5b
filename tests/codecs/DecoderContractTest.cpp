// What every decoder promises its caller, whatever the format: a refusal
// leaves the record as it was, the source is never written, and every
// prefix of a valid file decodes or is refused, reading nothing outside it
// (the asan build is the judge of that), with the rows its data reaches as
// the whole file decodes them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/bmp/BmpFixture.h"
#include "codecs/pcx/PcxFixture.h"
#include "codecs/tga/TgaFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using DecodeFn = DecodeResult (*)(const uint8_t*, size_t, BitmapProperties&);

// The output rows, top first, that a file's data reaches whole: [first,
// end); the one it ends in, if any, and whether the data reaches into it.
struct RowSpan {
    uint64_t first = 0;
    uint64_t end = 0;
    bool hasNext = false;
    uint64_t next = 0;
    bool partOfNext = false;
    uint64_t Count() const { return end - first; }
};
using RowsFn = RowSpan (*)(const uint8_t*, size_t);

// Stored rows placed in the output by the stored order.
RowSpan Placed(uint64_t reached, bool partOfNext, uint64_t height, bool bottomFirst) {
    RowSpan span = bottomFirst ? RowSpan{height - reached, height} : RowSpan{0, reached};
    span.hasNext = reached < height;
    span.next = bottomFirst ? height - reached - 1 : reached;
    span.partOfNext = partOfNext;
    return span;
}

RowSpan BmpRows(const uint8_t* data, size_t size) {
    BmpHeader h;
    if (ReadBmpHeader(data, size, h)) return {};
    bool part = false;
    const uint64_t reached = BmpRowsReached(data, size, h, &part);
    return Placed(reached, part, h.outHeight, h.bottomUp);
}

RowSpan TgaRows(const uint8_t* data, size_t size) {
    TgaHeader h;
    if (ReadTgaHeader(data, size, h)) return {};
    bool part = false;
    const uint64_t reached = TgaRowsReached(data, size, h, &part);
    return Placed(reached, part, h.height, !h.TopFirst());
}

RowSpan PcxRows(const uint8_t* data, size_t size) {
    PcxHeader h;
    if (ReadPcxHeader(data, size, h)) return {};
    bool part = false;
    const uint64_t reached = PcxRowsReached(data, size, h, &part);
    return Placed(reached, part, static_cast<uint64_t>(h.layout.height), false);
}

// The statuses of a valid file's prefixes: shorter than `header` bytes they
// give headerStatus; from there on kDecodeTruncated below `decodesFrom` and
// kDecodeOk from it. decodesFrom 0: each prefix may do either.
struct Prefixes {
    size_t header = 0;
    int headerStatus = kDecodeTruncated;
    size_t decodesFrom = 0;
};

struct Sample {
    Bytes file;
    Prefixes prefixes;
    int64_t wholeRows = -1;  // rows the whole file's data reaches; -1 for all
};

struct Refusal {
    const char* name;
    Bytes file;
    DecodeCause cause;
};

struct Decoder {
    const char* name;
    DecodeFn decode;
    RowsFn rows;
    uint32_t recordSize;
    int emptyStatus;  // what a block of no bytes gives
    std::vector<Sample> valid;
    std::vector<Refusal> refused;
};

void PrintTo(const Decoder& d, std::ostream* os) { *os << d.name; }

std::vector<Sample> BmpSamples() {
    using namespace bmpfixture;
    const Prefixes either;
    return {
        {Indexed(1, 3, 2, {0xA0, 0, 0, 0, 0x60, 0, 0, 0}).Build(), either},
        {Direct(24, 3, 2, PaddedRows({{1, 2, 3, 4, 5, 6, 7, 8, 9}, {9, 8, 7, 6, 5, 4, 3, 2, 1}})).Build(), either},
        {Direct(32, 2, -2, Bytes(16, 7)).Build(), either},
        {With(Direct(16, 3, 2, PaddedRows({{1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1}})),
              [](BmpFixture& f) {
                  f.compression = 3;
                  f.masks = {0xF800, 0x07E0, 0x001F};
              })
             .Build(),
         either},
        {With(Direct(32, 2, 2, Bytes(16, 9)),
              [](BmpFixture& f) {
                  f.headerSize = 124;
                  f.compression = 6;
                  f.masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000};
              })
             .Build(),
         either},
        {With(Indexed(8, 3, 1, {1, 2, 3, 0}),
              [](BmpFixture& f) {
                  f.headerSize = 12;
                  f.palette.resize(256, 0x445566);
              })
             .Build(),
         either},
        {RunLength(8, 4, 3, {4, 1, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 1, 1, 2, 2, 0, 1}).Build(), either},
        {RunLength(4, 6, 2, {0, 5, 0x12, 0x31, 0x20, 0, 1, 0x30, 0, 0, 6, 0x12, 0, 1}).Build(), either},
        {RunLength(8, 3, 2, {0, 3, 1, 2, 3, 0, 0, 0, 2, 3, 0, 1}).Build(), either},
        // One run fills the bottom row; the next, with no end-of-line, has
        // no room in it and is dropped, so the data ends after 1 of 3 rows.
        {RunLength(8, 4, 3, {4, 1, 4, 2}).Build(), either, 1},
    };
}

std::vector<Sample> TgaSamples() {
    using namespace tgafixture;
    std::vector<Sample> samples;
    // Run-length data may end anywhere after the header; raw data may not.
    for (const PixelPath& path : kPaths) {
        Bytes file = BuildStoredImage(path, 0x00);
        const size_t needed = path.imageType >= 9 ? 18 : file.size();
        samples.push_back({std::move(file), {0, kDecodeTruncated, needed}});
    }
    samples.push_back({BuildStoredImage(kPaths[1], 0x10), {0, kDecodeTruncated, 18}});
    Header grey;
    grey.imageType = 11;
    grey.depth = 8;
    grey.width = 3;
    samples.push_back({Tga(grey).Raw(1, {9}).Raw(1, {8}).Raw(1, {7}).Footer(0, 0), {0, kDecodeTruncated, 18}});
    Header withId;
    withId.idLength = 4;
    withId.width = 2;
    samples.push_back({Tga(withId).Repeat(1, 4).Repeat(2, 6).Footer(0, 0), {0, kDecodeTruncated, 18 + 4 + 6}});
    return samples;
}

std::vector<Sample> PcxSamples() {
    using namespace pcxfixture;
    // Under 128 bytes there is no header, so no PCX file; run-length data
    // may end anywhere after it, raw data may not.
    const Prefixes runLength{128, kDecodeUnsupported, 128};
    auto raw = [](Bytes file) {
        const size_t size = file.size();
        return Sample{std::move(file), {128, kDecodeUnsupported, size}};
    };
    Bytes photo;
    for (int i = 0; i < 24 * 6; ++i) photo.push_back(static_cast<uint8_t>(1 + (i / 5) % 250));
    return {
        {File(MakeHeader(24, 6, 8, 1), RunLength(photo)), runLength},
        {File(WithColours(MakeHeader(5, 3, 8, 1, 2)), RunLength(Bytes(18, 0xC7)), EndPalette(EndColours())), runLength},
        {File(MakeHeader(13, 3, 1, 4, 2), RunLength(Bytes(24, 0xA9))), runLength},
        {File(WithColours(MakeHeader(3, 2, 1, 4, 2)),
              RunLength({0xDF, 0xEE, 0x7F, 0xEE, 0x3F, 0xEE, 0xBF, 0xEE, 0x60, 0, 0x40, 0, 0x60, 0, 0x40, 0})),
         runLength},
        raw(File(Raw(MakeHeader(5, 3, 8, 3, 2)), Bytes(54, 0x31))),
        raw(File(Raw(MakeHeader(13, 3, 1, 1, 2)), Bytes(6, 0x81))),
    };
}

std::vector<Decoder> Decoders() {
    using bmpfixture::With;
    const auto bmp = [](uint32_t headerSize, uint16_t bits, uint32_t compression) {
        return With(bmpfixture::Direct(bits, 1, 1, Bytes(8)),
                    [=](bmpfixture::BmpFixture& f) {
                        f.headerSize = headerSize;
                        f.compression = compression;
                    })
            .Build();
    };
    const auto tga = [](uint8_t colourMapType, uint8_t type, uint8_t depth) {
        tgafixture::Header h{0, colourMapType, type};
        h.depth = depth;
        return tgafixture::Tga(h).Bytes({1, 2, 3, 4});
    };
    const auto pcx = [](pcxfixture::Header h) { return pcxfixture::File(pcxfixture::Raw(h), Bytes(64, 1)); };
    pcxfixture::Header window = pcxfixture::MakeHeader(3, 2, 8, 1);
    window.xMax = -3;
    pcxfixture::Header lineBytes = pcxfixture::MakeHeader(3, 2, 8, 1);
    lineBytes.bytesPerLine = 2;
    return {
        {"Bmp",
         DecodeBmp,
         BmpRows,
         sizeof(BmpProperties),
         kDecodeTruncated,
         BmpSamples(),
         {{"bit count 64", bmpfixture::Direct(64, 1, 1, Bytes(8)).Build(), DecodeCause::kBitCount},
          {"header size 16", bmp(16, 24, 0), DecodeCause::kHeaderSize},
          {"JPEG data", bmp(40, 24, 4), DecodeCause::kCompression},
          {"Huffman 1D under the 64-byte header", bmp(64, 1, 3), DecodeCause::kCompression},
          {"masks that overlap",
           With(bmpfixture::Direct(16, 1, 1, Bytes(4)),
                [](bmpfixture::BmpFixture& f) {
                    f.headerSize = 56;
                    f.compression = 3;
                    f.masks = {0xF800, 0x0FE0, 0x001F};
                })
               .Build(),
           DecodeCause::kMaskOverlap},
          {"a negative width", bmpfixture::Direct(24, -1, 1, Bytes(8)).Build(), DecodeCause::kNegativeWidth}}},
        {"Tga",
         DecodeTga,
         TgaRows,
         sizeof(TgaProperties),
         kDecodeTruncated,
         TgaSamples(),
         {{"image type 7", tgafixture::Tga(tgafixture::Header{0, 0, 7}).Bytes({1, 2, 3}), DecodeCause::kImageType},
          {"pixel depth 12", tga(0, 2, 12), DecodeCause::kPixelDepth},
          {"true colour at 8 bits", tga(0, 2, 8), DecodeCause::kDepthForType},
          {"colour-mapped without a colour map", tga(0, 1, 8), DecodeCause::kNoColourMap}}},
        {"Pcx",
         DecodePcx,
         PcxRows,
         sizeof(PcxProperties),
         kDecodeUnsupported,
         PcxSamples(),
         {{"raw rows cut short", pcxfixture::File(pcxfixture::Raw(pcxfixture::MakeHeader(3, 2, 8, 1)), {1}),
           DecodeCause::kTooShort},
          {"two 2-bit planes", pcx(pcxfixture::MakeHeader(3, 2, 2, 2)), DecodeCause::kPlaneLayout},
          {"a window that ends before it starts", pcx(window), DecodeCause::kWindow},
          {"bytes per line shorter than a row", pcx(lineBytes), DecodeCause::kLineBytes}}},
    };
}

// One decode into a record of the decoder's size, every byte set beforehand
// so that any write shows; frees whatever a success handed over.
class Decoded {
public:
    explicit Decoded(const Decoder& decoder) : decoder_(decoder) {
        std::memset(&record_, 0xA5, sizeof(record_));
        record_.Base.Size = decoder.recordSize;
        before_ = record_;
    }
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;
    ~Decoded() {
        if (status_ != kDecodeOk) return;
        if (NewData()) delete[] record_.Base.Data;
        if (NewColorMap()) delete[] record_.Base.Format.ColorMap;
    }

    int Decode(const Bytes& file) { return Decode(file.data(), file.size()); }
    int Decode(const uint8_t* data, size_t size) {
        cause_ = decoder_.decode(data, size, record_.Base).cause;
        return status_ = DecodeStatus(cause_);
    }
    DecodeCause Cause() const { return cause_; }
    // Row y of the decoded pixels; only after a success.
    std::vector<uint8_t> Row(uint64_t y) const {
        const QmImageDescEx& f = record_.Base.Format;
        const uint8_t* row = record_.Base.Data + static_cast<size_t>(y) * static_cast<size_t>(f.BytesPerLine);
        return std::vector<uint8_t>(row, row + (static_cast<size_t>(f.Width) * f.BitsPerPixel + 7) / 8);
    }
    int64_t Height() const { return record_.Base.Format.Height; }

    bool Untouched() const { return std::memcmp(&record_, &before_, sizeof(record_)) == 0; }

private:
    bool NewData() const { return record_.Base.Data != before_.Base.Data; }
    bool NewColorMap() const { return record_.Base.Format.ColorMap != before_.Base.Format.ColorMap; }

    const Decoder& decoder_;
    TgaProperties record_;  // room for each decoder's options
    TgaProperties before_;
    int status_ = -1;
    DecodeCause cause_ = DecodeCause::kNone;
};

class DecoderContract : public testing::TestWithParam<Decoder> {};

TEST_P(DecoderContract, ARefusalLeavesTheRecordAsItWas) {
    const Decoder& decoder = GetParam();
    for (const Refusal& r : decoder.refused) {
        SCOPED_TRACE(r.name);
        Decoded d(decoder);
        d.Decode(r.file);
        EXPECT_EQ(d.Cause(), r.cause);
        EXPECT_TRUE(d.Untouched());
    }

    const Bytes file = decoder.valid.front().file;
    Decoded d(decoder);
    EXPECT_EQ(d.Decode(file.data(), 0), decoder.emptyStatus) << "an empty block";
    EXPECT_TRUE(d.Untouched());
}

TEST_P(DecoderContract, TheSourceIsNeverWritten) {
    const Decoder& decoder = GetParam();
    for (const Sample& sample : decoder.valid) {
        const Bytes copy = sample.file;
        Decoded d(decoder);
        ASSERT_EQ(d.Decode(copy), kDecodeOk);
        EXPECT_EQ(copy, sample.file);
    }
}

TEST_P(DecoderContract, EveryPrefixDecodesOrIsRefused) {
    const Decoder& decoder = GetParam();
    int n = 0;
    for (const Sample& sample : decoder.valid) {
        SCOPED_TRACE("sample " + std::to_string(n++));
        Decoded whole(decoder);
        ASSERT_EQ(whole.Decode(sample.file), kDecodeOk);
        const RowSpan wholeRows = decoder.rows(sample.file.data(), sample.file.size());
        EXPECT_EQ(static_cast<int64_t>(wholeRows.Count()), sample.wholeRows < 0 ? whole.Height() : sample.wholeRows);
        uint64_t reachedBefore = 0;
        // The first prefix that decodes holds no pixel data: its rows are
        // what a row no data reaches decodes to.
        std::unique_ptr<Decoded> empty;
        const Prefixes& p = sample.prefixes;
        for (size_t length = 1; length < sample.file.size(); ++length) {
            SCOPED_TRACE("prefix " + std::to_string(length));
            // A copy of exactly `length` bytes, so that the sanitizer sees any overread.
            const Bytes prefix(sample.file.begin(), sample.file.begin() + static_cast<std::ptrdiff_t>(length));
            Decoded d(decoder);
            const int status = d.Decode(prefix);
            // A short prefix says so, whatever status it maps to.
            if (status != kDecodeOk) {
                EXPECT_TRUE(d.Cause() == DecodeCause::kTooShort || d.Cause() == DecodeCause::kNotThisFormat)
                    << static_cast<int>(d.Cause());
            }
            if (length < p.header) {
                EXPECT_EQ(status, p.headerStatus);
            } else if (p.decodesFrom == 0) {
                EXPECT_TRUE(status == kDecodeOk || status == kDecodeTruncated) << status;
            } else {
                EXPECT_EQ(status, length < p.decodesFrom ? kDecodeTruncated : kDecodeOk);
            }
            if (status != kDecodeOk) {
                EXPECT_TRUE(d.Untouched());
                continue;
            }
            // The rows the walk says the data reaches decode as in the whole
            // file, and a row it says the data does not reach at all as empty.
            const RowSpan rows = decoder.rows(prefix.data(), prefix.size());
            EXPECT_GE(rows.Count(), reachedBefore);
            reachedBefore = rows.Count();
            for (uint64_t y = rows.first; y < rows.end; ++y) EXPECT_EQ(d.Row(y), whole.Row(y)) << "row " << y;
            if (!empty) {
                empty = std::make_unique<Decoded>(decoder);
                ASSERT_EQ(empty->Decode(prefix), kDecodeOk);
            } else if (rows.hasNext && !rows.partOfNext) {
                EXPECT_EQ(d.Row(rows.next), empty->Row(rows.next)) << "row " << rows.next;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllDecoders, DecoderContract, testing::ValuesIn(Decoders()),
                         [](const testing::TestParamInfo<Decoder>& param) { return std::string(param.param.name); });

}  // namespace
