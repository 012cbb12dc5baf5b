// QmDoBlit on 4096 × 4096 images, each conversion timed beside a memcpy of
// its destination bytes in the same iterations, and beside SDL's converter
// where the machine has SDL2.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/KernelLevel.h"
#include "host/QmDoBlit.h"

#ifdef HAVE_SDL2
#include <SDL.h>
#endif

namespace {

// Divisible by four, so rows need no padding at the depths used here. An image takes 48 MiB at 24
// bits and 64 MiB at 32.
constexpr int kSide = 4096;

struct Masks {
    uint32_t red, green, blue, alpha;
};
constexpr Masks kBgr{0xFF0000, 0xFF00, 0xFF, 0};
constexpr Masks kBgra{0xFF0000, 0xFF00, 0xFF, 0xFF000000};
constexpr Masks k555{0x7C00, 0x03E0, 0x001F, 0};
// Eight-bit images carry 0xFF in all four masks and take their colours from a colour map.
constexpr Masks kIndexed{0xFF, 0xFF, 0xFF, 0xFF};

// desc holds raw pointers into the two vectors. Moving an Image keeps those buffers and pointers
// valid, but a copy's desc would still point at the source's buffers.
struct Image {
    QmImageDescEx desc{};
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> colorMap;
};

Image MakeImage(int bits, Masks masks, bool indexed = false) {
    Image image;
    QmImageDescEx& d = image.desc;
    d.Size = kQmImageDescSize;
    d.Width = kSide;
    d.Height = kSide;
    d.BitsPerPixel = bits;
    // Bits round up to whole bytes: 16 bits give (16 + 7) / 8 = 2 bytes, hence 8192 bytes per row.
    d.BytesPerLine = kSide * ((bits + 7) / 8);
    d.RedMask = masks.red;
    d.GreenMask = masks.green;
    d.BlueMask = masks.blue;
    d.AlphaMask = masks.alpha;
    // The vector must have its final size before data() is stored in the descriptor, since a later
    // resize could move the buffer. Writing the zeros also touches the memory before timing
    // starts.
    image.pixels.assign(static_cast<size_t>(d.BytesPerLine) * kSide, 0);
    d.Image = image.pixels.data();
    if (indexed) {
        image.colorMap.assign(256 * 4, 0);
        d.BytesPerColorEntry = 4;
        d.ColorMapEntries = 256;
        d.ColorMap = image.colorMap.data();
    }
    return image;
}

// A linear congruential generator with a fixed seed, so each run converts the same bytes. The top
// byte is used because the low bits of such a generator repeat after short periods.
void FillNoise(Image& image) {
    uint32_t state = 1;
    for (uint8_t& byte : image.pixels) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
}

// Smooth gradients, waves and a little noise: many thousands of colours.
void FillPhotoLike(Image& image) {
    // Works on 24-bit images only, as it writes three bytes per pixel at row[3 * x + c].
    uint32_t state = 1;
    for (int y = 0; y < kSide; ++y) {
        uint8_t* row = image.pixels.data() + static_cast<size_t>(y) * image.desc.BytesPerLine;
        for (int x = 0; x < kSide; ++x) {
            const double u = static_cast<double>(x) / kSide, v = static_cast<double>(y) / kSide;
            const double channel[3] = {128 + 100 * std::sin(5 * u * v + 2 * u), 180 * v + 50 * std::cos(7 * u + 3 * v),
                                       200 * u + 40 * std::sin(9 * v)};
            for (int c = 0; c < 3; ++c) {
                state = state * 1664525u + 1013904223u;
                // The top four bits give 0 to 15, so the noise runs from -8 to 7. The second
                // channel can dip to about -50 before noise; without the clamp, -58 would wrap to
                // 198.
                const int value = static_cast<int>(channel[c]) + static_cast<int>(state >> 28) - 8;
                row[3 * x + c] = static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
            }
        }
    }
}

struct Summary {
    double convertMs = 0;
    double memcpyMs = 0;
};
// Filled by TimeAgainstMemcpy and printed by main. The map sorts by name, so the final table is
// alphabetical, and benchmarks left out by a filter have no row.
std::map<std::string, Summary>& Results() {
    static std::map<std::string, Summary> results;
    return results;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Times `convert` into `destination`, and a memcpy of the same number of
// bytes into the same buffer, in every iteration.
template <typename Convert>
void TimeAgainstMemcpy(benchmark::State& state, const char* name, std::vector<uint8_t>& destination, Convert convert) {
    std::vector<uint8_t> copySource(destination.size(), 1);
    // One conversion outside the loop keeps costs that arise only on a first call out of the sums.
    convert();
    double convertSeconds = 0, copySeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // Both steps write the same buffer in turn, so a slow spell of the machine tends to fall
        // on both. ClobberMemory stops the compiler from dropping the stores or moving them past
        // the clock reads.
        std::memcpy(destination.data(), copySource.data(), destination.size());
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        convert();
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        copySeconds += Seconds(t0, t1);
        convertSeconds += Seconds(t1, t2);
        // Only the conversion is reported as the iteration's time. This takes effect through
        // UseManualTime at registration; without it the library would report the whole loop body,
        // memcpy included.
        state.SetIterationTime(Seconds(t1, t2));
    }
    const double n = static_cast<double>(state.iterations());
    // Throughput counts destination bytes, so 32 to 24 bits counts 48 MiB per iteration, not the
    // 64 MiB read.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(destination.size()));
    state.counters["memcpy_ms"] = 1e3 * copySeconds / n;
    state.counters["x_memcpy"] = convertSeconds / copySeconds;
    // The library may call a benchmark several times while it looks for an iteration count. Each
    // call overwrites the entry, so the averages of the last one remain.
    Results()[name] = {1e3 * convertSeconds / n, 1e3 * copySeconds / n};
}

void Blit(benchmark::State& state, const char* name, Image& source, Image& destination) {
    TimeAgainstMemcpy(state, name, destination.pixels, [&] { QmDoBlit(source.desc, destination.desc); });
}

void BM_Bgra32ToBgr24(benchmark::State& state) {
    Image source = MakeImage(32, kBgra), destination = MakeImage(24, kBgr);
    FillNoise(source);
    Blit(state, "QmDoBlit 32->24", source, destination);
}

void BM_Bgr24ToBgra32(benchmark::State& state) {
    Image source = MakeImage(24, kBgr), destination = MakeImage(32, kBgra);
    FillNoise(source);
    Blit(state, "QmDoBlit 24->32", source, destination);
}

// The noise also sets bit 15, which no mask of k555 covers: together they make 0x7FFF.
void BM_X555ToBgra32(benchmark::State& state) {
    Image source = MakeImage(16, k555), destination = MakeImage(32, kBgra);
    FillNoise(source);
    Blit(state, "QmDoBlit 16->32", source, destination);
}

// The memcpy beside this one moves only the 16 MiB of indices, while the conversion reads 48 MiB,
// which raises the ratio.
void BM_QuantizePhotoTo8(benchmark::State& state) {
    Image source = MakeImage(24, kBgr), destination = MakeImage(8, kIndexed, true);
    FillPhotoLike(source);
    Blit(state, "QmDoBlit 24->8 quantized", source, destination);
}

// An image of 256 colours or fewer takes the exact-palette path.
void BM_FewColoursTo8(benchmark::State& state) {
    Image source = MakeImage(24, kBgr), destination = MakeImage(8, kIndexed, true);
    FillPhotoLike(source);
    // Keeping the top two bits leaves four values per channel, so at most 4 * 4 * 4 = 64 colours.
    // A byte of 200 becomes 192.
    for (uint8_t& byte : source.pixels) byte &= 0xC0;
    Blit(state, "QmDoBlit 24->8 exact", source, destination);
}

BENCHMARK(BM_Bgra32ToBgr24)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bgr24ToBgra32)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_X555ToBgra32)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantizePhotoTo8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FewColoursTo8)->UseManualTime()->Unit(benchmark::kMillisecond);

#ifdef HAVE_SDL2
// The little-endian SDL names: ARGB8888 is the bytes blue, green, red, alpha.
void SdlConvert(benchmark::State& state, const char* name, Image& source, uint32_t fromFormat, Image& destination,
                uint32_t toFormat) {
    // Goes through the same timing loop as QmDoBlit, so both converters are measured against a
    // memcpy of equal size.
    TimeAgainstMemcpy(state, name, destination.pixels, [&] {
        SDL_ConvertPixels(kSide, kSide, fromFormat, source.pixels.data(), source.desc.BytesPerLine, toFormat,
                          destination.pixels.data(), destination.desc.BytesPerLine);
    });
}

void BM_Sdl_Bgra32ToBgr24(benchmark::State& state) {
    Image source = MakeImage(32, kBgra), destination = MakeImage(24, kBgr);
    FillNoise(source);
    SdlConvert(state, "SDL 32->24", source, SDL_PIXELFORMAT_ARGB8888, destination, SDL_PIXELFORMAT_BGR24);
}

void BM_Sdl_Bgr24ToBgra32(benchmark::State& state) {
    Image source = MakeImage(24, kBgr), destination = MakeImage(32, kBgra);
    FillNoise(source);
    SdlConvert(state, "SDL 24->32", source, SDL_PIXELFORMAT_BGR24, destination, SDL_PIXELFORMAT_ARGB8888);
}

void BM_Sdl_X555ToBgra32(benchmark::State& state) {
    Image source = MakeImage(16, k555), destination = MakeImage(32, kBgra);
    FillNoise(source);
    SdlConvert(state, "SDL 16->32", source, SDL_PIXELFORMAT_RGB555, destination, SDL_PIXELFORMAT_ARGB8888);
}

BENCHMARK(BM_Sdl_Bgra32ToBgr24)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sdl_Bgr24ToBgra32)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sdl_X555ToBgra32)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
    PrintKernelLevel();
    benchmark::Initialize(&argc, argv);
    // A mistyped option ends the program here, before the long runs start.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%-26s %10s %10s %9s\n", "4096x4096", "ms", "memcpy ms", "x memcpy");
    // Holds averages per iteration, so the last column equals the x_memcpy counter of the same
    // benchmark.
    for (const auto& [name, result] : Results()) {
        std::printf("%-26s %10.2f %10.2f %9.2f\n", name.c_str(), result.convertMs, result.memcpyMs,
                    result.convertMs / result.memcpyMs);
    }
    return 0;
}
