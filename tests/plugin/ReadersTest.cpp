// The reader objects as a host sees them: the built library opened with
// dlopen, driven only through PJGetReader and the reader slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/PixelChecksum.h"
#include "support/TestFiles.h"
#include "support/HandMadeImages.h"
#include "support/PluginUnderTest.h"

namespace {

using namespace plugintest;
using handmade::Picture;

// The expected answers of one reader. The tests loop over kReaders and compare each reader with
// its row, so a new option or default has to be entered here as well.
struct ReaderFacts {
    int index;
    uint32_t recordSize;
    uint32_t guid[2];
    const char* extension;
    int32_t defaultDepth;
    int optionCount;
    // Unused places hold an empty text; optionCount says how many are real.
    const char* options[2];
    int capabilities;
};

const ReaderFacts kReaders[] = {
    {kBmp,
     sizeof(BmpProperties),
     {0x614A243F, 0x437B3343},
     "bmp",
     24,
     1,
     {"Enum:Bit Depth:8 bit=8,8 bit RLE8 compression=9,16 bit=16,24 bit=24,32 bit=32", ""},
     15},
    {kTga,
     sizeof(TgaProperties),
     {0xBCA97223, 0x48578BCA},
     "tga",
     32,
     2,
     {"Enum:Bit Depth:16 bit=16,24 bit=24,32 bit=32,Greyscale=64", "Boolean:Run Length Encoding"},
     15},
    {kPcx,
     sizeof(PcxProperties),
     {0x585C7216, 0x33302657},
     "pcx",
     24,
     2,
     {"Enum:Bit Depth:1bit=1,4bit=4,8bit=8,24 bit=24", "Boolean:Run Length Encoding"},
     5},
};

// By value: the packed records leave pointers unaligned on 64-bit builds,
// where the assertion macros' references would not be.
const uint8_t* DataOf(const BitmapProperties* record) { return record->Data; }

// Reads the option fields as an array of 4-byte values that starts right after the base record:
// option 0, the depth, at sizeof(BitmapProperties) and option 1 four bytes further on. Copying
// avoids an unaligned read. The record must really have the field, and BMP has only option 0.
int32_t OptionField(const BitmapProperties* record, int option) {
    int32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(record) + sizeof(BitmapProperties) + 4 * option, 4);
    return value;
}

// A valid file of the reader's own format, built by hand.
std::vector<uint8_t> ValidFile(int index, const Picture& picture) {
    // The PCX file is the paletted one of the three, so only its loads return a colour map that
    // the host has to release.
    if (index == kBmp) return handmade::Bmp24(picture);
    if (index == kTga) return handmade::Tga32(picture);
    return handmade::Pcx8(picture);
}

TEST(ReadersTest, ReadersExistForTheThreeFormatsOnly) {
    // Index 3 has an entry in the descriptor table, the all-zero one, but no reader behind it.
    for (int index : {3, 4, -1, INT_MIN, INT_MAX}) EXPECT_EQ(Plugin().reader(index), nullptr) << index;
    ReaderPtr first = NewReader(kBmp), second = NewReader(kBmp);
    ASSERT_NE(first, nullptr);
    // Each call must create a separate object, because every reader carries its own record and
    // image.
    EXPECT_NE(first.get(), second.get());
    for (const ReaderFacts& facts : kReaders) {
        ReaderPtr reader = NewReader(facts.index);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->GetDescriptor(), Plugin().info(facts.index));
    }
}

TEST(ReadersTest, ConstantSlotsAndDefaultRecord) {
    for (const ReaderFacts& facts : kReaders) {
        SCOPED_TRACE(facts.extension);
        ReaderPtr reader = NewReader(facts.index);
        EXPECT_EQ(reader->GetOptionCount(), facts.optionCount);
        for (int i = 0; i < facts.optionCount; ++i) EXPECT_STREQ(reader->GetOptionText(i), facts.options[i]);
        // These are the index just below the range, the one just past it and one far outside. The
        // answer must be an empty text and not null, which EXPECT_STREQ would tell apart.
        for (int i : {-1, facts.optionCount, 99}) EXPECT_STREQ(reader->GetOptionText(i), "") << i;
        EXPECT_EQ(reader->GetCapabilities(), facts.capabilities);
        EXPECT_EQ(reader->LoadFileAsync("x", nullptr), 0);
        EXPECT_EQ(reader->AuxQuery(0, nullptr), 7);
        // Nothing to compare here: the call must simply accept null.
        // SecondLoadLeavesTheFirstBufferToTheHost relies on this for readers without a colour map.
        reader->FreeMemory(nullptr);

        BitmapProperties* own = nullptr;
        // This hands out the address of the reader's live record, not a copy, so later calls on
        // the reader show through own.
        reader->GetDefaultProperties(&own);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->Size, facts.recordSize);
        EXPECT_EQ(own->ReaderGuid[0], facts.guid[0]);
        EXPECT_EQ(own->ReaderGuid[1], facts.guid[1]);
        EXPECT_STREQ(own->Extension, facts.extension);
        QmImageDescEx empty{};
        // Size is the one field of the image description that is set before any load; memcmp
        // requires all other bytes to be zero.
        empty.Size = kQmImageDescSize;
        EXPECT_EQ(std::memcmp(&own->Format, &empty, sizeof(empty)), 0);
        EXPECT_EQ(DataOf(own), nullptr);
        EXPECT_EQ(OptionField(own, 0), facts.defaultDepth);
        // BMP's record ends after the depth, so reading option 1 there would run past it.
        if (facts.optionCount == 2) {
            EXPECT_EQ(OptionField(own, 1), 0);
        }
    }
}

// A record's Size decides whether its BitDepth counts at all.
TEST(ReadersTest, SavesAlphaReadsTheGivenRecord) {
    struct Case {
        uint32_t size;
        int32_t depth;
        int bmp, tga, pcx;
    };
    // BMP and PCX answer 1 only for a record of their own size with depth 32. BMP even says 0 to
    // the longer TGA record at depth 32. TGA falls back to its default of 32 for the other sizes,
    // which is why a BMP-sized record at depth 24 still gives 1, and says 0 only in the last row,
    // where its own size makes the 16 count.
    const Case cases[] = {
        {sizeof(BitmapProperties), 32, 0, 1, 0}, {sizeof(BmpProperties), 32, 1, 1, 0},
        {sizeof(TgaProperties), 32, 0, 1, 1},    {sizeof(BmpProperties), 24, 0, 1, 0},
        {sizeof(TgaProperties), 16, 0, 0, 0},
    };
    ReaderPtr bmp = NewReader(kBmp), tga = NewReader(kTga), pcx = NewReader(kPcx);
    // No pixels are needed, since the answers asked for here differ only by size and depth.
    const HostImage none{};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " depth " << c.depth);
        HostRecord record(c.size, none, c.depth);
        EXPECT_EQ(bmp->SavesAlpha(record.Record()), c.bmp);
        EXPECT_EQ(tga->SavesAlpha(record.Record()), c.tga);
        EXPECT_EQ(pcx->SavesAlpha(record.Record()), c.pcx);
    }
}

TEST(ReadersTest, SetDefaultPropertiesCopiesByTheGivenSize) {
    for (const ReaderFacts& facts : kReaders) {
        SCOPED_TRACE(facts.extension);
        ReaderPtr reader = NewReader(facts.index);
        BitmapProperties* own = nullptr;
        reader->GetDefaultProperties(&own);

        const std::vector<uint8_t> before = Snapshot(own);
        // Copying the live record onto itself must change nothing.
        reader->SetDefaultProperties(own);
        EXPECT_EQ(Snapshot(own), before);

        HostImage image;
        image.format.Size = kQmImageDescSize;
        image.format.Width = 7;
        // The depth of 16 is passed here but must not arrive, because a plain record ends before
        // the option fields.
        HostRecord plain(sizeof(BitmapProperties), image, 16);
        reader->SetDefaultProperties(plain.Record());
        EXPECT_EQ(own->Size, sizeof(BitmapProperties));
        EXPECT_EQ(own->Format.Width, 7);
        // The base part is replaced whole: the zero identifier of the host's record overwrites the
        // reader's, just as Width becomes 7, while the depth below keeps its default.
        EXPECT_EQ(own->ReaderGuid[0], 0u);
        EXPECT_EQ(OptionField(own, 0), facts.defaultDepth);

        // The counterpart of the plain record: at the full size the same depth of 16 is copied.
        HostRecord full(facts.recordSize, image, 16, 1);
        reader->SetDefaultProperties(full.Record());
        EXPECT_EQ(own->Size, facts.recordSize);
        EXPECT_EQ(OptionField(own, 0), 16);

        // A buffer handed over in Data is the reader's to free (the sanitizer
        // build sees a leak or a double free here).
        HostRecord handOver(facts.recordSize, image);
        handOver.Base().Data = new uint8_t[64];
        reader->SetDefaultProperties(handOver.Record());
        // The reader keeps the very pointer it was given and makes no copy of the pixels, so the
        // host must not free the buffer after this call.
        EXPECT_EQ(DataOf(own), DataOf(handOver.Record()));
    }
}

TEST(ReadersTest, NullArgumentsAreRefused) {
    for (const ReaderFacts& facts : kReaders) {
        SCOPED_TRACE(facts.extension);
        ReaderPtr reader = NewReader(facts.index);
        BitmapProperties* out = nullptr;
        const uint8_t bytes[4] = {1, 2, 3, 4};
        EXPECT_EQ(reader->LoadFile(nullptr, &out), 1);
        EXPECT_EQ(reader->LoadFile("any.name", nullptr), 1);
        EXPECT_EQ(reader->LoadMemory(bytes, 4, nullptr), 1);
        EXPECT_EQ(reader->LoadMemory(nullptr, 4, &out), 1);
        // Null arguments are turned away before out is written. An empty or missing source
        // differs: it points out at the reader's own record.
        EXPECT_EQ(out, nullptr);
        HostRecord record(facts.recordSize, HostImage{});
        // An impossible address serves as a marker. With a null record the reader must leave the
        // caller's pointer alone, whereas a save that fails later, as in
        // FailedSavesReportAndLeaveNoBlock, resets it to null.
        void* block = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(reader->SaveToFile(nullptr, record.Record()), 0);
        EXPECT_EQ(reader->SaveToFile("never-written", nullptr), 0);
        EXPECT_EQ(reader->SaveToMemory(nullptr, record.Record()), 0);
        EXPECT_EQ(reader->SaveToMemory(&block, nullptr), 0);
        EXPECT_EQ(block, reinterpret_cast<void*>(0x1));
    }
    EXPECT_FALSE(std::filesystem::exists("never-written"));
}

// Sources refused before any decoder sees a byte: a block of size 0 (never
// taken for a file name), an empty or missing file. A negative size is an
// empty block, which the format's own short-data test answers.
TEST(ReadersTest, EmptySourcesAreRefusedBeforeDecoding) {
    const Picture picture = handmade::Pattern(3, 2, false);
    const int emptyBlockStatus[] = {4, 4, 3};  // BMP, TGA, PCX
    for (const ReaderFacts& facts : kReaders) {
        SCOPED_TRACE(facts.extension);
        const std::string path = testfiles::ScratchPath(std::string("zero.") + facts.extension);
        const std::string empty = testfiles::ScratchPath(std::string("empty.") + facts.extension);
        // The file is valid so that a block of size 0 holding its name can be told apart: a reader
        // that took the text for a name would load it and return 0, not 2.
        testfiles::WriteFile(path, ValidFile(facts.index, picture));
        testfiles::WriteFile(empty, {});
        ReaderPtr reader = NewReader(facts.index);
        BitmapProperties* own = nullptr;
        reader->GetDefaultProperties(&own);
        BitmapProperties* out = nullptr;
        EXPECT_EQ(reader->LoadMemory(path.c_str(), 0, &out), 2);
        EXPECT_EQ(out, own);
        EXPECT_EQ(reader->LoadFile(empty.c_str(), &out), 2);
        // A negative size gets past the test for 0 and reaches the decoder, so the status depends
        // on the format.
        EXPECT_EQ(reader->LoadMemory(path.c_str(), -5, &out), emptyBlockStatus[facts.index]);
        EXPECT_EQ(DataOf(own), nullptr);
        ASSERT_EQ(reader->LoadFile(path.c_str(), &out), 0);  // the file itself loads
        // Only the colour map is released here. The pixels stay in the reader's record and are
        // freed along with the reader.
        FreeColorMap(*reader, out);
    }
}

TEST(ReadersTest, FailedLoadKeepsThePreviousImage) {
    const Picture picture = handmade::Pattern(3, 2, false);
    // 300 bytes are enough to get past the short-data answer of 4 that BMP and TGA give to an
    // empty block, so all three report 3.
    const std::vector<uint8_t> garbage(300, 0x5A);
    for (const ReaderFacts& facts : kReaders) {
        SCOPED_TRACE(facts.extension);
        ReaderPtr reader = NewReader(facts.index);
        const std::vector<uint8_t> file = ValidFile(facts.index, picture);
        BitmapProperties* out = nullptr;
        ASSERT_EQ(reader->LoadMemory(file.data(), static_cast<int>(file.size()), &out), 0);
        // The map goes before the snapshot is taken, so whatever its release does to the record
        // cannot look like an effect of the failed loads.
        FreeColorMap(*reader, out);
        const std::vector<uint8_t> loaded = Snapshot(out);

        BitmapProperties* again = nullptr;
        EXPECT_EQ(reader->LoadMemory(garbage.data(), static_cast<int>(garbage.size()), &again), 3);
        EXPECT_EQ(again, out);
        EXPECT_EQ(Snapshot(out), loaded);
        again = nullptr;
        EXPECT_EQ(reader->LoadFile(testfiles::ScratchPath("missing.file").c_str(), &again), 2);
        EXPECT_EQ(again, out);
        // Ten bytes of a valid file are too few for any of the formats. How each one reports that
        // may differ, so only success is ruled out.
        EXPECT_NE(reader->LoadMemory(file.data(), 10, &again), 0);
        EXPECT_EQ(Snapshot(out), loaded);
    }
}

// The first image is the host's once a second load replaces it; the reader
// frees only the second. What the host took over goes back through
// FreeMemory, never to its own delete: the pixel buffer and each PCX colour
// map. The sanitizer build sees a leak, a double free or a mismatched
// release here.
TEST(ReadersTest, SecondLoadLeavesTheFirstBufferToTheHost) {
    for (const ReaderFacts& facts : kReaders) {
        SCOPED_TRACE(facts.extension);
        ReaderPtr reader = NewReader(facts.index);
        const std::vector<uint8_t> first = ValidFile(facts.index, handmade::Pattern(3, 2, false));
        // A different width and height make it plain which of the two images the record describes.
        const std::vector<uint8_t> second = ValidFile(facts.index, handmade::Pattern(5, 1, false, 7));
        BitmapProperties* out = nullptr;
        ASSERT_EQ(reader->LoadMemory(first.data(), static_cast<int>(first.size()), &out), 0);
        // Copied by value, because the second load overwrites out->Format while the first picture
        // still has to be read with its own description.
        const QmImageDescEx firstFormat = out->Format;
        uint8_t* const firstMap = firstFormat.ColorMap;
        EXPECT_EQ(firstMap != nullptr, facts.index == kPcx);
        const pixels::Rgba firstImage = pixels::ToRgba(firstFormat, out->Data);
        uint8_t* const firstBuffer = out->Data;
        // Only Data is cleared. The old colour map pointer stays in the record, and the second
        // load must replace it without freeing it.
        out->Data = nullptr;

        ASSERT_EQ(reader->LoadMemory(second.data(), static_cast<int>(second.size()), &out), 0);
        EXPECT_EQ(out->Format.Width, 5);
        EXPECT_EQ(out->Format.Height, 1);
        // The first buffer is still allocated, so an equal address could only mean that it had
        // been reused.
        EXPECT_NE(DataOf(out), firstBuffer);
        uint8_t* const secondMap = out->Format.ColorMap;
        if (facts.index == kPcx) {
            EXPECT_NE(secondMap, firstMap);
        }
        // Neither the first buffer nor its colour map went with the second load.
        EXPECT_EQ(pixels::ToRgba(firstFormat, firstBuffer).bytes, firstImage.bytes);

        reader->FreeMemory(firstBuffer);
        // Null for BMP and TGA, which FreeMemory accepts.
        reader->FreeMemory(firstMap);
        FreeColorMap(*reader, out);
    }
}

// A missing or short file yields 0xFF, which is no depth the cases expect, so the test fails with
// a message and does not read outside the vector.
uint8_t HeaderByte(const std::vector<uint8_t>& file, size_t offset) {
    return offset < file.size() ? file[offset] : 0xFF;
}

TEST(ReadersTest, SaveDepthComesFromTheRecordShape) {
    const HostImage image = Bgra32(handmade::Pattern(4, 3, true), true);
    ReaderPtr bmp = NewReader(kBmp), tga = NewReader(kTga);
    const std::string path = testfiles::ScratchPath("depth.out");
    struct Case {
        const char* name;
        BitmapReader* reader;
        uint32_t size;
        int32_t depth;
        // Where the format stores its depth: in BMP at 28, the 14-byte file header plus 14 bytes
        // into the info header, and in TGA at 16. One byte is enough, as the low byte comes first
        // and every depth is below 256.
        size_t depthOffset;
        int fileDepth, memoryDepth;
    };
    // In the third row the option says 16 and the image has 32 bits: the file gets 32 and the
    // memory block 16. In the first and last rows the record is plain, so its depth argument is
    // not seen and the defaults of 24 and 32 apply.
    const Case cases[] = {
        {"bmp plain record saves at 24", bmp.get(), sizeof(BitmapProperties), 32, 28, 24, 24},
        {"bmp full record keeps its depth", bmp.get(), sizeof(BmpProperties), 16, 28, 16, 16},
        {"tga file save takes the image depth", tga.get(), sizeof(TgaProperties), 16, 16, 32, 16},
        {"tga plain record saves at 32", tga.get(), sizeof(BitmapProperties), 16, 16, 32, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostRecord record(c.size, image, c.depth);
        BitmapProperties* own = nullptr;
        c.reader->GetDefaultProperties(&own);
        const std::vector<uint8_t> before = Snapshot(own);

        const int fileResult = c.reader->SaveToFile(path.c_str(), record.Record());
        const std::vector<uint8_t> file = testfiles::ReadFile(path);
        // On success the return value is the number of bytes written, checked here against the
        // real file.
        EXPECT_EQ(fileResult, static_cast<int>(file.size()));
        EXPECT_EQ(HeaderByte(file, c.depthOffset), c.fileDepth);

        void* block = nullptr;
        const int memoryResult = c.reader->SaveToMemory(&block, record.Record());
        // These two must stop the test at once, because the next step reads the header from the
        // block.
        ASSERT_NE(block, nullptr);
        ASSERT_GT(memoryResult, 5);
        EXPECT_EQ(static_cast<const uint8_t*>(block)[c.depthOffset], c.memoryDepth);
        c.reader->FreeMemory(block);
        EXPECT_EQ(Snapshot(own), before);  // saves never touch the reader's record
    }
}

TEST(ReadersTest, FailedSavesReportAndLeaveNoBlock) {
    const HostImage image = Bgra32(handmade::Pattern(4, 3, false), false);
    ReaderPtr tga = NewReader(kTga);
    // 12 is not among TGA's depths of 16, 24, 32 and 64, so the encoder refuses although the image
    // is good.
    HostRecord badDepth(sizeof(TgaProperties), image, 12);
    void* block = reinterpret_cast<void*>(0x1);
    // The two failures have separate codes: 0 when nothing could be encoded, and 5, further down,
    // when the encoded data could not be written. The latter is why successful saves are tested as
    // greater than 5.
    EXPECT_EQ(tga->SaveToMemory(&block, badDepth.Record()), 0);
    EXPECT_EQ(block, nullptr);
    const std::string refused = testfiles::ScratchPath("refused.tga");
    HostRecord noImage(sizeof(TgaProperties), HostImage{}, 32);
    EXPECT_EQ(tga->SaveToFile(refused.c_str(), noImage.Record()), 0);
    EXPECT_FALSE(std::filesystem::exists(refused)) << "nothing encoded, no file";
    HostRecord good(sizeof(TgaProperties), image, 32);
    const std::string unwritable = testfiles::ScratchPath("no-such-folder/out.tga");
    EXPECT_EQ(tga->SaveToFile(unwritable.c_str(), good.Record()), 5);
    // The device exists on Linux but not everywhere, so this check is skipped where it is missing.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_EQ(tga->SaveToFile("/dev/full", good.Record()), 5);  // opens, but every write fails
    }

    ReaderPtr pcx = NewReader(kPcx);
    // Size, image and depth are all in order and 24 is one of the PCX options, so the refusal
    // comes from the reader having no save, not from a bad record.
    HostRecord record(sizeof(PcxProperties), image, 24);
    const std::string path = testfiles::ScratchPath("never.pcx");
    EXPECT_EQ(pcx->SaveToFile(path.c_str(), record.Record()), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    block = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(pcx->SaveToMemory(&block, record.Record()), 0);
    EXPECT_EQ(block, nullptr);
}

// Round trips: pictures × every save option × file and memory.
struct Expectation {
    int tolerance;  // largest per-channel difference allowed
    bool alpha;     // alpha survives exactly
    bool grey;      // compare with the mean of red, green and blue
};

// Chooses how closely a reloaded picture must match; index and depth are those actually saved. TGA
// greyscale is tested first, as it alone is compared with a mean.
Expectation Expect(int index, int depth, bool sourceAlpha) {
    // The tolerance of 1 leaves room for rounding: 10, 20 and 32 add up to 62, which gives 20 when
    // truncated and 21 when rounded.
    if (index == kTga && depth == 64) return {1, false, true};
    // Dropping the low 3 bits of a channel loses at most 7: 207 becomes 25 in 5 bits and comes
    // back as 200.
    if (depth == 16) return {8, false, false};  // 5 bits a channel
    // Few-colour pictures keep every colour in an 8-bit palette.
    return {0, depth == 32 && sourceAlpha, false};
}

// Converts the loaded image to RGBA whatever its depth, then compares pixel by pixel, so one
// function serves every format and option.
void ExpectSamePicture(const Picture& picture, const QmImageDescEx& format, const uint8_t* data,
                       const Expectation& expect) {
    const pixels::Rgba back = pixels::ToRgba(format, data);
    // The sizes must agree before the loops start, since they run over the expected picture and
    // would otherwise index outside the loaded one.
    ASSERT_EQ(back.width, picture.width);
    ASSERT_EQ(back.height, picture.height);
    int worst = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* want = picture.At(x, y);
            const uint8_t* got = &back.bytes[(static_cast<size_t>(y) * back.width + x) * 4];
            const int grey = (want[0] + want[1] + want[2]) / 3;
            // Only the largest difference is kept, so a bad picture gives one failure and not one
            // for each channel. In the grey case all three channels are held against the same
            // mean.
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs((expect.grey ? grey : want[c]) - got[c]));
            if (expect.alpha) {
                EXPECT_EQ(got[3], want[3]) << "alpha at " << x << "," << y;
            }
        }
    }
    EXPECT_LE(worst, expect.tolerance);
}

TEST(ReadersTest, RoundTripsEverySaveOption) {
    struct Source {
        const char* name;
        Picture picture;
        bool alpha;
        bool padded24;
    };
    // Runs of two pixels, so that run-length data fits the encoders' bound.
    auto runs = [](int width, int height, bool alpha) {
        Picture p = handmade::Pattern(width, height, alpha);
        for (int y = 0; y < height; ++y) {
            // Each odd column repeats the pixel on its left: in a row of 9, columns 1, 3, 5 and 7
            // are copied over and column 8 stays single.
            for (int x = 1; x < width; x += 2) {
                std::memcpy(&p.rgba[(static_cast<size_t>(y) * width + x) * 4], p.At(x - 1, y), 4);
            }
        }
        return p;
    };
    // Nine pixels of 3 bytes make 27, not a multiple of 4, so the 24-bit source really has padding
    // that the encoders must skip.
    const Source sources[] = {
        {"9x4 opaque, 32-bit", runs(9, 4, false), false, false},
        {"9x4 opaque, 24-bit padded", runs(9, 4, false), false, true},
        {"10x3 alpha, 32-bit", runs(10, 3, true), true, false},
    };
    struct Format {
        int index;
        uint32_t size;
        std::vector<int> depths;
        std::vector<uint32_t> compress;
    };
    // PCX is absent because it refuses every save. BMP has no run-length field; its compressed
    // form is depth 9, so compress stays at 0.
    const Format formats[] = {
        {kBmp, sizeof(BmpProperties), {8, 9, 16, 24, 32}, {0}},
        {kTga, sizeof(TgaProperties), {16, 24, 32, 64}, {0, 1}},
    };
    const std::string path = testfiles::ScratchPath("round.trip");
    for (const Source& source : sources) {
        // One image serves all saves of this source, so a save that altered its input would show
        // up in the later comparisons.
        const HostImage image = source.padded24 ? Bgr24Padded(source.picture) : Bgra32(source.picture, source.alpha);
        for (const Format& format : formats) {
            // The reader is reused for all combinations, so every load but the first starts from a
            // record that an earlier one has filled.
            ReaderPtr reader = NewReader(format.index);
            for (int depth : format.depths) {
                for (uint32_t compress : format.compress) {
                    // Hosts may place a record at any 4-byte boundary: shift 1 moves
                    // its pointer fields to the other half of an 8-byte word.
                    for (auto [toFile, shift] : {std::pair{false, 0}, {true, 0}, {false, 1}}) {
                        SCOPED_TRACE(testing::Message()
                                     << source.name << ", reader " << format.index << ", depth " << depth
                                     << ", compress " << compress << (toFile ? ", file" : ", memory")
                                     << ", record at word " << shift);
                        HostRecord record(format.size, image, depth, compress, static_cast<size_t>(shift));
                        // Confirms that the record really lies where the case wants it: the
                        // address modulo 8 is 0 for shift 0 and 4 for shift 1.
                        ASSERT_EQ(reinterpret_cast<uintptr_t>(record.Record()) % 8, 4u * static_cast<unsigned>(shift));
                        BitmapProperties* out = nullptr;
                        // No load in these tests returns -1, so a path that forgot to set the
                        // status could not pass as success.
                        int status = -1;
                        if (toFile) {
                            const int written = reader->SaveToFile(path.c_str(), record.Record());
                            ASSERT_GT(written, 5);
                            EXPECT_EQ(static_cast<uintmax_t>(written), std::filesystem::file_size(path));
                            status = reader->LoadFile(path.c_str(), &out);
                        } else {
                            void* block = nullptr;
                            const int length = reader->SaveToMemory(&block, record.Record());
                            ASSERT_GT(length, 5);
                            status = reader->LoadMemory(block, length, &out);
                            // Freed before the comparison on purpose: the loaded image must hold
                            // its own pixels and not point into the block.
                            reader->FreeMemory(block);
                        }
                        // Has to stop the test on failure, because out is dereferenced right after
                        // it.
                        ASSERT_EQ(status, 0);
                        // A TGA file save writes at the image's own depth.
                        const int saved = (format.index == kTga && toFile) ? image.format.BitsPerPixel : depth;
                        ExpectSamePicture(source.picture, out->Format, out->Data,
                                          Expect(format.index, saved, source.alpha));
                        reader->FreeMemory(out->Data);  // taken over: the next load would not free it
                        out->Data = nullptr;
                    }
                }
            }
        }
    }
}

}  // namespace
