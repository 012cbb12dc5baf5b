#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/Catalogue.h"

// One file of a batch and where it goes.
struct Job {
    std::string in;
    std::string out;
};

// What became of one job.
struct Outcome {
    bool skipped = false;  // --skip-existing found the output
    bool started = false;
    bool ok = false;
    std::string error;
    std::string warning;  // converted, but its data ends before its image
    uintmax_t bytesIn = 0;
    uintmax_t bytesOut = 0;
};

// The jobs for every FILE and every image file under each FOLDER, outputs
// under `dir` with `extension`. `early` gets one outcome a job, with an error
// for each job whose output an earlier job already writes.
std::vector<Job> PlanJobs(const Catalogue& catalogue, const std::vector<std::string>& inputs, const std::string& dir,
                          const std::string& extension, std::vector<Outcome>& early);

// A file's shard, 1 ... `shards`.
int ShardOf(const std::string& path, int shards);
void KeepShard(int shard, int shards, std::vector<Job>& jobs, std::vector<Outcome>& outcomes);
bool ParseShard(const std::string& text, int& shard, int& shards);

// Appends the paths LIST names to `inputs`.
bool ReadFileList(const std::string& list, std::vector<std::string>& inputs, std::string& error);
