// PCX decoding in memory mode beside SDL2_image's PCX loader on the same
// bytes, and beside the floor: allocating a buffer of the output size,
// filling it with memcpy and freeing it, which any decoder that hands out a
// new buffer must at least do. A table of ratios ends the run.
//
// The built-in samples are synthetic. PCX files named on the command line
// (bench/real_inputs.sh writes a set of photos) are timed beside every peer
// of bench/Peers.h, in tables of their own that hold the speed goals.
//
// glibc copies blocks of a few KiB and more with `rep movsb`, which some
// virtual CPUs run many times slower depending on where the two buffers lie,
// so the floor can jump from run to run. For a steady floor run with
// GLIBC_TUNABLES=glibc.cpu.x86_rep_movsb_threshold=1000000000.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchArguments.h"
#include "bench/Floor.h"
#include "bench/KernelLevel.h"
#include "bench/Peers.h"
#include "bench/RealFiles.h"
#include "codecs/pcx/PcxCodec.h"
#include "plugin/DecodeStatus.h"

namespace {

// The order of the planes inside a row differs by kind, and so does the output size; Make holds
// both rules. The enum's integer value is also part of the key in Get's cache.
enum class Kind { RunLength8, ThreePlanes24, FourPlanes16 };

// These strings become part of the benchmark names, the path names ClassifyFile gives real files,
// and the keys of the goal list at the end of main, so a change here must be made there too.
const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::RunLength8: return "rle8";
        case Kind::ThreePlanes24: return "planes24";
        case Kind::FourPlanes16: return "planes16";
    }
    return "?";
}

struct Sample {
    std::vector<uint8_t> file;
    // Computed by Make from the layout, not taken from the decoder. It sets the size of the
    // floor's copy and the throughput figure of every contender.
    size_t outputBytes = 0;
};

// A small xorshift generator with a fixed seed, so that each run times exactly the same files.
class Random {
public:
    // Setting the low bit keeps the state from being zero, a value the shifts and xors in Next
    // could never leave.
    explicit Random(uint32_t seed) : state_(seed | 1) {}
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

private:
    uint32_t state_;
};

// A drawing-like row: flat spans of 2 to 40 pixels between single pixels.
std::vector<uint8_t> Row(Random& random, int width, uint32_t levels) {
    std::vector<uint8_t> row;
    while (static_cast<int>(row.size()) < width) {
        uint32_t r = random.Next();
        // A quarter of the draws, those with both low bits clear, give a single pixel; the rest
        // give 2 + (0 to 38), thus 2 to 40.
        size_t length = (r & 3) == 0 ? 1 : 2 + (r >> 8) % 39;
        uint8_t value = static_cast<uint8_t>((r >> 16) % levels);
        // The width is tested again here so that the last span is cut short and the row comes out
        // exactly width long.
        for (size_t i = 0; i < length && static_cast<int>(row.size()) < width; ++i) row.push_back(value);
    }
    return row;
}

// Writers encode each plane line on its own.
void AppendRunLength(std::vector<uint8_t>& out, const std::vector<uint8_t>& line) {
    // Each turn takes the longest run at i, up to 63, the most that six count bits hold. The bytes
    // 7 7 7 C1 5 become C3 07, C1 C1, 05.
    for (size_t i = 0; i < line.size();) {
        size_t n = 1;
        while (i + n < line.size() && n < 63 && line[i + n] == line[i]) ++n;
        // A byte with its two top bits set reads as a count, so even a lone value of 0xC0 or more
        // needs a count of 1 before it. Smaller lone values go out bare.
        if (n > 1 || line[i] >= 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | n));
        out.push_back(line[i]);
        i += n;
    }
}

std::vector<uint8_t> Header(int side, uint8_t bitsPerPlane, uint8_t planes, int bytesPerLine) {
    std::vector<uint8_t> h(128, 0);
    h[0] = 0x0A;
    h[1] = 5;
    h[2] = 1;
    h[3] = bitsPerPlane;
    // The far corner is inclusive and little-endian, with the near corner left at zero: side 4096
    // stores 4095 as 0xFF, 0x0F.
    h[8] = h[10] = static_cast<uint8_t>((side - 1) & 0xFF);
    h[9] = h[11] = static_cast<uint8_t>((side - 1) >> 8);
    // Sixteen colour triplets for the 4-bit case; the largest value is 47 * 5 = 235, which fits a
    // byte.
    for (int i = 0; i < 48; ++i) h[16 + i] = static_cast<uint8_t>(i * 5);
    h[65] = planes;
    // The encoded length of one plane's line, not of the whole row: at side 64 it is 64 for an
    // 8-bit plane and 8 for a 1-bit plane.
    h[66] = static_cast<uint8_t>(bytesPerLine & 0xFF);
    h[67] = static_cast<uint8_t>(bytesPerLine >> 8);
    return h;
}

Sample Make(Kind kind, int side) {
    // The seed depends on the side alone, so a sample doesn't change with the order in which
    // samples are built.
    Random random(0x9E3779B9u ^ static_cast<uint32_t>(side));
    Sample s;
    const size_t w = static_cast<size_t>(side);
    switch (kind) {
        case Kind::RunLength8: {
            s.file = Header(side, 8, 1, side);
            for (int y = 0; y < side; ++y) AppendRunLength(s.file, Row(random, side, 256));
            // The 256-colour palette must be the last 769 bytes of the file, this marker first.
            // Dividing by 3 makes it a grey ramp: entry 10 is 10, 10, 10.
            s.file.push_back(0x0C);
            for (int i = 0; i < 768; ++i) s.file.push_back(static_cast<uint8_t>(i / 3));
            // One byte a pixel with no row padding counted, which suits sides that are multiples
            // of four, as both of main's are.
            s.outputBytes = w * w;
            break;
        }
        case Kind::ThreePlanes24: {
            s.file = Header(side, 8, 3, side);
            for (int y = 0; y < side; ++y) {
                // The planes alternate line by line within each row, so the plane loop has to be
                // the inner one.
                for (int k = 0; k < 3; ++k) AppendRunLength(s.file, Row(random, side, 256));
            }
            s.outputBytes = w * w * 3;
            break;
        }
        case Kind::FourPlanes16: {
            const int planeBytes = (side + 7) / 8;
            s.file = Header(side, 1, 4, planeBytes);
            for (int y = 0; y < side; ++y) {
                // The pixels are drawn once a row and then split, so that the four planes together
                // describe one set of 4-bit values.
                std::vector<uint8_t> pixels = Row(random, side, 16);
                for (int k = 0; k < 4; ++k) {
                    std::vector<uint8_t> plane(static_cast<size_t>(planeBytes), 0);
                    for (size_t x = 0; x < w; ++x) {
                        // Bit k of the pixel goes to plane k, leftmost pixel in the top bit. Pixel
                        // 10 with value 5 sets 0x20 in byte 1 of planes 0 and 2.
                        if (pixels[x] & (1u << k)) plane[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
                    }
                    AppendRunLength(s.file, plane);
                }
            }
            // Two pixels share an output byte, an odd last one taking a byte of its own: side 64
            // gives 32 * 64 = 2048 bytes.
            s.outputBytes = (w + 1) / 2 * w;
            break;
        }
    }
    return s;
}

// Builds a sample at its first request and keeps it until the program ends. Map nodes don't move
// when others are added, so the pointers main gives to the benchmarks stay valid.
const Sample& Get(Kind kind, int side) {
    static std::map<std::pair<int, int>, Sample> samples;
    auto key = std::make_pair(static_cast<int>(kind), side);
    auto it = samples.find(key);
    if (it == samples.end()) it = samples.emplace(key, Make(kind, side)).first;
    return it->second;
}

void Decode(benchmark::State& state, const Sample* sample) {
    const Sample& s = *sample;
    for (auto _ : state) {
        PcxProperties record{};
        // Only Base is passed on, but Size covers the whole PcxProperties record around it.
        record.Base.Size = sizeof(record);
        int status = DecodeStatus(DecodePcx(s.file.data(), s.file.size(), record.Base));
        if (status != kDecodeOk) {
            // SkipWithError doesn't leave the loop by itself, hence the break. RatioReporter drops
            // the failed run, so its case is missing from the closing table.
            state.SkipWithError("DecodePcx failed");
            break;
        }
        benchmark::DoNotOptimize(record.Base.Data);
        // The pixels and the palette belong to the caller. Freeing them inside the loop counts the
        // release in the timing, as the floor does with its own buffer.
        delete[] record.Base.Data;
        delete[] record.Base.Format.ColorMap;
    }
    // Counts decoded bytes, not file bytes, so that the rates of the decoder, the peer and the
    // floor can be compared.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.outputBytes));
}

void Floor(benchmark::State& state, const Sample* sample) {
    const Sample& s = *sample;
    benchfloor::Copy(state, s.outputBytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.outputBytes));
}

#if defined(HAVE_SDL2_IMAGE)
void Sdl(benchmark::State& state, const Sample* sample) {
    const Sample& s = *sample;
    for (auto _ : state) {
        // The stream reads the sample's bytes in place, without a copy, so the sample must outlive
        // it.
        SDL_RWops* rw = SDL_RWFromConstMem(s.file.data(), static_cast<int>(s.file.size()));
        SDL_Surface* surface = IMG_LoadPCX_RW(rw);
        // The loader leaves the stream open, so it is closed here, before the test, on success and
        // failure alike.
        SDL_RWclose(rw);
        if (surface == nullptr) {
            state.SkipWithError("IMG_LoadPCX_RW failed");
            break;
        }
        benchmark::DoNotOptimize(surface->pixels);
        SDL_FreeSurface(surface);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.outputBytes));
}
#endif

// Keeps every repetition's time per iteration of each benchmark, for the
// closing tables, which show medians.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Aggregate rows such as the mean would otherwise count as repetitions and distort the
            // median; failed runs carry no usable time.
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            // The adjusted time is per iteration in the benchmark's own unit. Ratios hold because
            // Register gives all contenders of a case the same unit.
            seconds[run.run_name.str()].push_back(run.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Returns 0 for a name that never ran or only failed, which callers test for before dividing.
    // An even count averages the middle two: 1, 2, 3, 4 gives 2.5.
    double Median(const std::string& name) const {
        auto it = seconds.find(name);
        if (it == seconds.end() || it->second.empty()) return 0.0;
        std::vector<double> times = it->second;
        std::sort(times.begin(), times.end());
        const size_t n = times.size();
        return n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    }
    size_t Repetitions(const std::string& name) const {
        auto it = seconds.find(name);
        return it == seconds.end() ? 0 : it->second.size();
    }
    // Times in each benchmark's display unit, not necessarily seconds, under the full name that
    // Name builds.
    std::map<std::string, std::vector<double>> seconds;
};

// Gives for example pcx_rle8/64/floor. Registration, the in-turn measurement and the table lookups
// all build their key here, so they must agree on every part.
std::string Name(Kind kind, int side, const char* who) {
    return std::string("pcx_") + KindName(kind) + "/" + std::to_string(side) + "/" + who;
}

// Only the pointer to the sample is kept, and it is read when the benchmarks run. Without
// SDL2_image nothing is registered under the peer's name, so its median is 0 and the table shows a
// dash.
void Register(const std::string& ours, const std::string& sdl, const std::string& floor, const Sample* s,
              benchmark::TimeUnit unit) {
    benchmark::RegisterBenchmark(ours.c_str(), Decode, s)->Unit(unit);
#if defined(HAVE_SDL2_IMAGE)
    benchmark::RegisterBenchmark(sdl.c_str(), Sdl, s)->Unit(unit);
#else
    (void)sdl;
#endif
    benchmark::RegisterBenchmark(floor.c_str(), Floor, s)->Unit(unit);
}

// The real-file paths, named as the synthetic cases are.
realfiles::Classified ClassifyFile(const std::vector<uint8_t>& file) {
    realfiles::Classified kind;
    PcxProperties record{};
    record.Base.Size = sizeof(record);
    // The size test comes first because bytes 3 and 65 of the header are read below. A file that
    // is too short or doesn't decode returns with no path set.
    if (file.size() < 128 || DecodeStatus(DecodePcx(file.data(), file.size(), record.Base)) != kDecodeOk) return kind;
    kind.side = record.Base.Format.Width;
    // Taken from the decoder's record, so any padding in its rows is part of the floor's copy.
    kind.outputBytes = static_cast<size_t>(record.Base.Format.BytesPerLine) * record.Base.Format.Height;
    delete[] record.Base.Data;
    delete[] record.Base.Format.ColorMap;
    // Bits per plane and number of planes, at the offsets where Header writes them. Any other pair
    // leaves the path unset.
    const int bits = file[3], planes = file[65];
    if (bits == 8 && planes == 1) kind.path = KindName(Kind::RunLength8);
    else if (bits == 8 && planes == 3) kind.path = KindName(Kind::ThreePlanes24);
    else if (bits == 1 && planes == 4) kind.path = KindName(Kind::FourPlanes16);
    return kind;
}

// One untimed decode for callers that do their own timing. The record starts zeroed and deleting a
// null pointer does nothing, so both buffers can be freed without looking at the status.
bool DecodeFile(const std::vector<uint8_t>& file) {
    PcxProperties record{};
    record.Base.Size = sizeof(record);
    const bool ok = DecodeStatus(DecodePcx(file.data(), file.size(), record.Base)) == kDecodeOk;
    benchmark::DoNotOptimize(record.Base.Data);
    delete[] record.Base.Data;
    delete[] record.Base.Format.ColorMap;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    PrintKernelLevel();
    const Kind kinds[] = {Kind::RunLength8, Kind::ThreePlanes24, Kind::FourPlanes16};
    const int sides[] = {4096, 64};
    for (Kind kind : kinds) {
        for (int side : sides) {
            // The unit follows the size to keep the figures readable: milliseconds at 4096,
            // microseconds at 64.
            auto unit = side >= 1024 ? benchmark::kMillisecond : benchmark::kMicrosecond;
            Register(Name(kind, side, "ImageReader"), Name(kind, side, "SDL2_image"), Name(kind, side, "floor"),
                     &Get(kind, side), unit);
        }
    }
    std::vector<char*> args = WithRepetitions(argc, argv);
    int count = static_cast<int>(args.size());
    // Initialize removes the flags it knows and lowers count, so what remains after the program
    // name is taken as PCX files.
    benchmark::Initialize(&count, args.data());
    KeepFreedMemory(count, args.data());
    for (Kind kind : kinds) {
        for (int side : sides) {
            const Sample* sample = &Get(kind, side);
            // Timed here, ahead of the registered benchmarks, and stored under the decoder's name,
            // by which cell later asks for the ratio.
            benchfloor::MeasureInTurns(
                Name(kind, side, "ImageReader"), [sample] { DecodeFile(sample->file); }, sample->outputBytes);
        }
    }
    // Has to come before RunSpecifiedBenchmarks, which runs only what is registered by then.
    if (!realfiles::Register(count - 1, args.data() + 1, peers::Format::Pcx, ClassifyFile, DecodeFile)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-28s %12s %12s %12s %10s %10s\n", "case", "ours/floor", "SDL/floor", "SDL/ours", "ours", "floor");
    for (Kind kind : kinds) {
        for (int side : sides) {
            double ours = reporter.Median(Name(kind, side, "ImageReader"));
            double sdl = reporter.Median(Name(kind, side, "SDL2_image"));
            double floor = reporter.Median(Name(kind, side, "floor"));
            // A case left out by a filter, or one that failed, has a median of 0 and gets no row.
            if (ours <= 0 || floor <= 0) continue;
            std::string label = std::string(KindName(kind)) + " " + std::to_string(side) + "x" + std::to_string(side);
            if (sdl > 0) {
                std::printf("%-28s %12.2f %12.2f %12.2f %10.4g %10.4g\n", label.c_str(), ours / floor, sdl / floor,
                            sdl / ours, ours, floor);
            } else {
                std::printf("%-28s %12.2f %12s %12s %10.4g %10.4g\n", label.c_str(), ours / floor, "-", "-", ours,
                            floor);
            }
        }
    }
    std::printf("(medians of %zu repetitions; ours and floor in each case's time unit per decode)\n",
                reporter.Repetitions(Name(kinds[0], sides[0], "floor")));

    // The speed goals' rows: ours ÷ floor (the peer's ÷ floor) at each side.
    struct Goal {
        Kind kind;
        const char* path;
        // The highest allowed ratio to the floor, large for side 4096 and small for side 64.
        double large, small;
    };
    const Goal goals[] = {
        {Kind::ThreePlanes24, "PCX 24-bit, three planes, run-length", 4.0, 15.0},
        {Kind::FourPlanes16, "PCX 16 colours, four 1-bit planes", 8.0, 20.0},
        {Kind::RunLength8, "PCX 8-bit run-length", 3.0, 12.0},
    };
    auto cell = [&](Kind kind, int side) {
        double floor = reporter.Median(Name(kind, side, "floor"));
        double ours = reporter.Median(Name(kind, side, "ImageReader"));
        double sdl = reporter.Median(Name(kind, side, "SDL2_image"));
        // Ours in turns with the floor; the peer from the medians.
        char text[96] = "-";
        const std::string ratio = benchfloor::RatioText(Name(kind, side, "ImageReader"));
        // The peer's figure needs its own median and the floor's; without them the cell holds the
        // in-turn ratio alone.
        if (floor > 0 && ours > 0 && sdl > 0)
            std::snprintf(text, sizeof text, "%s (SDL2_image %.1f)", ratio.c_str(), sdl / floor);
        else std::snprintf(text, sizeof text, "%s", ratio.c_str());
        return std::string(text);
    };
    std::printf("\n| path | 4096² | 64² | goal 4096² | goal 64² |\n|---|---|---|---|---|\n");
    for (const Goal& goal : goals) {
        std::printf("| %s | %s | %s | <= %.1f | <= %.0f |\n", goal.path, cell(goal.kind, 4096).c_str(),
                    cell(goal.kind, 64).c_str(), goal.large, goal.small);
    }
    // Real files are held to the same limits as the goals above, written out a second time here:
    // change both together.
    realfiles::PrintTables([&](const std::string& name) { return reporter.Median(name); },
                           {{"rle8", 3, 12}, {"planes24", 4, 15}, {"planes16", 8, 20}});
    benchmark::Shutdown();
    return 0;
}
