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
// separator.
fs::path Absolute(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec).lexically_normal();
    if (!absolute.has_filename() && absolute != absolute.root_path()) absolute = absolute.parent_path();
    return absolute;
}

// Where `path` is, with links and mount points resolved, so that every
// spelling of a place names it alike; a file keeps its own name (a link to
// a file stays where it is).
fs::path Located(const fs::path& path, bool folder) {
    std::error_code ec;
    const fs::path absolute = Absolute(path);
    const fs::path& resolve = folder ? absolute : absolute.parent_path();
    const fs::path resolved = fs::weakly_canonical(resolve, ec);
    if (ec) return absolute;
    const fs::path place = folder ? resolved : resolved / absolute.filename();
    return Absolute(place);  // without the separator weakly_canonical may leave
}

// `located` below `root` ('/' between folders), or empty when outside it.
std::string NameUnder(const fs::path& located, const fs::path& root) {
    const fs::path relative = located.lexically_relative(root);
    if (relative.empty() || relative == "." || *relative.begin() == "..") return "";
    return relative.generic_string();
}

// The deepest folder that holds both, or empty when none does (two drives).
fs::path CommonFolder(const fs::path& a, const fs::path& b) {
    fs::path common;
    for (auto i = a.begin(), j = b.begin(); i != a.end() && j != b.end() && *i == *j; ++i, ++j) common /= *i;
    return common;
}

// The folder each input counts in: a folder given counts as its contents,
// so it is one; a file counts in the folder that holds it.
fs::path CountsIn(const BatchInput& input) {
    std::error_code ec;
    const bool folder = fs::is_directory(input.path, ec);
    const fs::path located = Located(input.path, folder);
    return folder ? located : located.parent_path();
}

// The deepest folder that holds every input the batch names itself (those
// of a report come named).
fs::path DeepestCommonFolder(const std::vector<BatchInput>& inputs, bool& found) {
    fs::path root;
    found = false;
    for (const BatchInput& input : inputs) {
        if (!input.name.empty()) continue;
        const fs::path folder = CountsIn(input);
        root = found ? CommonFolder(root, folder) : folder;
        found = true;
    }
    return root;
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

// The image files under `folder`, named by their path below it after
// `prefix`. The walk does not enter the output folder, and passes over
// what the batch may have written.
void AddFolder(const Catalogue& catalogue, const fs::path& folder, const std::string& prefix,
               const OutputFolder& output, Plan& plan) {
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
                const std::string below = Absolute(it->path()).lexically_relative(root).generic_string();
                found.push_back({prefix.empty() ? below : prefix + "/" + below, it->path()});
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
    bool common = !place.base.empty();
    const fs::path base = common ? Located(place.base, true) : DeepestCommonFolder(inputs, common);
    if (common && base.empty()) {
        error = "the files have no folder in common, so they have no names in the batch: give --base DIR";
        return false;
    }
    for (const BatchInput& input : inputs) {
        std::error_code ec;
        const bool folder = input.name.empty() && fs::is_directory(input.path, ec);
        if (!folder && output.MayHaveWritten(input.path)) {
            ++plan.insideOutput;
            continue;
        }
        if (!input.name.empty() && !SafeName(input.name)) {
            error = input.path + ": the list names it '" + input.name + "', which is not a path below a folder";
            return false;
        }
        const fs::path located = input.name.empty() ? Located(input.path, folder) : fs::path();
        const std::string name = !input.name.empty()         ? input.name
                                 : folder && located == base ? ""
                                                             : NameUnder(located, base);
        if (name.empty() && !(folder && located == base)) {
            error = input.path + " is not inside the base folder " + base.string() +
                    ", so it has no name in the batch: give --base DIR with a DIR that holds every file";
            return false;
        }
        if (folder) {
            AddFolder(catalogue, input.path, name, output, plan);
        } else {
            plan.jobs.push_back({input.path, name, "", ""});
        }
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

// The files of a report by their last line: a batch lists every file as
// planned first, then each again as it finishes.
struct ReportFiles {
    std::vector<BatchInput> files;  // in the order first met
    std::vector<bool> done;         // converted or skipped
    std::map<std::pair<std::string, std::string>, size_t> index;

    bool Add(const std::string& line) {
        std::map<std::string, std::string> members;
        if (!ParseFlatJsonObject(line, members) || members.count("file") == 0 || members.count("result") == 0)
            return false;
        const auto key = std::make_pair(members["file"], members["name"]);
        auto [it, fresh] = index.emplace(key, files.size());
        if (fresh) {
            files.push_back({key.first, key.second});
            done.push_back(false);
        }
        done[it->second] = members["result"] == "converted" || members["result"] == "skipped";
        return true;
    }
    // Those that neither converted nor were skipped.
    void Unfinished(std::vector<BatchInput>& inputs) const {
        for (size_t i = 0; i < files.size(); ++i) {
            if (!done[i]) inputs.push_back(files[i]);
        }
    }
};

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
    ReportFiles report;
    size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line[0] != '{') {
            inputs.push_back({line, ""});
        } else if (!report.Add(line)) {
            error = "--files-from " + list + ": line " + std::to_string(number) +
                    " starts as a report's line but is not one (an object with \"file\" and \"result\")";
            return false;
        }
    }
    if (in.bad()) {
        error = "--files-from " + list + ": reading failed";
        return false;
    }
    report.Unfinished(inputs);
    return true;
}
