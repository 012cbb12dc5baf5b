/*
 * Builds the list of formats by asking each of the plug-in's readers for its abilities, default
 * record and option texts, then answers lookups from that list alone. Read must succeed before
 * Find or Names has anything to return. Each reader is created just for the questions and released
 * again; what is kept are strings, numbers and parsed options.
 */
#include "tool/host/Catalogue.h"

#include "tool/host/FileNames.h"

namespace {

std::string Upper(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

bool FormatInfo::CanSave() const { return (capabilities & kCapabilitySave) != 0; }

int FormatInfo::FindOption(OptionText::Kind kind) const {
    for (size_t i = 0; i < options.size(); ++i) {
        if (optionParsed[i] && options[i].kind == kind) return static_cast<int>(i);
    }
    return -1;
}

// The old list is cleared first, so a failed Read leaves the catalogue empty, and pointers got
// from Find before it no longer hold.
bool Catalogue::Read(const Plugin& plugin, std::string& error) {
    formats_.clear();
    const int count = plugin.DescriptorCount();
    for (int i = 0; i < count; ++i) {
        const PluginDescriptor* descriptor = plugin.Descriptor(i);
        // Skipped entries make positions in formats_ differ from descriptor numbers, which is why
        // the number is kept in info.index.
        if (descriptor == nullptr || (descriptor->ReaderGuid[0] == 0 && descriptor->ReaderGuid[1] == 0)) continue;
        BitmapReader* reader = plugin.NewReader(i);
        if (reader == nullptr) continue;
        FormatInfo info;
        info.index = i;
        info.extension = Lower(descriptor->Extension);
        info.name = Upper(descriptor->Extension);
        info.description = descriptor->Description.Text();
        info.capabilities = reader->GetCapabilities();
        BitmapProperties* own = nullptr;
        reader->GetDefaultProperties(&own);
        info.recordSize = own != nullptr ? own->Size : 0;
        const int options = reader->GetOptionCount();
        for (int o = 0; o < options; ++o) {
            const char* text = reader->GetOptionText(o);
            info.optionTexts.push_back(text != nullptr ? text : "");
            OptionText parsed;
            // All three lists grow by one even when the text is missing or does not parse: an
            // option's index also gives the place of its field in the record, so a gap would shift
            // the later ones.
            info.optionParsed.push_back(ParseOptionText(info.optionTexts.back(), parsed));
            info.options.push_back(parsed);
        }
        reader->Release();
        formats_.push_back(std::move(info));
    }
    if (formats_.empty()) {
        error = "the plug-in offers no reader";
        return false;
    }
    return true;
}

// The pointer leads into formats_ and holds while the catalogue lives and is not read again.
const FormatInfo* Catalogue::Find(const std::string& extensionOrName) const {
    std::string wanted = Lower(extensionOrName);
    if (!wanted.empty() && wanted[0] == '.') wanted.erase(0, 1);
    for (const FormatInfo& format : formats_) {
        if (format.extension == wanted) return &format;
    }
    return nullptr;
}

std::string Catalogue::Names() const {
    std::string out;
    for (const FormatInfo& format : formats_) out += (out.empty() ? "" : ", ") + format.name;
    return out;
}
