// One table of verdicts: every refusal and hostile fixture of the decoder
// tests and every corpus file, given to the decoder and to `info`. Both must
// refuse or load alike, and name the same cause: the tool tells what the
// plug-in's own header readers find, so the two cannot drift.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ToolRunner.h"
#include "codecs/bmp/BmpCodec.h"
#include "codecs/bmp/BmpVerdicts.h"
#include "codecs/pcx/PcxCodec.h"
#include "codecs/pcx/PcxVerdicts.h"
#include "support/GoldenManifest.h"
#include "support/TestFiles.h"
#include "codecs/tga/TgaCodec.h"
#include "codecs/tga/TgaVerdicts.h"
#include "tool/stored/HeaderCauseText.h"

namespace {

namespace fs = std::filesystem;
using namespace tooltest;

struct Format {
    const char* name;  // as info's "format" gives it
    const char* extension;
    DecodeResult (*decode)(const uint8_t*, size_t, BitmapProperties&);
    std::vector<VerdictCase> fixtures;
};

// The decoder's cause; a success's buffers are released.
DecodeCause DecoderCause(const Format& format, const std::vector<uint8_t>& file) {
    PcxProperties record{};
    record.Base.Size = sizeof(record);
    const DecodeCause cause = format.decode(file.data(), file.size(), record.Base).cause;
    if (cause == DecodeCause::kNone) {
        delete[] record.Base.Data;
        delete[] record.Base.Format.ColorMap;
    }
    return cause;
}

// `"key": value` of one JSON line, the value as written ("null", "\"BMP\"").
std::string Field(const std::string& line, const std::string& key) {
    const std::string start = "\"" + key + "\": ";
    const size_t at = line.rfind(start);
    if (at == std::string::npos) return "";
    const size_t from = at + start.size();
    const size_t end = line[from] == '"' ? line.find('"', from + 1) + 1 : line.find_first_of(",}", from);
    return line.substr(from, end - from);
}

struct Entry {
    std::string name;
    std::string path;
    std::vector<uint8_t> bytes;
};

// One info for as many files as a command line holds (Windows' shell takes
// 8191 characters).
std::string InfoLines(const std::vector<Entry>& entries) {
    std::string lines, args;
    for (size_t i = 0; i < entries.size(); ++i) {
        args += " " + Quote(entries[i].path);
        if (i + 1 == entries.size() || args.size() > 6000) {
            lines += Lines(Tool("info --json" + args).out);
            args.clear();
        }
    }
    return lines;
}

void ExpectTheSameVerdicts(const Format& format, const std::vector<Entry>& entries) {
    const std::string lines = InfoLines(entries);
    size_t from = 0;
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        const size_t end = lines.find('\n', from);
        ASSERT_NE(end, std::string::npos) << "no line of info for it";
        const std::string line = lines.substr(from, end - from);
        from = end + 1;
        const DecodeCause cause = DecoderCause(format, e.bytes);
        const bool loaded = Field(line, "error") == "null";
        if (Field(line, "format") != "\"" + std::string(format.name) + "\"") {
            // Taken for another format, or for none: not this one's, to both.
            EXPECT_EQ(cause, DecodeCause::kNotThisFormat) << line;
            continue;
        }
        EXPECT_EQ(loaded, cause == DecodeCause::kNone) << line;
        const std::string named = cause == DecodeCause::kNone ? "null" : "\"" + std::string(CauseName(cause)) + "\"";
        EXPECT_EQ(Field(line, "cause"), named) << line;
    }
}

TEST(VerdictTest, DecoderAndInfoAgreeOnEveryFixtureAndCorpusFile) {
    const Format formats[] = {
        {"BMP", "bmp", DecodeBmp, bmpfixture::Verdicts()},
        {"TGA", "tga", DecodeTga, tgafixture::Verdicts()},
        {"PCX", "pcx", DecodePcx, pcxfixture::Verdicts()},
    };
    size_t fed = 0;
    for (const Format& format : formats) {
        SCOPED_TRACE(format.name);
        std::vector<Entry> entries;
        for (size_t i = 0; i < format.fixtures.size(); ++i) {
            const VerdictCase& c = format.fixtures[i];
            // An empty file is refused before any reader sees it.
            if (c.file.empty()) continue;
            const std::string name = "verdict-" + std::to_string(i) + "." + format.extension;
            entries.push_back({c.name, Write(name, c.file), c.file});
        }
        const std::string root = testfiles::TestData(format.extension);
        for (const std::string& file : golden::CorpusFiles(root, std::string(".") + format.extension)) {
            const std::string path = root + "/" + file;
            entries.push_back({file, path, testfiles::ReadFile(path)});
        }
        fed += entries.size();
        // Some files to a run: cmd.exe takes at most 8191 characters a line.
        constexpr size_t kFilesPerRun = 32;
        for (size_t first = 0; first < entries.size(); first += kFilesPerRun) {
            const auto begin = entries.begin() + static_cast<std::ptrdiff_t>(first);
            ExpectTheSameVerdicts(
                format, std::vector<Entry>(begin, begin + static_cast<std::ptrdiff_t>(
                                                              std::min(kFilesPerRun, entries.size() - first))));
        }
    }
    EXPECT_GT(fed, 300u);
}

}  // namespace
