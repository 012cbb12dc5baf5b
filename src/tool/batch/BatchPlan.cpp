#include "tool/batch/BatchPlan.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "tool/stored/Json.h"
#include "tool/host/FileNames.h"

namespace {

namespace fs = std::filesystem;

bool IsImageName(const Catalogue& catalogue, const fs::path& path) {
    const std::string extension = ExtensionOf(path.string());
    return extension == "png" || catalogue.Find(extension) != nullptr;
}

// Absolute and without "." or "..", ending in its last name, not in a
// separator: names are worked out lexically, as the user spelled them, so
// that a link in the path does not move a file out of its root.
fs::path Absolute(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec).lexically_normal();
    if (!absolute.has_filename() && absolute != absolute.root_path()) absolute = absolute.parent_path();
    return absolute;
}

// `path` below `root` ('/' between folders), or empty when outside it.
std::string NameUnder(const fs::path& path, const fs::path& root) {
    const fs::path relative = Absolute(path).lexically_relative(root);
    if (relative.empty() || relative == "." || *relative.begin() == "..") return "";
    return relative.generic_string();
}

// `path` is `root` or lies below it.
bool Within(const fs::path& path, const fs::path& root) {
    const fs::path relative = path.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

// A name from a report: relative, with no way up.
bool SafeName(const std::string& name) {
    const fs::path path(name);
    if (name.empty() || path.is_absolute() || path.has_root_name()) return false;
    return std::none_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

// The output folder, as spelled and with links resolved: either shows an
// input to be one of the batch's outputs, or an earlier run's.
struct OutputFolder {
    fs::path lexical;
    fs::path resolved;
    std::string extension;

    OutputFolder(const std::string& dir, const std::string& outputExtension)
        : lexical(Absolute(dir)), extension(outputExtension) {
        std::error_code ec;
        resolved = fs::weakly_canonical(lexical, ec);
    }
    bool Is(const fs::path& folder) const {
        std::error_code ec;
        return Absolute(folder) == lexical || fs::equivalent(folder, lexical, ec);
    }
    // A file of the output's format in the output folder or below it.
    bool MayHaveWritten(const fs::path& file) const {
        if (ExtensionOf(file.string()) != extension) return false;
        const fs::path absolute = Absolute(file);
        if (Within(absolute, lexical)) return true;
        std::error_code ec;
        const fs::path real = fs::weakly_canonical(absolute, ec);
        return !ec && Within(real, resolved);
    }
};

size_t CountImages(const Catalogue& catalogue, const fs::path& folder) {
    size_t count = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        count += it->is_regular_file(ec) && IsImageName(catalogue, it->path()) ? 1 : 0;
    }
    return count;
}

// The image files under `folder`, named below it. The walk does not enter
// the output folder, and passes over what the batch may have written.
void AddFolder(const Catalogue& catalogue, const fs::path& folder, const OutputFolder& output, Plan& plan) {
    const fs::path root = Absolute(folder);
    std::vector<std::pair<std::string, fs::path>> found;  // name, path
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec) && output.Is(it->path())) {
            plan.insideOutput += CountImages(catalogue, it->path());
            it.disable_recursion_pending();
        } else if (it->is_regular_file(ec) && IsImageName(catalogue, it->path())) {
            if (output.MayHaveWritten(it->path())) {
                ++plan.insideOutput;
            } else {
                found.push_back({NameUnder(it->path(), root), it->path()});
            }
        }
    }
    std::sort(found.begin(), found.end());
    for (const auto& [name, path] : found) plan.jobs.push_back({path.string(), name, "", ""});
}

std::string OutputFor(const std::string& name, const PlanPlace& place) {
    fs::path relative(name);
    relative.make_preferred();  // names keep '/' on every system; paths take the system's
    return (fs::path(place.dir) / relative.parent_path() / (relative.stem().string() + "." + place.extension)).string();
}

// Refuses each job whose output an earlier one writes, --force or not.
void RefuseClashes(std::vector<Job>& jobs) {
    std::map<std::string, size_t> firstWriter;
    for (size_t i = 0; i < jobs.size(); ++i) {
#if defined(_WIN32)
        // Windows names A.tga and a.tga one file: --force would let the second replace the first.
        const std::string key = Lower(jobs[i].out);
#else
        const std::string& key = jobs[i].out;
#endif
        auto [it, fresh] = firstWriter.emplace(key, i);
        if (!fresh) jobs[i].refusal = jobs[i].out + " is also the output of " + jobs[it->second].in;
    }
}

}  // namespace

bool PlanJobs(const Catalogue& catalogue, const std::vector<BatchInput>& inputs, const PlanPlace& place, Plan& plan,
              std::string& error) {
    plan = Plan();
    const OutputFolder output(place.dir, place.extension);
    const fs::path base = Absolute(place.base);
    for (const BatchInput& input : inputs) {
        std::error_code ec;
        if (input.name.empty() && fs::is_directory(input.path, ec)) {
            AddFolder(catalogue, input.path, output, plan);
            continue;
        }
        if (output.MayHaveWritten(input.path)) {
            ++plan.insideOutput;
            continue;
        }
        const std::string name = input.name.empty() ? NameUnder(input.path, base) : input.name;
        if (!input.name.empty() && !SafeName(input.name)) {
            error = input.path + ": the list names it '" + input.name + "', which is not a path below a folder";
            return false;
        }
        if (name.empty()) {
            error = input.path + " is not inside the base folder " + base.string() +
                    ", so it has no name in the batch: give --base DIR with a DIR that holds every file";
            return false;
        }
        plan.jobs.push_back({input.path, name, "", ""});
    }
    for (Job& job : plan.jobs) job.out = OutputFor(job.name, place);
    RefuseClashes(plan.jobs);
    return true;
}

// Defined here, not by the standard library, so that every machine and
// build splits a batch alike. The low bits of FNV-1a depend only on the low
// bits of the characters: split in two, names would go by their parity.
int ShardOf(const std::string& name, int shards) {
    uint64_t hash = 14695981039346656037ull;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return static_cast<int>((hash >> 32) % static_cast<uint64_t>(shards)) + 1;
}

// Clashing outputs were found over the whole batch first, so each shard
// refuses the same files the whole batch would.
void KeepShard(int shard, int shards, std::vector<Job>& jobs) {
    jobs.erase(
        std::remove_if(jobs.begin(), jobs.end(), [&](const Job& job) { return ShardOf(job.name, shards) != shard; }),
        jobs.end());
}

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

namespace {

// A report's line: its file comes back unless it converted or was skipped.
bool ReadReportLine(const std::string& line, std::vector<BatchInput>& inputs) {
    std::map<std::string, std::string> members;
    if (!ParseFlatJsonObject(line, members) || members.count("file") == 0 || members.count("result") == 0) return false;
    const std::string& result = members["result"];
    if (result != "converted" && result != "skipped") inputs.push_back({members["file"], members["name"]});
    return true;
}

}  // namespace

// A carriage return before the newline is dropped and empty lines are
// skipped. LIST "-" is standard input.
bool ReadFileList(const std::string& list, std::vector<BatchInput>& inputs, std::string& error) {
    std::ifstream file;
    if (list != "-") {
        file.open(list, std::ios::binary);
        if (!file) {
            error = "--files-from " + list + ": cannot be read: " + std::strerror(errno);
            return false;
        }
    }
    std::istream& in = list == "-" ? std::cin : file;
    size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line[0] != '{') {
            inputs.push_back({line, ""});
        } else if (!ReadReportLine(line, inputs)) {
            error = "--files-from " + list + ": line " + std::to_string(number) +
                    " starts as a report's line but is not one (an object with \"file\" and \"result\")";
            return false;
        }
    }
    if (in.bad()) {
        error = "--files-from " + list + ": reading failed";
        return false;
    }
    return true;
}
