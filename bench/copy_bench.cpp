// The codecs' bulk copy beside memcpy with the destination 0 to 63 and 2048
// bytes (mod 4096) after the source, at sizes in memcpy's rep movsb range
// and past it: a CPU whose rep movsb is slow at short distances shows it as
// a cliff in memcpy's column at distances 1 to about 45.
//
// The forms are timed on their own too, whether or not this CPU needs them.
//
// Then a 64 × 64 32-bit top-left TGA, decoded with the file's pixels at the
// same distances before the output, as a host that reads a file and
// allocates the picture next lays them out, against the floor (allocate the
// output, copy into it from a source 2048 bytes away, free it).
//
// "--sizes=N,N,..." picks the copy sizes in bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchArguments.h"
#include "bench/Floor.h"
#include "codecs/common/BulkCopy.h"
#include "codecs/tga/TgaCodec.h"
#include "plugin/DecodeStatus.h"
#include "simd/Cpu.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Contender {
    const char* name;
    bulkcopy::Form copy;
};

void Memcpy(uint8_t* out, const uint8_t* in, size_t bytes) { std::memcpy(out, in, bytes); }

// memcpy, the codecs' copy, and each form on its own.
std::vector<Contender> Contenders() {
    std::vector<Contender> all = {{"memcpy", Memcpy}, {"ours", bulkcopy::Copy}};
    for (simd::Level level : {simd::Level::kPortable, simd::Level::kSse2, simd::Level::kAvx2}) {
        if (level <= simd::SupportedLevel()) all.push_back({simd::LevelName(level), bulkcopy::FormFor(level)});
    }
    return all;
}

// Nanoseconds a copy takes, the best of batches of about 100 µs.
double CopyNanoseconds(bulkcopy::Form copy, uint8_t* out, const uint8_t* in, size_t bytes) {
    auto once = [&] {
        copy(out, in, bytes);
        benchmark::ClobberMemory();
    };
    const size_t n = std::max<size_t>(1, static_cast<size_t>(100e-6 / std::max(benchfloor::PerCall(once, 4), 1e-9)));
    double best = 1e30;
    for (int k = 0; k < 12; ++k) best = std::min(best, benchfloor::PerCall(once, n));
    return best * 1e9;
}

std::vector<size_t> Distances() {
    std::vector<size_t> d;
    for (size_t k = 0; k < 64; ++k) d.push_back(k);
    d.push_back(2048);
    return d;
}

void PrintCopyTable(size_t bytes) {
    const std::vector<Contender> contenders = Contenders();
    // Source on a page; the destination a whole number of pages on, plus the distance.
    Bytes arena(2 * bytes + 3 * 4096 + 4096);
    uint8_t* page = arena.data() + ((4096 - reinterpret_cast<uintptr_t>(arena.data()) % 4096) % 4096);
    std::fill(arena.begin(), arena.end(), 0x5A);
    uint8_t* in = page;
    uint8_t* outBase = page + (bytes + 4095) / 4096 * 4096 + 4096;

    std::printf("\n%zu bytes: ns a copy, by distance (mod 4096) of the destination after the source\n", bytes);
    std::printf("%8s", "distance");
    for (const Contender& c : contenders) std::printf(" %10s", c.name);
    std::printf(" %12s\n", "ours/memcpy");
    std::vector<double> worst(contenders.size(), 0), at2048(contenders.size(), 0);
    for (size_t distance : Distances()) {
        std::printf("%8zu", distance);
        std::vector<double> ns;
        for (size_t i = 0; i < contenders.size(); ++i) {
            ns.push_back(CopyNanoseconds(contenders[i].copy, outBase + distance, in, bytes));
            std::printf(" %10.1f", ns[i]);
            if (distance == 2048) at2048[i] = ns[i];
            else worst[i] = std::max(worst[i], ns[i]);
        }
        std::printf(" %11.2fx\n", ns[1] / ns[0]);
    }
    std::printf("%8s", "worst/2K");
    for (size_t i = 0; i < contenders.size(); ++i) std::printf(" %9.2fx", worst[i] / at2048[i]);
    std::printf("   (the slowest of distances 0-63 over the time at 2048)\n");
}

// Blue, green, red, alpha noise, with a header that says top-left.
Bytes MakeTga(int side) {
    Bytes file(18, 0);
    file[2] = 2;  // uncompressed true-colour
    file[12] = file[14] = static_cast<uint8_t>(side);
    file[13] = file[15] = static_cast<uint8_t>(side >> 8);
    file[16] = 32;
    file[17] = 0x28;  // top row first, 8 alpha bits
    uint32_t state = 12345;
    for (int i = 0; i < side * side * 4; ++i) {
        state = state * 1664525u + 1013904223u;
        file.push_back(static_cast<uint8_t>(state >> 24));
    }
    return file;
}

const uint8_t* DecodeOnce(const uint8_t* file, size_t size) {
    BitmapProperties record{};
    if (DecodeStatus(DecodeTga(file, size, record)) != kDecodeOk) return nullptr;
    const uint8_t* at = record.Data;
    delete[] record.Data;
    return at;
}

void PrintPlacedTga() {
    constexpr int kSide = 64;
    const Bytes file = MakeTga(kSide);
    const size_t outputBytes = static_cast<size_t>(kSide) * kSide * 4;
    Bytes arena(file.size() + 2 * 4096);
    std::printf("\ndecode/rgb32_top_left/64, the file's pixels placed d bytes (mod 4096) before the output:\n");
    std::printf("%8s %24s\n", "d", "ours / floor, in turns");
    double worst = 0;
    for (size_t distance : Distances()) {
        // The heap hands the freed output back to the next decode of the same size.
        const uint8_t* output = DecodeOnce(file.data(), file.size());
        const uintptr_t wanted = reinterpret_cast<uintptr_t>(output) - distance - 18;
        uint8_t* copy = arena.data() + ((wanted - reinterpret_cast<uintptr_t>(arena.data())) & 4095);
        std::memcpy(copy, file.data(), file.size());
        const bool placed = DecodeOnce(copy, file.size()) == output;
        const benchfloor::Ratio r = benchfloor::Interleaved(
            [copy, &file] {
                BitmapProperties record{};
                DecodeTga(copy, file.size(), record);
                benchmark::DoNotOptimize(record.Data);
                delete[] record.Data;
            },
            outputBytes);
        if (distance != 2048) worst = std::max(worst, r.median);
        std::printf("%8zu %10.2fx (%.2f-%.2f)%s\n", distance, r.median, r.low, r.high,
                    placed ? "" : "  (output moved: not placed)");
    }
    std::printf("worst of d = 0-63: %.2fx the floor\n", worst);
}

std::vector<size_t> SizesFrom(int& argc, char** argv) {
    std::vector<size_t> sizes = {4096, 16384, 65536, 262144, 1048576};
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--sizes=", 0) != 0) {
            argv[kept++] = argv[i];
            continue;
        }
        sizes.clear();
        for (const char* p = arg.c_str() + 8; *p != '\0';) {
            char* end = nullptr;
            sizes.push_back(std::strtoull(p, &end, 10));
            p = *end == ',' ? end + 1 : end;
            if (end == p && *p != '\0') break;
        }
    }
    argc = kept;
    return sizes;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<size_t> sizes = SizesFrom(argc, argv);
    benchmark::Initialize(&argc, argv);
    KeepFreedMemory(argc, argv);
    std::printf("level %s (the CPU supports %s); ours takes the %s form just after the source: %s\n",
                simd::LevelName(simd::ActiveLevel()), simd::LevelName(simd::SupportedLevel()),
                simd::LevelName(simd::ActiveLevel()),
                bulkcopy::SlowJustAfter() ? "yes (AMD family 19h, fast short rep movsb)" : "no, memcpy everywhere");
    for (size_t bytes : sizes) PrintCopyTable(bytes);
    PrintPlacedTga();
    benchmark::Shutdown();
    return 0;
}
