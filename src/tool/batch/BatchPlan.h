#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tool/host/Catalogue.h"

// An input of a batch: a FILE or FOLDER given, or a line of a list. A
// report's line brings the name its batch gave the file.
struct BatchInput {
    std::string path;
    std::string name;  // empty: named from the path
};

// One file of a batch. Its name is its path relative to the batch's root,
// with '/' between folders: --base DIR, else the deepest folder that holds
// every input (a folder given counts as its contents), both with links
// and mount points resolved. Its output, the collision check,
// --skip-existing and --shard all go by the name, so that every spelling
// of the folder and every mount point splits a batch alike.
struct Job {
    std::string in;  // the path read
    std::string name;
    std::string out;
    std::string refusal;  // why it is not converted, else empty
};

struct Plan {
    std::vector<Job> jobs;
    // Inputs left alone: those in a folder's output folder, and files of
    // the output's format in the output folder or below it.
    size_t insideOutput = 0;
};

struct PlanPlace {
    std::string base;  // the root, or empty for the deepest folder common to the inputs
    std::string dir;   // the output folder
    std::string extension;
};

// Every FILE, every image file under each FOLDER and every listed file, in
// the order given (a folder's files sorted by name). A job whose output an
// earlier job writes is refused by name. False with `error` when a file lies
// outside the base folder, so that it has no name.
bool PlanJobs(const Catalogue& catalogue, const std::vector<BatchInput>& inputs, const PlanPlace& place, Plan& plan,
              std::string& error);

// 1 + the high 32 bits of the 64-bit FNV-1a hash of `name`, modulo `shards`.
int ShardOf(const std::string& name, int shards);
// Keeps the jobs of shard K of N, by name.
void KeepShard(int shard, int shards, std::vector<Job>& jobs);
// "K/N" with 1 <= K <= N.
bool ParseShard(const std::string& text, int& shard, int& shards);

// Appends the files LIST names: one path a line, or the lines of a
// --report, whose files that neither converted nor were skipped by their
// last line come back with their names.
bool ReadFileList(const std::string& list, std::vector<BatchInput>& inputs, std::string& error);
