#include "tools/BatchPlan.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

namespace {

bool IsImageName(const Catalogue& catalogue, const std::filesystem::path& path) {
    const std::string extension = ExtensionOf(path.string());
    return extension == "png" || catalogue.Find(extension) != nullptr;
}

}  // namespace

// Files name their output after their stem; files found in a folder keep
// their place below it.
std::vector<Job> PlanJobs(const Catalogue& catalogue, const std::vector<std::string>& inputs, const std::string& dir,
                          const std::string& extension, std::vector<Outcome>& early) {
    namespace fs = std::filesystem;
    std::vector<Job> jobs;
    for (const std::string& input : inputs) {
        std::error_code ec;
        if (fs::is_directory(input, ec)) {
            std::vector<fs::path> found;
            for (fs::recursive_directory_iterator it(input, ec), end; !ec && it != end; it.increment(ec)) {
                if (it->is_regular_file(ec) && IsImageName(catalogue, it->path())) found.push_back(it->path());
            }
            std::sort(found.begin(), found.end());
            for (const fs::path& file : found) {
                fs::path relative = fs::relative(file, input, ec);
                fs::path out = fs::path(dir) / relative.parent_path() / (file.stem().string() + "." + extension);
                jobs.push_back({file.string(), out.string()});
            }
        } else {
            fs::path out = fs::path(dir) / (fs::path(input).stem().string() + "." + extension);
            jobs.push_back({input, out.string()});
        }
    }
    early.assign(jobs.size(), Outcome());
    std::map<std::string, size_t> firstWriter;
    for (size_t i = 0; i < jobs.size(); ++i) {
#if defined(_WIN32)
        // Windows names A.tga and a.tga one file: --force would let the second replace the first.
        const std::string key = Lower(jobs[i].out);
#else
        const std::string& key = jobs[i].out;
#endif
        auto [it, fresh] = firstWriter.emplace(key, i);
        if (!fresh) early[i].error = jobs[i].in + ": " + jobs[i].out + " is also the output of " + jobs[it->second].in;
    }
    return jobs;
}

// 1 + the high half of the path's 64-bit FNV-1a hash, modulo `shards`:
// defined here, not by the standard library, so that every machine and build
// splits a batch alike. The low bits of FNV-1a depend only on the low bits of
// the characters: split in two, names would go by their parity.
int ShardOf(const std::string& path, int shards) {
    uint64_t hash = 14695981039346656037ull;
    for (const char c : path) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return static_cast<int>((hash >> 32) % static_cast<uint64_t>(shards)) + 1;
}

// Keeps the jobs of shard K of N. Clashing outputs were found over the whole
// batch first, so each shard refuses the same files the whole batch would.
void KeepShard(int shard, int shards, std::vector<Job>& jobs, std::vector<Outcome>& outcomes) {
    size_t kept = 0;
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (ShardOf(jobs[i].in, shards) != shard) continue;
        if (kept != i) {
            jobs[kept] = std::move(jobs[i]);
            outcomes[kept] = std::move(outcomes[i]);
        }
        ++kept;
    }
    jobs.resize(kept);
    outcomes.resize(kept);
}

// "K/N" with 1 <= K <= N.
bool ParseShard(const std::string& text, int& shard, int& shards) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == text.size()) return false;
    auto number = [](const std::string& digits, int& into) {
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
        into = std::atoi(digits.c_str());
        return true;
    };
    return number(text.substr(0, slash), shard) && number(text.substr(slash + 1), shards) && shard >= 1 &&
           shard <= shards;
}

// One path a line; a carriage return before the newline is dropped and
// empty lines are skipped. LIST "-" is standard input.
bool ReadFileList(const std::string& list, std::vector<std::string>& inputs, std::string& error) {
    std::ifstream file;
    if (list != "-") {
        file.open(list);
        if (!file) {
            error = "--files-from " + list + ": cannot be read: " + std::strerror(errno);
            return false;
        }
    }
    std::istream& in = list == "-" ? std::cin : file;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) inputs.push_back(line);
    }
    if (in.bad()) {
        error = "--files-from " + list + ": reading failed";
        return false;
    }
    return true;
}
