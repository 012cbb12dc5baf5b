/*
 * Turns the plug-in's load and save results into sentences, by a linear search of one table for
 * each direction. The text found has its %s replaced by the format name, and a code its table
 * lacks comes out as "unknown ..." with the number.
 */
#include "tool/stored/PluginStatusText.h"

#include <cstddef>

#include "plugin/Records.h"

namespace {

// %s stands for the format's short name.
struct StatusEntry {
    int code;
    const char* text;
};

constexpr StatusEntry kDecodeTexts[] = {
    {kDecodeOk, "loaded"},
    {kDecodeNullArgument, "the plug-in was called without a file name or record"},
    {kDecodeUnreadable, "the file is empty or cannot be read"},
    {kDecodeUnsupported, "not a %s file, or a variant this library does not read"},
    {kDecodeTruncated, "file is shorter than its header requires"},
};

constexpr StatusEntry kEncodeTexts[] = {
    {kEncodeNothing, "the image or the chosen options cannot be saved as %s"},
    {kEncodeNullArgument, "the plug-in was called without a target or record"},
    {kEncodeFileError, "the output file cannot be opened or written"},
};

// Only %s is replaced; any other % is copied as it is. Reading p[1] stays within the text, since
// after a last '%' it is the terminator.
std::string Fill(const char* text, const std::string& format) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            out += format;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

template <size_t N>
std::string Lookup(const StatusEntry (&table)[N], int code, const std::string& format, const char* what) {
    for (const StatusEntry& entry : table) {
        if (entry.code == code) return Fill(entry.text, format);
    }
    return std::string("unknown ") + what + " " + std::to_string(code);
}

}  // namespace

std::string DecodeStatusText(int status, const std::string& format) {
    return Lookup(kDecodeTexts, status, format, "load status");
}

std::string EncodeResultText(int result, const std::string& format) {
    // Results above kEncodeFileError are byte counts, so they leave before the table is searched.
    // A failure code added above that constant would read as a saved size.
    if (result > kEncodeFileError) return "saved " + std::to_string(result) + " bytes";
    return Lookup(kEncodeTexts, result, format, "save result");
}
