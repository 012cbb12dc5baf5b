#pragma once

// A corpus's golden manifest (testdata/<format>/golden.tsv): one row per
// file, compared with what the decoder gives now, or rewritten from it when
// IMAGEREADER_REGENERATE_GOLDEN=1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "PixelChecksum.h"
#include "host/QmImageDesc.h"

namespace golden {

inline const char* const kHeader = "file\tstatus\twidth\theight\tbits\tchecksum";

// The files under root with this extension in any case, relative to root and
// sorted, so rows come in one order on every platform.
inline std::vector<std::string> CorpusFiles(const std::string& root, const std::string& extension) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (entry.is_regular_file() && ext == extension) {
            files.push_back(fs::relative(entry.path(), root).generic_string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The file's name, then each field after a tab.
template <typename... Fields>
std::string Row(const std::string& file, const Fields&... fields) {
    std::ostringstream row;
    row << file;
    ((row << '\t' << fields), ...);
    return row.str();
}

// Rows start with their file's name and come in CorpusFiles order. Written in
// binary mode so that no platform turns the line ends into CRLF.
inline void MatchOrRegenerate(const std::string& manifest, const std::vector<std::string>& rows) {
    const char* regenerate = std::getenv("IMAGEREADER_REGENERATE_GOLDEN");
    if (regenerate != nullptr && std::string(regenerate) == "1") {
        std::ofstream out(manifest, std::ios::binary);
        out << kHeader << '\n';
        for (const std::string& row : rows) out << row << '\n';
        ASSERT_TRUE(out.good()) << manifest;
        std::printf("rewrote %s (%zu files)\n", manifest.c_str(), rows.size());
        return;
    }

    std::ifstream in(manifest);
    ASSERT_TRUE(in.good()) << manifest << " is missing: run scripts/regenerate-golden.sh";
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, kHeader);
    std::vector<std::string> lines;
    while (std::getline(in, line)) {
        if (!line.empty()) lines.push_back(line);
    }
    EXPECT_EQ(rows.size(), lines.size()) << "corpus files and manifest rows differ in number";

    // Matched by file name, so one missing or extra file shows as itself
    // rather than shifting every row after it.
    const auto fileOf = [](const std::string& row) { return row.substr(0, row.find('\t')); };
    std::map<std::string, std::string> golden;
    for (const std::string& l : lines) golden[fileOf(l)] = l;
    std::set<std::string> seen;
    for (const std::string& row : rows) {
        const std::string file = fileOf(row);
        seen.insert(file);
        const auto it = golden.find(file);
        if (it == golden.end()) {
            ADD_FAILURE() << file << " has no manifest row";
        } else {
            EXPECT_EQ(row, it->second);
        }
    }
    for (const auto& entry : golden) {
        EXPECT_TRUE(seen.count(entry.first)) << entry.first << " is in the manifest but not in the corpus";
    }
}

// A corpus file as its decoder gave it: the fields of its manifest row, and
// on success its pixels as RGBA for the reference comparisons.
struct Outcome {
    int status = -1;
    int width = 0, height = 0, bitsPerPixel = 0;
    pixels::Rgba image;
    std::string checksum = "-";
};

inline Outcome OutcomeOf(int status, const QmImageDescEx& format, const uint8_t* data, bool replicate = true) {
    Outcome outcome;
    outcome.status = status;
    if (status == 0) {
        outcome.width = format.Width;
        outcome.height = format.Height;
        outcome.bitsPerPixel = format.BitsPerPixel;
        outcome.image = pixels::ToRgba(format, data, replicate);
        outcome.checksum = pixels::Checksum(outcome.image);
    }
    return outcome;
}

// How a refusal's row shows the size and depth it does not have.
enum class Refused { Zeros, Dashes };

inline std::string ManifestRow(const std::string& file, const Outcome& o, Refused refused) {
    if (o.status != 0 && refused == Refused::Dashes) return Row(file, o.status, "-", "-", "-", "-");
    return Row(file, o.status, o.width, o.height, o.bitsPerPixel, o.checksum);
}

// Every corpus file under root with this extension, decoded by
// decode(relative name) -> Outcome, against root/golden.tsv.
template <typename Decode>
void MatchCorpus(const std::string& root, const std::string& extension, Decode decode, Refused refused) {
    const std::vector<std::string> files = CorpusFiles(root, extension);
    ASSERT_FALSE(files.empty()) << root;
    std::vector<std::string> rows;
    for (const std::string& file : files) rows.push_back(ManifestRow(file, decode(file), refused));
    MatchOrRegenerate(root + "/golden.tsv", rows);
}

}  // namespace golden
