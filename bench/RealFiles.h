#pragma once

// Files from real encoders, named on a bench's command line
// (bench/real_inputs.sh writes a set), timed beside the floor and every
// peer that reads them. After the run two tables: one row per file, and one
// per path and size with its goal, the worst file over the floor and the
// closest peer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/Floor.h"
#include "bench/Peers.h"

namespace realfiles {

// What a bench tells about one of its files: the path it takes through our
// decoder and the bytes our decoder hands out; an empty path refuses it.
struct Classified {
    std::string path;
    size_t outputBytes = 0;
    int side = 0;  // the image's width, which names the size
};

// The goals of one path, as ours ÷ floor at 4096² and at 64².
struct Goal {
    const char* path;
    double large;
    double small;
};

struct File {
    std::string name;  // base name
    std::vector<uint8_t> bytes;
    Classified kind;
    benchfloor::Ratio overFloor;  // ours ÷ floor, timed in turns before any peer is loaded
    std::vector<std::pair<const char*, std::unique_ptr<peers::Decoder>>> peers;
};

inline std::vector<std::unique_ptr<File>>& Files() {
    static std::vector<std::unique_ptr<File>> files;
    return files;
}

inline bool ReadWhole(const std::string& path, std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    uint8_t buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return true;
}

inline std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

inline std::string Name(const File& f, const char* who) { return "file/" + f.name + "/" + who; }

// Loads the files, times ours against the floor for each, then registers
// ours, the floor and each peer for every one. `decode` is ours on the
// file's bytes (true when it decodes); `classify` sorts a file into its
// path. Returns false, having said why, for a file that cannot be read or
// that we do not decode. The ratios come first: once a peer's library has
// started threads, every allocation costs more, the floor's most of all.
inline bool Register(int count, char** names, peers::Format format,
                     const std::function<Classified(const std::vector<uint8_t>&)>& classify,
                     const std::function<bool(const std::vector<uint8_t>&)>& decode) {
    for (int i = 0; i < count; ++i) {
        auto f = std::make_unique<File>();
        f->name = BaseName(names[i]);
        if (!ReadWhole(names[i], f->bytes)) {
            std::fprintf(stderr, "cannot read %s\n", names[i]);
            return false;
        }
        f->kind = classify(f->bytes);
        if (f->kind.path.empty() || !decode(f->bytes)) {
            std::fprintf(stderr, "%s: not a file this bench times\n", names[i]);
            return false;
        }
        const File* file = f.get();
        f->overFloor = benchfloor::Interleaved([file, &decode] { decode(file->bytes); }, file->kind.outputBytes);
        Files().push_back(std::move(f));
    }
    for (const auto& f : Files()) {
        for (const peers::Peer& p : peers::All()) {
            auto decoder = p.make(format, f->bytes, f->name);
            if (decoder) f->peers.emplace_back(p.name, std::move(decoder));
        }
        const File* file = f.get();
        const auto unit = file->kind.outputBytes >= (1u << 20) ? benchmark::kMillisecond : benchmark::kMicrosecond;
        benchmark::RegisterBenchmark(Name(*file, "ours").c_str(), [file, decode](benchmark::State& st) {
            for (auto _ : st)
                if (!decode(file->bytes)) st.SkipWithError("decode failed");
        })->Unit(unit);
        for (const auto& peer : file->peers) {
            peers::Decoder* d = peer.second.get();
            benchmark::RegisterBenchmark(Name(*file, peer.first).c_str(), [d](benchmark::State& st) {
                for (auto _ : st)
                    if (!d->Decode()) st.SkipWithError("peer refused the file");
            })->Unit(unit);
        }
    }
    return true;
}

// `median` gives a benchmark's median real time by name, 0 when it did not run.
inline void PrintTables(const std::function<double(const std::string&)>& median, const std::vector<Goal>& goals) {
    if (Files().empty()) return;
    std::vector<const char*> names;
    for (const peers::Peer& p : peers::All()) names.push_back(p.name);

    std::printf(
        "\nreal files: ours / floor, and each peer's time / ours (above 1: we are ahead; * marks a peer\n"
        "whose output has as many bytes as ours)\n");
    std::printf("%-44s %-16s %10s %22s", "file", "path", "ours", "ours/floor (spread)");
    for (const char* n : names) std::printf(" %11s", n);
    std::printf("   closest peer of the same output\n");
    for (const auto& f : Files()) {
        const double ours = median(Name(*f, "ours"));
        // Medians are in each benchmark's unit: milliseconds for big outputs.
        const bool large = f->kind.outputBytes >= (1u << 20);
        std::printf("%-44s %-16s %8.2f%s", f->name.c_str(), f->kind.path.c_str(), ours, large ? "ms" : "us");
        const benchfloor::Ratio& r = f->overFloor;
        std::printf(" %8.2fx (%5.2f-%5.2f)", r.median, r.low, r.high);
        std::string closest = "-";
        double closestRatio = 0;
        for (const char* n : names) {
            const peers::Decoder* d = nullptr;
            for (const auto& peer : f->peers)
                if (std::strcmp(peer.first, n) == 0) d = peer.second.get();
            const double t = median(Name(*f, n));
            if (d == nullptr || t <= 0 || ours <= 0) {
                std::printf(" %11s", "-");
                continue;
            }
            const bool same = d->outputBytes == f->kind.outputBytes;
            std::printf(" %10.2f%s", t / ours, same ? "*" : " ");
            if (same && (closest == "-" || t / ours < closestRatio)) {
                closest = n;
                closestRatio = t / ours;
            }
        }
        if (closest != "-") std::printf("   %s %.2f", closest.c_str(), closestRatio);
        std::printf("\n");
    }

    std::printf(
        "\nreal-file goals: the worst file's ours / floor; the closest peer of the same output, and of any\n"
        "output (its time / ours, over all files of the path)\n");
    std::printf("%-16s %6s %8s %13s %6s %5s   %-44s %-40s %s\n", "path", "side", "worst", "spread", "goal", "held",
                "worst file", "closest, same output", "closest, any output");
    for (const Goal& g : goals) {
        for (int side : {4096, 64}) {
            double worst = 0, closestRatio = 0, sameRatio = 0;
            benchfloor::Ratio worstRatio;
            std::string worstFile, closest, same;
            for (const auto& f : Files()) {
                if (f->kind.path != g.path || f->kind.side != side) continue;
                const double ours = median(Name(*f, "ours"));
                if (ours <= 0) continue;
                if (f->overFloor.median > worst) {
                    worst = f->overFloor.median;
                    worstRatio = f->overFloor;
                    worstFile = f->name;
                }
                for (const auto& peer : f->peers) {
                    const double t = median(Name(*f, peer.first));
                    if (t <= 0) continue;
                    if (closest.empty() || t / ours < closestRatio) {
                        closestRatio = t / ours;
                        closest = peer.first;
                    }
                    if (peer.second->outputBytes == f->kind.outputBytes && (same.empty() || t / ours < sameRatio)) {
                        sameRatio = t / ours;
                        same = peer.first;
                    }
                }
            }
            if (worstFile.empty()) continue;
            const double goal = side == 4096 ? g.large : g.small;
            std::printf("%-16s %6d %7.2fx (%5.2f-%5.2f) %5.2fx %5s   %-44s", g.path, side, worst, worstRatio.low,
                        worstRatio.high, goal, worst <= goal ? "yes" : "NO", worstFile.c_str());
            char text[64] = "-";
            if (!same.empty()) std::snprintf(text, sizeof text, "%.2f %s", sameRatio, same.c_str());
            std::printf(" %-40s", text);
            if (!closest.empty()) std::printf(" %.2f %s", closestRatio, closest.c_str());
            std::printf("\n");
        }
    }
    std::printf(
        "(ours / floor: the median of 5 rounds, each timing ours and the floor in turns, with the least and\n"
        " greatest; floor: allocate the output, memcpy into it from 2048 bytes (mod 4096) before it, free it.\n"
        " Peer times are medians. Peers write their own output:\n");
    for (const peers::Peer& p : peers::All()) std::printf("  %s: %s\n", p.name, p.output);
    std::printf(")\n");
}

}  // namespace realfiles
