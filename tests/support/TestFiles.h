/*
 * Gives tests a scratch folder, whole-file binary reads and writes, and paths under
 * IMAGEREADER_TESTDATA_DIR. The folder is made on the first ScratchDir call and goes when the
 * static object is destroyed, so its path holds for the whole run.
 */
#pragma once

// Scratch files for tests: a fresh folder per test process, removed at exit.
#include <cstdint>
#include <filesystem>
#include <random>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testfiles {

inline const std::filesystem::path& ScratchDir() {
    struct Dir {
        std::filesystem::path path;
        Dir() {
            auto base = std::filesystem::temp_directory_path();
            for (int i = 0;; ++i) {
                path = base / ("imagereader-test-" + std::to_string(std::random_device{}()) + "-" + std::to_string(i));
                std::error_code ec;
                // False also means that the name is already taken, so the loop draws another and
                // never shares a folder with a different process.
                if (std::filesystem::create_directory(path, ec)) break;
            }
        }
        ~Dir() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static Dir dir;
    return dir.path;
}

inline std::string ScratchPath(const std::string& name) { return (ScratchDir() / name).string(); }

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that can't be opened gives an empty vector, not an error.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string TestData(const std::string& relative) {
    return std::string(IMAGEREADER_TESTDATA_DIR) + "/" + relative;
}

}  // namespace testfiles
