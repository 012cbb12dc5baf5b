// TGA decode and encode in memory mode, beside stb_image, stb_image_write's
// TGA writer and the floor (allocate the output, fill it with memcpy, free
// it). After the runs a table gives each time as a multiple of the floor's,
// and the decoder's peak heap as a multiple of the image's size.
//
// TGA files named on the command line (bench/real_inputs.sh writes a set of
// photos) are timed too, beside every peer of bench/Peers.h, in tables of
// their own that hold the speed goals.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "bench/BenchArguments.h"
#include "bench/Floor.h"
#include "bench/KernelLevel.h"
#include "bench/Peers.h"
#include "bench/RealEncodes.h"
#include "bench/RealFiles.h"
#include "support/DirectLayout.h"
#include "codecs/tga/TgaCodec.h"
#include "plugin/DecodeStatus.h"

// Counts the bytes that operator new hands out, to find a call's peak heap.
// The replaced operators pair malloc with free, which GCC cannot see through.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
namespace heap {
// Live bytes, counted by malloc_usable_size both when a block is taken and when it is given back,
// so one block adds and removes the same amount and no size needs storing beside it.
size_t current = 0;
// High-water mark of the live count. Track only raises it, so a measurement must first set it back
// to the current count, as PeakHeapRatio does.
size_t peak = 0;
// A failed malloc passes through uncounted, which lets the throwing operators test the result
// afterwards and the nothrow ones hand the null straight on.
void* Track(void* p) {
    if (p != nullptr) {
        current += malloc_usable_size(p);
        if (current > peak) peak = current;
    }
    return p;
}
void Release(void* p) {
    // The size has to be read before the block is freed; afterwards the pointer may no longer be
    // asked about.
    if (p != nullptr) current -= malloc_usable_size(p);
    std::free(p);
}
}  // namespace heap

void* operator new(size_t n) {
    // A request for 0 bytes becomes 1, because malloc(0) may return null, which the next line
    // would take for exhausted memory, while operator new must give a non-null pointer.
    void* p = heap::Track(std::malloc(n ? n : 1));
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t n) {
    void* p = heap::Track(std::malloc(n ? n : 1));
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new(size_t n, const std::nothrow_t&) noexcept { return heap::Track(std::malloc(n ? n : 1)); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return heap::Track(std::malloc(n ? n : 1)); }
void operator delete(void* p) noexcept { heap::Release(p); }
void operator delete[](void* p) noexcept { heap::Release(p); }
// The size the compiler passes is ignored: it is the requested size, while the count was raised by
// the usable size, which can be larger.
void operator delete(void* p, size_t) noexcept { heap::Release(p); }
void operator delete[](void* p, size_t) noexcept { heap::Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { heap::Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { heap::Release(p); }

namespace {

using Bytes = std::vector<uint8_t>;

// Blue, green, red, alpha pixels: stretches of one colour of 1 to 48
// pixels between stretches of noise, as drawings and screenshots have.
Bytes MakePicture(int width, int height) {
    // The cast on the first factor makes the whole product size_t, so it is not computed in int.
    Bytes out(static_cast<size_t>(width) * height * 4);
    // The fixed seed gives the same pixels for the same size on each call, so the decode cases and
    // the encode sources are cut from one picture and runs can be compared.
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the lowest 8 are
        // dropped. The result has 24 bits, which leaves its top byte 0.
        return state >> 8;
    };
    size_t i = 0;
    while (i < out.size() / 4) {
        const size_t length = 1 + next() % 48;
        // Remainders 1 and 2 make a flat stretch, so about two stretches in three are one colour
        // and the third is noise.
        const bool flat = next() % 3 != 0;
        const uint32_t colour = next();
        // The second test cuts the last stretch at the end of the picture, since a stretch may be
        // longer than the pixels left. Stretches run on across row ends.
        for (size_t k = 0; k < length && i < out.size() / 4; ++k, ++i) {
            const uint32_t c = flat ? colour : next();
            std::memcpy(&out[i * 4], &c, 4);
            if (!flat) out[i * 4 + 3] = 255;
        }
    }
    return out;
}

// A colour-mapped header announces 256 entries of 24 bits.
void PutHeader(Bytes& out, uint8_t type, bool mapped, int width, int height, uint8_t depth, uint8_t descriptor) {
    // One flag serves three fields: the colour map type, the high byte of the little-endian entry
    // count (bytes 0 and 1 make 256) and the entry size of 24 bits. Without a map all three are 0.
    const uint8_t m = mapped ? 1 : 0;
    const uint8_t h[18] = {0,
                           m,
                           type,
                           0,
                           0,
                           0,
                           m,
                           uint8_t(m * 24),
                           0,
                           0,
                           0,
                           0,
                           uint8_t(width),
                           uint8_t(width >> 8),
                           uint8_t(height),
                           uint8_t(height >> 8),
                           depth,
                           descriptor};
    // Replaces the old contents, so one buffer can be used for file after file; the pixel data is
    // appended after these 18 bytes.
    out.assign(h, h + 18);
}

// Pixels of `bytes` each, packed row by row into run and raw packets.
void PackRows(const uint8_t* pixels, int width, int height, size_t bytes, Bytes& out) {
    // Each row starts a new packet, so no packet crosses a row end.
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels + static_cast<size_t>(y) * width * bytes;
        int p = 0;
        // Compares whole pixels by column, so the same packing serves 1-byte indices and 4-byte
        // colours.
        auto same = [&](int a, int b) { return std::memcmp(row + a * bytes, row + b * bytes, bytes) == 0; };
        while (p < width) {
            int k = 1;
            // The next pixel decides the packet: equal starts a run, different starts a raw
            // packet. The last pixel of a row has no neighbour and becomes a raw packet of one.
            if (p + 1 < width && same(p, p + 1)) {
                while (k < 128 && p + k < width && same(p, p + k)) ++k;
                // The high bit marks a run and the low seven hold the count less one, hence the
                // limit of 128 pixels. Five equal pixels give 0x84 followed by a single pixel.
                out.push_back(static_cast<uint8_t>(0x80 | (k - 1)));
                out.insert(out.end(), row + p * bytes, row + (p + 1) * bytes);
            } else {
                while (k < 128 && p + k < width && !same(p + k, p + k - 1)) ++k;
                // The raw packet ends at the first pixel equal to the one before it, so it has
                // already taken the first pixel of the next run. The row A B C C C gives 0x02 with
                // A B C, then 0x81 with C.
                out.push_back(static_cast<uint8_t>(k - 1));
                out.insert(out.end(), row + p * bytes, row + (p + k) * bytes);
            }
            // k is at least 1 on both branches, so the loop moves on at each pass and p ends
            // exactly at width.
            p += k;
        }
    }
}

struct DecodeCase {
    const char* name;
    Bytes file;
    size_t outputBytes;  // what our decoder hands out
};

std::vector<DecodeCase> MakeDecodeCases(int size) {
    const Bytes bgra = MakePicture(size, size);
    const size_t pixels = static_cast<size_t>(size) * size;
    Bytes bgr(pixels * 3), indices(pixels), colourMap(256 * 3);
    for (size_t i = 0; i < pixels; ++i) {
        std::memcpy(&bgr[i * 3], &bgra[i * 4], 3);
        // The index depends only on the three colour bytes, so a stretch of one colour becomes a
        // stretch of one index and the mapped run-length case has runs to pack.
        indices[i] = static_cast<uint8_t>(bgra[i * 4] ^ bgra[i * 4 + 1] ^ bgra[i * 4 + 2]);
    }
    // The cast wraps modulo 256: entry byte 37 is 259, stored as 3.
    for (int i = 0; i < 256 * 3; ++i) colourMap[i] = static_cast<uint8_t>(i * 7);
    std::vector<DecodeCase> cases;
    Bytes f;

    // In the descriptor 0x20 says that the top row comes first and the low four bits give 8 alpha
    // bits, so the picture can be appended as it stands.
    PutHeader(f, 2, false, size, size, 32, 0x28);
    f.insert(f.end(), bgra.begin(), bgra.end());
    cases.push_back({"rgb32_top_left", f, pixels * 4});

    PutHeader(f, 2, false, size, size, 24, 0x00);
    // The descriptor lacks 0x20, so the file holds the bottom row first and the rows are appended
    // from the last to the first.
    for (int y = size - 1; y >= 0; --y) f.insert(f.end(), &bgr[y * size * 3], &bgr[y * size * 3] + size * 3);
    cases.push_back({"rgb24_bottom_left", f, pixels * 3});

    PutHeader(f, 1, true, size, size, 8, 0x00);
    f.insert(f.end(), colourMap.begin(), colourMap.end());
    f.insert(f.end(), indices.begin(), indices.end());
    // The file has one byte per pixel and 3-byte map entries, but the output is counted at 4 bytes
    // per pixel.
    cases.push_back({"mapped8_bottom_left", f, pixels * 4});

    PutHeader(f, 10, false, size, size, 32, 0x28);
    // Appends after the header, so the packets follow the 18 bytes directly.
    PackRows(bgra.data(), size, size, 4, f);
    cases.push_back({"rle32_top_left", f, pixels * 4});

    PutHeader(f, 9, true, size, size, 8, 0x20);
    f.insert(f.end(), colourMap.begin(), colourMap.end());
    // After the header and the 768 bytes of the map, the indices are packed as pixels of one byte.
    PackRows(indices.data(), size, size, 1, f);
    cases.push_back({"rle_mapped8_top_left", f, pixels * 4});
    return cases;
}

struct EncodeCase {
    const char* name;
    // Chooses both the source buffer, 32-bit or 24-bit, and the pixel format announced to the
    // encoder.
    int sourceBits;
    int32_t bitDepth;
    uint32_t compress;
    // A value of 1 makes EncodeStb reduce the source to one byte per pixel before it starts
    // timing.
    int stbComponents;
    // Counted per pixel: main multiplies it by the pixel count and adds the 18-byte header. For
    // rgb24 at 64 by 64 that is 18 + 4096 * 3 = 12306 bytes. Run-length cases use the uncompressed
    // size too.
    size_t floorBytes;  // the uncompressed output
};

const EncodeCase kEncodeCases[] = {
    {"rgb32", 32, 32, 0, 4, 4}, {"rgb24", 24, 24, 0, 3, 3}, {"grey_from24", 24, 64, 0, 1, 1},
    {"rle32", 32, 32, 1, 4, 4}, {"rle24", 24, 24, 1, 3, 3},
};

// Filled by RatioReporter and read through Seconds. The tables build the same names again from
// case, size and suffix, so a name changed at registration must be changed there too.
std::map<std::string, double> g_seconds;  // real time per iteration, by benchmark name

void Floor(benchmark::State& state, size_t bytes) { benchfloor::Copy(state, bytes); }

// Allocation by the decoder and the delete both fall inside the timed loop, as they do in the
// floor it is compared with.
void DecodeOurs(benchmark::State& state, const DecodeCase& c) {
    for (auto _ : state) {
        BitmapProperties record{};
        if (DecodeStatus(DecodeTga(c.file.data(), c.file.size(), record)) != kDecodeOk) {
            // SkipWithError does not leave a range-for loop by itself, so the break is needed.
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(record.Data);
        delete[] record.Data;
    }
    // Throughput is counted in decoded bytes, not file bytes, so compressed and uncompressed cases
    // can be compared.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.outputBytes));
}

#if defined(HAVE_STB)
void DecodeStb(benchmark::State& state, const DecodeCase& c) {
    for (auto _ : state) {
        int x, y, n;
        // The final 0 asks for no particular channel count, so stb returns the one the file calls
        // for and does no extra conversion.
        stbi_uc* pixels = stbi_load_from_memory(c.file.data(), static_cast<int>(c.file.size()), &x, &y, &n, 0);
        if (pixels == nullptr) {
            state.SkipWithError("stb failed");
            break;
        }
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
}

// The writer delivers its output in pieces; each is appended to the vector whose address was
// passed as the context.
void AppendToVector(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

void EncodeStb(benchmark::State& state, const EncodeCase& c, const Bytes& source, int size) {
    // This is a global setting of the stb writer, so it is set at the start of each benchmark and
    // not left as the last case had it.
    stbi_write_tga_with_rle = c.compress ? 1 : 0;
    const Bytes* pixels = &source;
    Bytes grey;
    // Grey input is made before the loop and so is not timed. It takes the first byte of each
    // 3-byte pixel.
    if (c.stbComponents == 1) {
        grey.resize(static_cast<size_t>(size) * size);
        for (size_t i = 0; i < grey.size(); ++i) grey[i] = source[i * 3];
        pixels = &grey;
    }
    for (auto _ : state) {
        Bytes out;
        // Room for the header and 133 percent of the raw pixels, so that growing the vector does
        // not distort the time. For rgb32 at 64 by 64 it is 18 + 16384 * 133 / 100 = 21808 bytes.
        out.reserve(18 + static_cast<size_t>(size) * size * c.floorBytes * 133 / 100);
        stbi_write_tga_to_func(AppendToVector, &out, size, size, c.stbComponents, pixels->data());
        benchmark::DoNotOptimize(out.data());
    }
}
#endif

// The source comes by value, so the record's pointer refers to a copy that lives for the whole
// function, made before timing starts.
void EncodeOurs(benchmark::State& state, const EncodeCase& c, Bytes source, int size) {
    TgaProperties p{};
    // The size is that of the whole TgaProperties, although the field lies in its Base part.
    p.Base.Size = sizeof(p);
    p.Base.Format = testlayout::Direct(size, size, c.sourceBits);
    p.Base.Data = source.data();
    p.BitDepth = c.bitDepth;
    p.Compress = c.compress;
    size_t length = 0;
    for (auto _ : state) {
        OutputBlock block;
        length = EncodeTga(p, block);
        // Results up to 5 are taken as failure codes. They cannot be mistaken for a length, since
        // a TGA header alone has 18 bytes.
        if (length <= 5) {
            state.SkipWithError("encode failed");
            break;
        }
        benchmark::DoNotOptimize(block.Data());
    }
    // Shows the length from the last iteration, which lets the compressed size be read beside the
    // time.
    state.counters["bytes_out"] = length;
}

// Keeps every run's time, then prints the ratios once all have run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the median stands for the benchmark.
        for (const Run& r : runs) {
            // A failed run leaves no entry, so its table cells show a dash.
            if (r.error_occurred) continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            // Without repetitions the single iteration run is kept. With them the separate runs
            // are passed over and only the median counts; run_name lacks the aggregate's suffix,
            // so the key is the same either way.
            if (median || (r.run_type == Run::RT_Iteration && r.repetitions <= 1)) {
                // The time is in the unit of the run, so the stored values serve for ratios
                // between benchmarks that use the same unit.
                g_seconds[r.run_name.str()] = r.GetAdjustedRealTime();
            }
        }
    }
};

// An unknown name gives 0, which the printing functions treat as not measured. find is used so
// that asking adds no entry to the map.
double Seconds(const std::string& name) {
    auto it = g_seconds.find(name);
    return it == g_seconds.end() ? 0 : it->second;
}

void PrintRatio(const char* label, double numerator, double denominator) {
    if (numerator > 0 && denominator > 0) {
        std::printf("  %-10s %6.2fx", label, numerator / denominator);
    } else {
        // The dash is padded to 7 characters, the width of a ratio with its x, so the columns stay
        // aligned.
        std::printf("  %-10s %7s", label, "-");
    }
}

void PrintCell(double numerator, double denominator) {
    if (numerator > 0 && denominator > 0) std::printf(" %9.2fx", numerator / denominator);
    else std::printf(" %10s", "-");
}

// Peak heap of one decode, memory mode, as a multiple of the decoded image.
double PeakHeapRatio(const DecodeCase& c) {
    BitmapProperties record{};
    const size_t before = heap::current;
    // Starts the mark at what is already in use, so the difference below leaves out the test files
    // and the benchmark library's own memory.
    heap::peak = before;
    if (DecodeStatus(DecodeTga(c.file.data(), c.file.size(), record)) != kDecodeOk) return 0;
    const double ratio = static_cast<double>(heap::peak - before) / static_cast<double>(c.outputBytes);
    // The ratio is already computed, so freeing the image here does not affect it.
    delete[] record.Data;
    return ratio;
}

// One row per path, the two sizes side by side: ours over the floor, and
// the peer's time over ours.
void PrintBySize(const std::vector<DecodeCase>& decodes) {
    std::printf("\n%-34s %22s %22s %10s %10s   (stb: its time / ours)\n", "path: ours / floor, in turns", "4096x4096",
                "64x64", "stb 4096", "stb 64");
    // The row takes only a path; the sizes are fixed in the loops, so the cases passed in supply
    // just their names and the list of either size would do.
    auto row = [](const std::string& path) {
        std::printf("%-34s", path.c_str());
        for (const char* size : {"/4096", "/64"})
            std::printf(" %22s", benchfloor::RatioText(path + size + "/ours").c_str());
        for (const char* size : {"/4096", "/64"})
            PrintCell(Seconds(path + size + "/stb"), Seconds(path + size + "/ours"));
        std::printf("\n");
    };
    for (const DecodeCase& c : decodes) row(std::string("decode/") + c.name);
    for (const EncodeCase& c : kEncodeCases) row(std::string("encode/") + c.name);
}

// The real-file paths, named as the synthetic cases are.
realfiles::Classified ClassifyFile(const Bytes& file) {
    realfiles::Classified kind;
    BitmapProperties record{};
    // The length test comes first, so the header bytes read further down exist. A file that fails
    // here keeps the default classification.
    if (file.size() < 18 || DecodeStatus(DecodeTga(file.data(), file.size(), record)) != kDecodeOk) return kind;
    kind.side = record.Format.Width;
    // Uses the decoder's own row length, so any padding in its rows is counted as output.
    kind.outputBytes = static_cast<size_t>(record.Format.BytesPerLine) * record.Format.Height;
    delete[] record.Data;
    // Type, depth and row order come from the raw header, as the decoded record does not tell a
    // run-length file from a plain one. Combinations not listed below leave the path at its
    // default.
    const int type = file[2], depth = file[16];
    const bool topFirst = (file[17] & 0x20) != 0;
    if (type == 1) kind.path = "mapped8";
    else if (type == 9) kind.path = "rle_mapped8";
    else if (type == 2 && depth == 24) kind.path = "rgb24";
    else if (type == 2 && depth == 32) kind.path = topFirst ? "rgb32_top_left" : "rgb32_bottom_left";
    else if (type == 10 && depth == 32) kind.path = "rle32";
    else if (type == 10 && depth == 24) kind.path = "rle24";
    return kind;
}

// Releases the image before returning, so a caller receives only whether the decode succeeded.
bool DecodeFile(const Bytes& file) {
    BitmapProperties record{};
    const bool ok = DecodeStatus(DecodeTga(file.data(), file.size(), record)) == kDecodeOk;
    benchmark::DoNotOptimize(record.Data);
    delete[] record.Data;
    return ok;
}

}  // namespace

// Builds the inputs, registers the synthetic benchmarks, reads the flags, sets up the comparisons
// in turns and the real files, runs everything and then prints. The tables read what the run has
// stored, so they must come last.
int main(int argc, char** argv) {
    PrintKernelLevel();
    // The position in this array is also the index into decodeCases, sources32 and sources24,
    // which are filled in the same order.
    const int sizes[] = {4096, 64};
    std::vector<std::vector<DecodeCase>> decodeCases;
    for (int size : sizes) decodeCases.push_back(MakeDecodeCases(size));
    std::vector<Bytes> sources32, sources24;
    for (int size : sizes) {
        Bytes bgra = MakePicture(size, size);
        Bytes bgr(static_cast<size_t>(size) * size * 3);
        for (size_t i = 0; i < bgr.size() / 3; ++i) std::memcpy(&bgr[i * 3], &bgra[i * 4], 3);
        sources32.push_back(std::move(bgra));
        sources24.push_back(std::move(bgr));
    }

    for (size_t s = 0; s < 2; ++s) {
        const std::string size = std::to_string(sizes[s]);
        for (const DecodeCase& c : decodeCases[s]) {
            const std::string base = std::string("decode/") + c.name + "/" + size;
            benchmark::RegisterBenchmark((base + "/ours").c_str(), DecodeOurs, c);
#if defined(HAVE_STB)
            benchmark::RegisterBenchmark((base + "/stb").c_str(), DecodeStb, c);
#endif
            // The floor for decoding handles the size of the decoded image, not that of the file.
            benchmark::RegisterBenchmark((base + "/floor").c_str(), Floor, c.outputBytes);
        }
        for (const EncodeCase& c : kEncodeCases) {
            const std::string base = std::string("encode/") + c.name + "/" + size;
            const Bytes& source = c.sourceBits == 32 ? sources32[s] : sources24[s];
            const size_t pixels = static_cast<size_t>(sizes[s]) * sizes[s];
            benchmark::RegisterBenchmark((base + "/ours").c_str(), EncodeOurs, c, source, sizes[s]);
#if defined(HAVE_STB)
            benchmark::RegisterBenchmark((base + "/stb").c_str(), EncodeStb, c, source, sizes[s]);
#endif
            benchmark::RegisterBenchmark((base + "/floor").c_str(), Floor, 18 + pixels * c.floorBytes);
        }
    }

    // The vector owns the array that argv points to from here on, so it must live as long as argv
    // is used.
    std::vector<char*> args = WithRepetitions(argc, argv);
    argc = static_cast<int>(args.size());
    argv = args.data();
    // Removes the flags it recognises from argv, so that what remains can be handed on as file
    // names.
    benchmark::Initialize(&argc, argv);
    KeepFreedMemory(argc, argv);
    for (size_t s = 0; s < 2; ++s) {
        const std::string size = std::to_string(sizes[s]);
        for (const DecodeCase& c : decodeCases[s]) {
            // The callback holds a reference to the case, which stays valid because decodeCases
            // lives until main returns.
            benchfloor::MeasureInTurns(
                std::string("decode/") + c.name + "/" + size + "/ours",
                [&c] {
                    BitmapProperties record{};
                    DecodeTga(c.file.data(), c.file.size(), record);
                    delete[] record.Data;
                },
                c.outputBytes);
        }
        for (const EncodeCase& c : kEncodeCases) {
            const Bytes& source = c.sourceBits == 32 ? sources32[s] : sources24[s];
            TgaProperties p{};
            p.Base.Size = sizeof(p);
            p.Base.Format = testlayout::Direct(sizes[s], sizes[s], c.sourceBits);
            // The record's pointer is not const, so the cast lets all cases of one depth share the
            // source without copying it.
            p.Base.Data = const_cast<uint8_t*>(source.data());
            p.BitDepth = c.bitDepth;
            p.Compress = c.compress;
            const size_t pixels = static_cast<size_t>(sizes[s]) * sizes[s];
            benchfloor::MeasureInTurns(
                std::string("encode/") + c.name + "/" + size + "/ours",
                [p] {
                    // Each call works on a fresh copy, so nothing written to the record carries
                    // over into the next.
                    TgaProperties copy = p;
                    OutputBlock block;
                    benchmark::DoNotOptimize(EncodeTga(copy, block));
                },
                18 + pixels * c.floorBytes);
        }
    }
    // The program name is left out of the list. When registration fails, the program ends here
    // with status 1, before the benchmarks run and any table is printed.
    if (!realfiles::Register(argc - 1, argv + 1, peers::Format::Tga, ClassifyFile, DecodeFile)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nTimes as multiples of the floor (allocate the output, memcpy it, free it):\n");
    for (size_t s = 0; s < 2; ++s) {
        const std::string size = std::to_string(sizes[s]);
        for (const DecodeCase& c : decodeCases[s]) {
            const std::string base = std::string("decode/") + c.name + "/" + size;
            const double floor = Seconds(base + "/floor");
            std::printf("%-40s", base.c_str());
            PrintRatio("ours", Seconds(base + "/ours"), floor);
            // In a build without stb this name was never registered, so Seconds gives 0 and the
            // column shows a dash.
            PrintRatio("stb", Seconds(base + "/stb"), floor);
            PrintRatio("stb/ours", Seconds(base + "/stb"), Seconds(base + "/ours"));
            std::printf("  peak heap %.2fx image\n", PeakHeapRatio(c));
        }
        for (const EncodeCase& c : kEncodeCases) {
            const std::string base = std::string("encode/") + c.name + "/" + size;
            const double floor = Seconds(base + "/floor");
            std::printf("%-40s", base.c_str());
            PrintRatio("ours", Seconds(base + "/ours"), floor);
            PrintRatio("stb", Seconds(base + "/stb"), floor);
            PrintRatio("stb/ours", Seconds(base + "/stb"), Seconds(base + "/ours"));
            std::printf("\n");
        }
    }
    PrintBySize(decodeCases[0]);
    // The names must match the paths that ClassifyFile assigns. It can also return rle24, which
    // has no entry here.
    realfiles::PrintTables(Seconds, {{"rgb24", 1.15, 2.5},
                                     {"rgb32_top_left", 1.15, 2.5},
                                     {"rgb32_bottom_left", 1.15, 2.5},
                                     {"mapped8", 1.15, 6},
                                     {"rle32", 1.5, 3},
                                     {"rle_mapped8", 2, 10}});
    realencodes::PrintTable(
        peers::Format::Tga, realfiles::Files(), "rgb24",
        [](const std::vector<uint8_t>& file, BitmapProperties& out) {
            return DecodeStatus(DecodeTga(file.data(), file.size(), out)) == kDecodeOk;
        },
        [](const BitmapProperties& image, const realencodes::Path& path, OutputBlock& block) {
            TgaProperties record{};
            record.Base = image;
            // Set after Base is copied, because the copy brings along the image's own Size, which
            // does not cover the TGA fields.
            record.Base.Size = sizeof(record);
            record.BitDepth = path.code;
            record.Compress = path.runLength ? 1 : 0;
            return EncodeTga(record, block);
        });
    benchmark::Shutdown();
    return 0;
}
