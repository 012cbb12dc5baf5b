/*
 * Lower-cases text and takes a path's extension in the form the format lookups compare.
 */
#include "tool/host/FileNames.h"

#include <cctype>
#include <filesystem>

std::string Lower(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string ExtensionOf(const std::string& path) {
    const std::string extension = std::filesystem::path(path).extension().string();
    // The empty case is split off because substr(1) throws on an empty string.
    return Lower(extension.empty() ? extension : extension.substr(1));
}
