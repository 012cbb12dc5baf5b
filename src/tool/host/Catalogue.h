#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tool/host/OptionText.h"
#include "tool/host/Plugin.h"

// What the plug-in offers, read once from its descriptors and readers.
struct FormatInfo {
    int index = 0;          // descriptor and reader index
    std::string extension;  // lower case: "bmp"
    std::string name;       // upper case: "BMP"
    std::string description;
    int capabilities = 0;
    uint32_t recordSize = 0;  // Size of the reader's own record
    std::vector<std::string> optionTexts;
    std::vector<OptionText> options;  // parsed; same order as the texts
    std::vector<bool> optionParsed;

    bool CanSave() const;
    // Index of the first option of that kind, or -1.
    int FindOption(OptionText::Kind kind) const;
};

constexpr int kCapabilitySave = 2;  // set in 15 (load and save), clear in 5 (load only)

class Catalogue {
public:
    bool Read(const Plugin& plugin, std::string& error);
    const std::vector<FormatInfo>& Formats() const { return formats_; }
    // By extension or name, any case, with or without a point; null if none.
    const FormatInfo* Find(const std::string& extensionOrName) const;
    std::string Names() const;  // "BMP, TGA, PCX"

private:
    std::vector<FormatInfo> formats_;
};
