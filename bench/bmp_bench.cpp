// BMP decode and encode in memory mode at 4096 × 4096 and 64 × 64, each beside
// its peers on the same bytes (stb_image, SDL2's SDL_LoadBMP_RW,
// stb_image_write's BMP writer) and the floor: allocate a buffer of the
// output size, fill it with memcpy, free it. After the runs a table gives
// every time as a multiple of the floor measured in the same run, and the
// peak heap of one decode of each kind.
//
// BMP files named on the command line (bench/real_inputs.sh writes a set of
// photos) are timed too, beside every peer of bench/Peers.h, in tables of
// their own that hold the speed goals.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/BenchArguments.h"
#include "bench/Floor.h"
#include "bench/KernelLevel.h"
#include "bench/Peers.h"
#include "bench/RealEncodes.h"
#include "bench/RealFiles.h"
#include "codecs/bmp/BmpCodec.h"
#include "plugin/DecodeStatus.h"
#include "plugin/SourceBytes.h"

// Heap in use through operator new, for the peak of one decode. The decoder
// allocates only through new; malloc_usable_size keeps the count exact
// without a header.
namespace heap {
// Bytes now in use and the highest total seen. Both are atomic because operator new may run on
// several threads at once. PrintPeakHeap resets peak before each decode it measures.
std::atomic<size_t> current{0};
std::atomic<size_t> peak{0};
}  // namespace heap

// Out of line, so that the compiler never pairs a visible new with free.
__attribute__((noinline)) void* operator new(size_t size) {
    // malloc(0) may return null, which the next line would take for lack of memory, so an empty
    // request asks for one byte.
    void* p = std::malloc(size ? size : 1);
    if (p == nullptr) throw std::bad_alloc();
    // The addition returns the new total in one atomic step, so two threads allocating together
    // each see a total that includes their own block.
    const size_t now = heap::current += malloc_usable_size(p);
    size_t seen = heap::peak.load();
    // Raises peak to now unless it is already as high. A failed exchange loads the current peak
    // into seen, so the loop ends once this thread has stored its total or another has stored one
    // at least as large.
    while (now > seen && !heap::peak.compare_exchange_weak(seen, now)) {
    }
    return p;
}
// The array and nothrow forms end in the function above, so a block is counted once whichever form
// asked for it.
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }
__attribute__((noinline)) void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    // Subtracts the same measure that operator new added. It has to be read before free, after
    // which the pointer may no longer be used.
    heap::current -= malloc_usable_size(p);
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
// The size passed in is ignored: it is the requested size, while the counter holds the usable
// size, which can be larger.
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

namespace {

// A colour picture: smooth gradients with a little noise.
std::vector<uint8_t> PhotoBgr(int side, int bytesPerPixel) {
    // Rows are packed without padding. That matches the BytesPerLine of MakeSource only where side
    // * bytesPerPixel is a multiple of four, as it is for 64 and 4096.
    std::vector<uint8_t> pixels(static_cast<size_t>(side) * side * bytesPerPixel);
    uint32_t state = 1;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double u = double(x) / side, v = double(y) / side;
            const double channel[3] = {200 * u + 40 * std::sin(9 * v), 180 * v + 50 * std::cos(7 * u + 3 * v),
                                       128 + 100 * std::sin(5 * u * v + 2 * u)};
            uint8_t* p = &pixels[(static_cast<size_t>(y) * side + x) * bytesPerPixel];
            for (int c = 0; c < bytesPerPixel; ++c) {
                state = state * 1664525u + 1013904223u;
                // The noise is 0 to 7 less 4, so -4 to 3. A fourth byte gets 255 as opaque alpha,
                // and the condition keeps channel[3] from being read past its end.
                const int value = c < 3 ? int(channel[c]) + int(state >> 29) - 4 : 255;
                p[c] = static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
            }
        }
    return pixels;
}

// Palette indices in horizontal runs of 1 to 24 pixels, with stretches of
// unlike pixels between them: what run-length data of a drawing looks like.
std::vector<uint8_t> RunsOfIndices(int side, int colours) {
    std::vector<uint8_t> indices(static_cast<size_t>(side) * side);
    uint32_t state = 7;
    // Drops the low 16 bits, the weakest ones of this generator, before the callers take
    // remainders.
    auto next = [&state] { return (state = state * 1664525u + 1013904223u) >> 16; };
    for (int y = 0; y < side; ++y) {
        uint8_t* row = &indices[static_cast<size_t>(y) * side];
        for (int x = 0; x < side;) {
            const int length = static_cast<int>(next() % 24) + 1;
            // About one stretch in five counts upwards instead of repeating: with v = 255 and 256
            // colours it gives 255, 0, 1 and so on, which leaves a run-length coder no runs.
            const bool unlike = next() % 5 == 0;
            const uint8_t v = static_cast<uint8_t>(next() % colours);
            // x advances here, not in the outer loop. The length is at least 1, so the outer loop
            // moves on, and a run is cut at the row's end and does not spill into the next row.
            for (int i = 0; i < length && x < side; ++i, ++x)
                row[x] = unlike ? static_cast<uint8_t>((v + i) % colours) : v;
        }
    }
    return indices;
}

std::vector<uint8_t> ColourMap() {
    std::vector<uint8_t> map(1024);
    for (int i = 0; i < 256; ++i) {
        // The casts wrap modulo 256: entry 100 gets 300 - 256 = 44 here and 700 - 512 = 188 in its
        // third byte. The fourth byte stays 0.
        map[4 * i] = static_cast<uint8_t>(i * 3);
        map[4 * i + 1] = static_cast<uint8_t>(255 - i);
        map[4 * i + 2] = static_cast<uint8_t>(i * 7);
    }
    return map;
}

// record points into the two vectors beside it. A moved Source stays valid, but a copied one would
// point into the original's buffers.
struct Source {
    BmpProperties record{};
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> colourMap;
};

// A host image already in the encoder's output layout for `code`.
Source MakeSource(int side, int code) {
    Source s;
    s.record.Base.Size = sizeof(BmpProperties);
    QmImageDescEx& f = s.record.Base.Format;
    f.Size = kQmImageDescSize;
    f.Width = side;
    f.Height = side;
    // Code 9 asks for run-length output from an ordinary 8-bit image. The format therefore says 8
    // bits, while BitDepth below receives the code itself.
    const int bits = code == 9 ? 8 : code;
    f.BitsPerPixel = bits;
    // Rounds a row up to a multiple of four bytes: 64 pixels at 24 bits stay at 192, while 5
    // pixels would go from 15 to 16.
    f.BytesPerLine = (side * bits / 8 + 3) / 4 * 4;
    if (bits == 8) {
        f.RedMask = f.GreenMask = f.BlueMask = f.AlphaMask = 0xFF;
        f.BytesPerColorEntry = 4;
        f.ColorMapEntries = 256;
        s.colourMap = ColourMap();
        f.ColorMap = s.colourMap.data();
        // Uses runs for plain 8-bit data as well, so pal8 and rle8 encode the same picture.
        s.pixels = RunsOfIndices(side, 256);
    } else {
        f.RedMask = 0xFF0000;
        f.GreenMask = 0xFF00;
        f.BlueMask = 0xFF;
        f.AlphaMask = bits == 32 ? 0xFF000000 : 0;
        s.pixels = PhotoBgr(side, bits / 8);
    }
    // Set only after pixels has its final contents, since the assignments above replace the
    // vector's buffer.
    s.record.Base.Data = s.pixels.data();
    s.record.BitDepth = code;
    return s;
}

std::vector<uint8_t> Encode(Source& s) {
    OutputBlock block;
    const size_t n = EncodeBmp(s.record, block);
    // Results of 5 or less are treated as failure. No BMP file is that small, as its file header
    // alone takes 14 bytes.
    if (n <= 5) {
        std::fprintf(stderr, "encoding the test file failed (%zu)\n", n);
        std::exit(1);
    }
    // Copies the file out, because block ends with this function.
    return std::vector<uint8_t>(block.Data(), block.Data() + n);
}

// Writes the lowest byte first whatever the host's byte order: 118 becomes 76 00 00 00 in hex. The
// four bytes must already exist in b.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// RLE4 has no writer here: runs of one nibble pair each, a row at a time.
std::vector<uint8_t> Rle4File(int side) {
    const std::vector<uint8_t> indices = RunsOfIndices(side, 16);
    // 14 bytes of file header, 40 of info header and 16 palette entries of 4 bytes put the pixel
    // data at offset 118.
    std::vector<uint8_t> file(54 + 64, 0);
    file[0] = 'B';
    file[1] = 'M';
    PutU32(file, 10, 54 + 64);
    PutU32(file, 14, 40);
    PutU32(file, 18, static_cast<uint32_t>(side));
    PutU32(file, 22, static_cast<uint32_t>(side));
    file[26] = 1;
    file[28] = 4;
    // Compression 2 marks RLE4; ClassifyFile reads the same field at offset 30.
    PutU32(file, 30, 2);
    PutU32(file, 46, 16);
    for (int i = 0; i < 16; ++i) {
        file[54 + 4 * i] = static_cast<uint8_t>(i * 16);
        file[55 + 4 * i] = static_cast<uint8_t>(255 - i * 16);
        file[56 + 4 * i] = static_cast<uint8_t>(i * 5);
    }
    // A positive height means the rows are stored bottom-up, so the last row is written first.
    for (int y = side - 1; y >= 0; --y) {
        const uint8_t* row = &indices[static_cast<size_t>(y) * side];
        for (int x = 0; x < side;) {
            // The count must fit one byte, so 300 equal pixels would become runs of 255 and 45. A
            // pixel unlike its neighbours costs a full two-byte pair.
            int k = 1;
            while (k < 255 && x + k < side && row[x + k] == row[x]) ++k;
            file.push_back(static_cast<uint8_t>(k));
            // A decoder alternates between the two nibbles over the run, so both hold the same
            // index: 10 gives 0xAA.
            file.push_back(static_cast<uint8_t>(row[x] << 4 | row[x]));
            x += k;
        }
        // The pair 0, 0 ends a row, and 0, 1 after the last row ends the bitmap.
        file.push_back(0);
        file.push_back(0);
    }
    file.push_back(0);
    file.push_back(1);
    // The total size is known only now that all runs have been appended.
    PutU32(file, 2, static_cast<uint32_t>(file.size()));
    return file;
}

// One file to decode. outputBytes sets the size of the floor's copy, and stbReads is false for the
// run-length files, which stb_image does not support.
struct DecodeCase {
    std::string name;
    std::vector<uint8_t> file;
    size_t outputBytes;
    bool stbReads;
};

std::vector<DecodeCase> DecodeCases(int side) {
    std::vector<DecodeCase> cases;
    const size_t pixels = static_cast<size_t>(side) * side;
    for (int code : {24, 32, 8, 9}) {
        Source s = MakeSource(side, code);
        const char* name = code == 24 ? "rgb24" : code == 32 ? "rgb32" : code == 8 ? "pal8" : "rle8";
        // Palette files are counted at four bytes per pixel like rgb32, so at 64 x 64 they have
        // 16384 output bytes against 12288 for rgb24.
        cases.push_back({name, Encode(s), pixels * (code == 24 ? 3 : 4), code != 9});
    }
    cases.push_back({"rle4", Rle4File(side), pixels * 4, false});
    return cases;
}

int DecodeWithImageReader(const std::vector<uint8_t>& file) {
    BmpProperties record{};
    record.Base.Size = sizeof(record);
    const int status = DecodeStatus(DecodeBmp(file.data(), file.size(), record.Base));
    benchmark::DoNotOptimize(record.Base.Data);
    // The caller owns the decoded buffer and frees it with delete[]. Freeing it here puts the
    // release inside the measured time, as the floor does with its own buffer. A null Data is
    // harmless.
    delete[] record.Base.Data;
    return status;
}

void Floor(benchmark::State& state, const uint8_t* from, size_t bytes) { benchfloor::Copy(state, from, bytes); }

// group + "/" + who is the benchmark's name and also the key under which RatioReporter stores its
// time, so the tables can look it up again.
struct Entry {
    std::string group;  // operation, case, size
    std::string who;
};

std::vector<Entry> entries;

void Register(const std::string& group, const std::string& who, std::function<void(benchmark::State&)> body) {
    // Entries of one group must be registered one after another, because PrintRatios starts a new
    // row whenever the group changes.
    entries.push_back({group, who});
    // The lambda keeps its own copy of body, since the library calls it long after Register has
    // returned.
    benchmark::RegisterBenchmark((group + "/" + who).c_str(), [body](benchmark::State& st) { body(st); })
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
}

// Every source the benchmarks read stays alive for the whole run.
std::vector<std::unique_ptr<DecodeCase>> decodeCases;
// Held by pointer because the benchmark lambdas capture raw addresses, which must survive the
// vector growing when the second size is registered.
std::vector<std::unique_ptr<Source>> encodeSources;
std::vector<std::unique_ptr<std::vector<uint8_t>>> buffers;

void RegisterDecodes(int side) {
    for (DecodeCase& c : DecodeCases(side)) {
        decodeCases.push_back(std::make_unique<DecodeCase>(std::move(c)));
        const DecodeCase* d = decodeCases.back().get();
        const std::string group = "decode/" + d->name + "/" + std::to_string(side);
        // A trial decode before registration, so a broken test file stops the program instead of
        // yielding times for failed decodes.
        if (DecodeWithImageReader(d->file) != kDecodeOk) {
            std::fprintf(stderr, "%s does not decode\n", group.c_str());
            std::exit(1);
        }
        Register(group, "ImageReader", [d](benchmark::State& st) {
            for (auto _ : st) DecodeWithImageReader(d->file);
        });
        // The name has to equal the one PrintBySize hands to RatioText, size and "/ImageReader"
        // included.
        benchfloor::MeasureInTurns(
            group + "/ImageReader", [d] { DecodeWithImageReader(d->file); }, d->outputBytes);
#ifdef HAVE_STB
        if (d->stbReads) {
            Register(group, "stb_image", [d](benchmark::State& st) {
                for (auto _ : st) {
                    int w, h, n;
                    // The final 0 asks for the file's own channel count, so no extra channel
                    // conversion is timed.
                    stbi_uc* p = stbi_load_from_memory(d->file.data(), static_cast<int>(d->file.size()), &w, &h, &n, 0);
                    if (p == nullptr) st.SkipWithError("stb_image refused the file");
                    benchmark::DoNotOptimize(p);
                    stbi_image_free(p);
                }
            });
        }
#endif
#ifdef HAVE_SDL2
        Register(group, "SDL2", [d](benchmark::State& st) {
            for (auto _ : st) {
                // The final 1 makes SDL close the memory stream, so nothing is left open after an
                // iteration.
                SDL_Surface* s =
                    SDL_LoadBMP_RW(SDL_RWFromConstMem(d->file.data(), static_cast<int>(d->file.size())), 1);
                if (s == nullptr) st.SkipWithError(SDL_GetError());
                benchmark::DoNotOptimize(s);
                SDL_FreeSurface(s);
            }
        });
#endif
        Register(group, "floor", [d](benchmark::State& st) { benchfloor::Copy(st, d->outputBytes); });
        // The same copy from where the file's pixels lie, 54 bytes in: any
        // decoder reads from there, and from an address the format misaligns.
        if (d->name == "rgb24" || d->name == "rgb32") {
            // Only for the uncompressed colour cases, whose files hold as many pixel bytes as the
            // output. A pal8 file holds one byte per pixel, so copying its four-byte output size
            // from there would run past the end.
            Register(group, "floor_file",
                     [d](benchmark::State& st) { Floor(st, d->file.data() + 54, d->outputBytes); });
        }
    }
}

#ifdef HAVE_STB
// stb_image_write delivers the file in pieces. The pair holds the buffer and the bytes used so
// far, and each piece goes behind the last. The buffer must be large enough, as no capacity is
// passed along.
void AppendToBuffer(void* context, void* data, int size) {
    auto* out = static_cast<std::pair<uint8_t*, size_t>*>(context);
    std::memcpy(out->first + out->second, data, static_cast<size_t>(size));
    out->second += static_cast<size_t>(size);
}
#endif

void RegisterEncodes(int side) {
    for (int code : {24, 32, 8, 9}) {
        encodeSources.push_back(std::make_unique<Source>(MakeSource(side, code)));
        Source* s = encodeSources.back().get();
        // One encode ahead of the runs gives the size for the floor's copy, and ends the program
        // if this format cannot be encoded.
        const size_t encodedBytes = Encode(*s).size();
        const std::string group = "encode/code" + std::to_string(code) + "/" + std::to_string(side);
        Register(group, "ImageReader", [s](benchmark::State& st) {
            for (auto _ : st) {
                // Each pass starts from a fresh copy of the record, so changes to its fields do
                // not carry over. The copy still points at the pixels owned by s.
                BmpProperties copy = s->record;
                // Created inside the loop, so setting up and releasing the output block is part of
                // the time, as allocation and free are part of the floor.
                OutputBlock block;
                benchmark::DoNotOptimize(EncodeBmp(copy, block));
            }
        });
        benchfloor::MeasureInTurns(
            group + "/ImageReader",
            [s] {
                BmpProperties copy = s->record;
                OutputBlock block;
                benchmark::DoNotOptimize(EncodeBmp(copy, block));
            },
            encodedBytes);
#ifdef HAVE_STB
        if (code == 24) {
            // stb_image_write takes red first, top row first, unpadded.
            auto rgb = std::make_unique<std::vector<uint8_t>>(PhotoBgr(side, 3));
            // PhotoBgr puts blue first, so the first and third bytes of each pixel are swapped,
            // before any timing.
            for (size_t i = 0; i < rgb->size(); i += 3) std::swap((*rgb)[i], (*rgb)[i + 2]);
            const std::vector<uint8_t>* pixels = rgb.get();
            buffers.push_back(std::move(rgb));
            Register(group, "stb_image_write", [pixels, side, encodedBytes](benchmark::State& st) {
                for (auto _ : st) {
                    // Sized from our own encoding of the same picture, with 64 bytes to spare for
                    // a header of another length.
                    std::pair<uint8_t*, size_t> out{new uint8_t[encodedBytes + 64], 0};
                    stbi_write_bmp_to_func(AppendToBuffer, &out, side, side, 3, pixels->data());
                    benchmark::DoNotOptimize(out.first);
                    delete[] out.first;
                }
            });
        }
#endif
        Register(group, "floor", [encodedBytes](benchmark::State& st) { benchfloor::Copy(st, encodedBytes); });
    }
}

// Keeps each run's time for the table printed at the end: the median when
// the runs are repeated (--benchmark_repetitions), which a busy machine
// disturbs least.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& reports) override {
        for (const auto& r : reports) {
            if (r.error_occurred) continue;
            // function_name is the name given at registration, without suffixes such as
            // "/real_time" that UseRealTime adds, so it matches the keys the tables build.
            const std::string& name = r.run_name.function_name;
            // With repetitions, the single runs have repetitions above 1 and are passed over,
            // leaving the median. Without them no median is reported, and the single run is
            // stored.
            if (r.run_type == Run::RT_Aggregate) {
                if (r.aggregate_name == "median") times[name] = r.GetAdjustedRealTime();
            } else if (r.repetitions <= 1) {
                times[name] = r.GetAdjustedRealTime();
            }
        }
        // The base class still prints the usual console lines, failed runs included.
        ConsoleReporter::ReportRuns(reports);
    }
};

void PrintRatios(const std::map<std::string, double>& times) {
    std::printf("\n%-20s %12s %10s %10s %10s %11s   %s\n", "case", "ImageReader", "stb_image", "SDL2", "stb_write",
                "floor_file", "peer time / ImageReader time");
    std::string last;
    for (const Entry& r : entries) {
        // Entries of a group are adjacent, so its first entry prints the whole row and the rest
        // are skipped.
        if (r.group == last) continue;
        last = r.group;
        auto time = [&](const char* who) {
            auto it = times.find(r.group + "/" + who);
            // -1 marks a benchmark that did not run, for instance through a filter or an absent
            // library. The checks for t > 0 turn it into a dash.
            return it == times.end() ? -1.0 : it->second;
        };
        const double floor = time("floor");
        auto ratio = [&](const char* who) {
            char text[32] = "-";
            const double t = time(who);
            // Three milliseconds over a floor of 2.5 prints as 1.20x.
            if (t > 0 && floor > 0) std::snprintf(text, sizeof(text), "%.2fx", t / floor);
            return std::string(text);
        };
        std::string versus = "-";
        const double ours = time("ImageReader");
        for (const char* peer : {"stb_image", "SDL2", "stb_image_write"}) {
            const double t = time(peer);
            if (t > 0 && ours > 0) {
                char text[48];
                // Here the peer is divided by our time, so above 1 means the peer is slower: 12 ms
                // against 4 gives 3.0. The separator is chosen while versus still tells whether a
                // peer came before.
                std::snprintf(text, sizeof(text), "%s%s %.1f", versus == "-" ? "" : ", ", peer, t / ours);
                versus = (versus == "-" ? "" : versus) + text;
            }
        }
        std::printf("%-20s %12s %10s %10s %10s %11s   %s\n", r.group.c_str(), ratio("ImageReader").c_str(),
                    ratio("stb_image").c_str(), ratio("SDL2").c_str(), ratio("stb_image_write").c_str(),
                    ratio("floor_file").c_str(), versus.c_str());
    }
    std::printf(
        "(times as multiples of the floor: allocate the output, memcpy into it from 2048 bytes (mod 4096)\n"
        " before it, free it; floor_file copies from the file's pixel bytes instead)\n");
}

// One row per path, the two sizes side by side: ours over the floor, and
// each peer's time over ours.
void PrintBySize(const std::map<std::string, double>& times) {
    std::vector<std::string> paths;
    for (const Entry& e : entries) {
        // Cuts the size off, so "decode/rgb24/4096" and "decode/rgb24/64" share the path
        // "decode/rgb24". Paths keep the order of registration.
        const std::string path = e.group.substr(0, e.group.rfind('/'));
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
    }
    auto time = [&](const std::string& name) {
        auto it = times.find(name);
        return it == times.end() ? -1.0 : it->second;
    };
    auto cell = [](double numerator, double denominator) {
        if (numerator > 0 && denominator > 0) std::printf(" %9.2fx", numerator / denominator);
        else std::printf(" %10s", "-");
    };
    const char* peers[] = {"stb_image", "SDL2", "stb_image_write"};
    std::printf("\n%-20s %22s %22s", "path: ours / floor", "4096x4096, in turns", "64x64, in turns");
    for (const char* peer : peers) std::printf(" %15s %6s", peer, "");
    std::printf("   (peers: their time / ours, 4096 then 64)\n");
    for (const std::string& path : paths) {
        std::printf("%-20s", path.c_str());
        // These suffixes must match the sizes that main registers, or the cells stay empty.
        for (const char* size : {"/4096", "/64"})
            std::printf(" %22s", benchfloor::RatioText(path + size + "/ImageReader").c_str());
        for (const char* peer : peers) {
            std::printf("    ");
            for (const char* size : {"/4096", "/64"})
                cell(time(path + size + "/" + peer), time(path + size + "/ImageReader"));
        }
        std::printf("\n");
    }
}

// Peak heap above what was in use before, for one decode from memory and one
// from a file.
void PrintPeakHeap(int side) {
    std::printf("\npeak heap of one %d x %d decode (output bytes, file bytes):\n", side, side);
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "imagereader-bmp-bench.bmp";
    for (const DecodeCase& c : DecodeCases(side)) {
        {
            // The inner block closes the stream, so all bytes are written out before the file is
            // loaded below.
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(c.file.data()), static_cast<std::streamsize>(c.file.size()));
        }
        size_t peaks[2];
        for (int fileMode = 0; fileMode < 2; ++fileMode) {
            BmpProperties record{};
            record.Base.Size = sizeof(record);
            // Built before the heap is read, so the string's own allocation does not count towards
            // the decode.
            const std::string name = path.string();
            const size_t before = heap::current.load();
            // Lowers the peak to the present use. Otherwise the highest total of the earlier
            // benchmarks would remain and hide this decode.
            heap::peak = before;
            int status = kDecodeOk;
            if (fileMode) {
                // The loaded file is released at the end of this branch, but peak keeps the
                // highest total, so heap it held during the decode still counts.
                SourceBytes file;
                status = file.Load(name.c_str());
                if (status == kDecodeOk) status = DecodeStatus(DecodeBmp(file.Data(), file.Size(), record.Base));
            } else {
                status = DecodeStatus(DecodeBmp(c.file.data(), c.file.size(), record.Base));
            }
            peaks[fileMode] = heap::peak.load() - before;
            delete[] record.Base.Data;
            if (status != kDecodeOk) std::printf("  %s: status %d\n", c.name.c_str(), status);
        }
        std::printf("  %-6s memory %10zu  file %10zu   (output %zu, file %zu)\n", c.name.c_str(), peaks[0], peaks[1],
                    c.outputBytes, c.file.size());
    }
    std::filesystem::remove(path);
}

// The real-file paths, named as the synthetic cases are.
realfiles::Classified ClassifyFile(const std::vector<uint8_t>& file) {
    realfiles::Classified kind;
    BmpProperties record{};
    record.Base.Size = sizeof(record);
    // The length check comes first, so the header bytes read below exist. A file that is too short
    // or does not decode returns kind as it was constructed.
    if (file.size() < 54 || DecodeStatus(DecodeBmp(file.data(), file.size(), record.Base)) != kDecodeOk) return kind;
    // Both fields are little-endian: bytes 24 and 0 give 24 bits per pixel. The low half of the
    // compression field is enough to tell the values tested below.
    const int bits = file[28] | file[29] << 8;
    const uint32_t compression = file[30] | file[31] << 8;
    kind.side = record.Base.Format.Width;
    // Uses the decoder's BytesPerLine, so row padding counts as output for widths that need it.
    kind.outputBytes = static_cast<size_t>(record.Base.Format.BytesPerLine) * record.Base.Format.Height;
    delete[] record.Base.Data;
    // Compression is tested before depth, because an RLE8 file also has 8 bits per pixel and would
    // otherwise pass for pal8. Depths not listed leave path unset.
    if (compression == 1) kind.path = "rle8";
    else if (compression == 2) kind.path = "rle4";
    else if (bits == 8) kind.path = "pal8";
    else if (bits == 24) kind.path = "rgb24";
    else if (bits == 32) kind.path = "rgb32";
    return kind;
}

bool DecodeFile(const std::vector<uint8_t>& file) { return DecodeWithImageReader(file) == kDecodeOk; }

}  // namespace

int main(int argc, char** argv) {
    PrintKernelLevel();
    // argv points into this vector from here on, so it has to live until main ends.
    std::vector<char*> args = WithRepetitions(argc, argv);
    argc = static_cast<int>(args.size());
    argv = args.data();
    // Takes the library's own options out of argv, so what remains can be read as file names
    // further down.
    benchmark::Initialize(&argc, argv);
    KeepFreedMemory(argc, argv);
    for (int side : {4096, 64}) {
        RegisterDecodes(side);
        RegisterEncodes(side);
    }
    // Has to come before RunSpecifiedBenchmarks, which runs only what is registered by then. argv
    // + 1 skips the program name.
    if (!realfiles::Register(argc - 1, argv + 1, peers::Format::Bmp, ClassifyFile, DecodeFile)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter.times);
    PrintBySize(reporter.times);
    realfiles::PrintTables(
        [&](const std::string& name) {
            auto it = reporter.times.find(name);
            // A missing time is 0 here, where the tables above use -1.
            return it == reporter.times.end() ? 0.0 : it->second;
        },
        {{"pal8", 1.15, 6}, {"rgb24", 1.15, 2.5}, {"rgb32", 1.15, 2.5}, {"rle8", 2, 8}});
    realencodes::PrintTable(
        peers::Format::Bmp, realfiles::Files(), "rgb24",
        [](const std::vector<uint8_t>& file, BitmapProperties& out) {
            return DecodeStatus(DecodeBmp(file.data(), file.size(), out)) == kDecodeOk;
        },
        [](const BitmapProperties& image, const realencodes::Path& path, OutputBlock& block) {
            BmpProperties record{};
            record.Base = image;
            // Assigning image to Base also overwrites its Size, so the size of the full record is
            // set after it.
            record.Base.Size = sizeof(record);
            record.BitDepth = path.code;
            return EncodeBmp(record, block);
        });
    // Comes after the timed runs, so its decodes and temporary files do not disturb them.
    PrintPeakHeap(4096);
    benchmark::Shutdown();
    return 0;
}
