#pragma once

#include <string>
#include <vector>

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
