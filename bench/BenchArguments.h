#pragma once

#include <cstdio>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// The command line with "--benchmark_repetitions=5" added unless it asks for
// its own count: one run on a busy machine says little, a median of five more.
// The returned pointers stay valid as long as the vector does.
inline std::vector<char*> WithRepetitions(int argc, char** argv) {
    static std::string repetitions = "--benchmark_repetitions=5";
    std::vector<char*> args(argv, argv + argc);
    bool asked = false;
    for (int i = 1; i < argc; ++i) asked = asked || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    if (!asked) args.push_back(&repetitions[0]);
    return args;
}

// glibc maps each buffer over 32 MiB afresh and unmaps it at free, so every
// iteration would pay for fresh pages, the floor as much as the decoders.
// Freed memory stays in the heap instead, for every contender alike, as a
// host that loads image after image sees it; "--fresh_pages" (taken off the
// command line) leaves the allocator as it is.
inline void KeepFreedMemory(int& argc, char** argv) {
    bool fresh = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--fresh_pages") fresh = true;
        else argv[kept++] = argv[i];
    }
    argc = kept;
#if defined(__GLIBC__)
    if (!fresh) {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, 0x7FFFFFFF);
    }
#endif
    std::printf("allocator: %s\n", fresh ? "system defaults (fresh pages)" : "freed memory kept in the heap");
}
