// QmDoBlit's quantizer on photos given as binary PPM files: each is
// quantized to an 8-bit, 256-entry palette, timed, and scored by full-image
// RGB PSNR against itself. bench/quantizer_bench.py feeds it the sample
// photos and sets it beside other quantizers.
//
//   quantizer_bench [benchmark flags] photo.ppm...
//
// After the benchmark output it prints one line a photo:
//   photo NAME WIDTHxHEIGHT psnr DB ms MEDIAN hash FNV1A
// where the hash covers the palette and the indices, so that two builds can
// be checked for identical output.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/KernelLevel.h"
#include "host/QmDoBlit.h"

namespace {

// The pixels are packed red, green, blue with no row padding, so rgb holds width * height * 3
// bytes.
struct Photo {
    std::string name;
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Leaves at on the first byte it didn't use, so that calls can follow one another through the
// header. False means no digit came after the white space.
bool ReadNumber(const std::vector<uint8_t>& file, size_t& at, int& value) {
    while (at < file.size() && (file[at] == ' ' || file[at] == '\n' || file[at] == '\r' || file[at] == '\t')) ++at;
    if (at >= file.size() || file[at] < '0' || file[at] > '9') return false;
    value = 0;
    // The limit ends the loop after six significant digits at most, so value can't overflow;
    // further digits stay unread.
    while (at < file.size() && file[at] >= '0' && file[at] <= '9' && value < 100000)
        value = value * 10 + (file[at++] - '0');
    return true;
}

// Binary PPM with maxval 255 and no comments, as the bench script writes it.
bool ReadPpm(const std::string& path, Photo& photo) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses round the first iterator keep this from being parsed as a function
    // declaration. A file that can't be opened gives an empty vector, which the next test rejects.
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 2 || file[0] != 'P' || file[1] != '6') return false;
    size_t at = 2;
    int maxval = 0;
    if (!ReadNumber(file, at, photo.width) || !ReadNumber(file, at, photo.height) || !ReadNumber(file, at, maxval) ||
        maxval != 255 || photo.width < 1 || photo.height < 1) {
        return false;
    }
    // Steps over just the one separator after maxval. Skipping all white space would eat pixels
    // whose first bytes happen to be 0x20 or 0x0A.
    ++at;
    const size_t bytes = static_cast<size_t>(photo.width) * static_cast<size_t>(photo.height) * 3;
    if (file.size() - at < bytes) return false;
    photo.rgb.assign(file.begin() + static_cast<ptrdiff_t>(at), file.begin() + static_cast<ptrdiff_t>(at + bytes));
    const size_t slash = path.find_last_of("/\\");
    photo.name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    // Drops the last four characters, so cat.ppm becomes cat.
    if (photo.name.size() > 4) photo.name.resize(photo.name.size() - 4);
    return true;
}

struct Quantized {
    std::vector<uint8_t> indices;
    std::vector<uint8_t> colorMap = std::vector<uint8_t>(256 * 4);
};

// Runs inside the timed loop, so it should do little besides the call itself.
void Quantize(const Photo& photo, Quantized& out) {
    QmImageDescEx source{};
    source.Size = kQmImageDescSize;
    source.Width = photo.width;
    source.Height = photo.height;
    source.BitsPerPixel = 24;
    source.BytesPerLine = 3 * photo.width;
    // The masks apply to the pixel read as a little-endian number, where the first byte is the
    // lowest.
    source.RedMask = 0xFF;  // PPM bytes are red, green, blue
    source.GreenMask = 0xFF00;
    source.BlueMask = 0xFF0000;
    source.Image = const_cast<uint8_t*>(photo.rgb.data());

    // Must come before data() is taken below, as resizing can move the storage. On later calls
    // with the same photo it allocates nothing.
    out.indices.resize(static_cast<size_t>(photo.width) * static_cast<size_t>(photo.height));
    QmImageDescEx destination{};
    destination.Size = kQmImageDescSize;
    destination.Width = photo.width;
    destination.Height = photo.height;
    destination.BitsPerPixel = 8;
    destination.BytesPerLine = photo.width;
    destination.BytesPerColorEntry = 4;
    destination.ColorMapEntries = 256;
    destination.ColorMap = out.colorMap.data();
    destination.Image = out.indices.data();
    QmDoBlit(source, destination);
}

double Psnr(const Photo& photo, const Quantized& q) {
    double squaredError = 0;
    for (size_t i = 0; i < q.indices.size(); ++i) {
        // Four bytes an entry, matching BytesPerColorEntry in Quantize. The first three are
        // compared as red, green, blue and the fourth is ignored.
        const uint8_t* entry = q.colorMap.data() + 4 * static_cast<size_t>(q.indices[i]);
        for (int c = 0; c < 3; ++c) {
            const double d = static_cast<double>(photo.rgb[3 * i + static_cast<size_t>(c)]) - entry[c];
            squaredError += d * d;
        }
    }
    const double mse = squaredError / (3.0 * static_cast<double>(q.indices.size()));
    // A mean squared error of 65.025 gives 65025 / 65.025 = 1000, thus 30 dB. An exact match would
    // divide by zero, so it is reported as infinity.
    return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

// The palette goes in first, all 1024 bytes, so a change in an entry no pixel uses also changes
// the hash.
uint64_t Fnv1a(const Quantized& q) {
    uint64_t hash = 14695981039346656037ull;
    for (const std::vector<uint8_t>* bytes : {&q.colorMap, &q.indices}) {
        for (uint8_t byte : *bytes) hash = (hash ^ byte) * 1099511628211ull;
    }
    return hash;
}

// Milliseconds of each timed call, by photo name; photos need distinct names or their times are
// pooled.
std::map<std::string, std::vector<double>>& Times() {
    static std::map<std::string, std::vector<double>> times;
    return times;
}

void QuantizePhoto(benchmark::State& state, const Photo* photo) {
    // Kept across iterations so that only the first one pays for allocating the indices.
    Quantized out;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Quantize(*photo, out);
        // Makes the compiler finish the writes to memory before the clock is read again.
        benchmark::ClobberMemory();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        // Also records the trial runs by which the library chooses its iteration count, so the
        // printed median covers more calls than the final run.
        Times()[photo->name].push_back(1e3 * seconds);
    }
}

// Takes a copy because sorting reorders it. An empty list, as for a photo that a filter left out,
// gives 0.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    PrintKernelLevel();
    // Takes its own flags out of argv first, so that the loop below sees only photo paths.
    benchmark::Initialize(&argc, argv);
    std::vector<Photo> photos;
    for (int i = 1; i < argc; ++i) {
        Photo photo;
        if (!ReadPpm(argv[i], photo)) {
            std::fprintf(stderr, "quantizer_bench: %s is not a binary PPM with maxval 255\n", argv[i]);
            return 1;
        }
        photos.push_back(std::move(photo));
    }
    if (photos.empty()) {
        std::fprintf(stderr, "usage: quantizer_bench [benchmark flags] photo.ppm...\n");
        return 2;
    }
    // Registration waits until every photo is loaded: the benchmarks keep pointers into the
    // vector, and another push_back could move its elements.
    for (const Photo& photo : photos) {
        benchmark::RegisterBenchmark(("QmDoBlit 24->8 " + photo.name).c_str(), QuantizePhoto, &photo)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const Photo& photo : photos) {
        Quantized out;
        // The benchmark's result was local to it, so each photo is quantized once more, untimed,
        // for the score and the hash.
        Quantize(photo, out);
        std::printf("photo %s %dx%d psnr %.4f ms %.3f hash %016llx\n", photo.name.c_str(), photo.width, photo.height,
                    Psnr(photo, out), Median(Times()[photo.name]), static_cast<unsigned long long>(Fnv1a(out)));
    }
    return 0;
}
