// convert: one file, or many on all cores.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include "tools/Commands.h"
#include "tools/InputFile.h"
#include "tools/LoadImage.h"
#include "tools/OutputFile.h"
#include "tools/OutputKind.h"
#include "tools/PngFile.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Converts one image file to BMP, TGA or PNG, or a whole batch of them on several threads, and
// holds the help text for both forms. ConvertCommand parses the arguments and picks the form;
// either way ResolveTarget settles format and options once, before an image is loaded, and
// ConvertFile then loads, checks, encodes and delivers each image. In a batch, PlanJobs lists the
// work and KeepShard may cut it down, then BatchConvert's workers draw jobs from an atomic
// counter. Jobs and outcomes are parallel vectors matched by index, so they must be reordered or
// shortened together.
const char* const kConvertHelp =
    "usage: imagereader convert IN OUT [--to FORMAT] [--depth LABEL|VALUE] [--rle] [--force]\n"
    "       imagereader convert --to FORMAT -o DIR [-j N] [--depth LABEL|VALUE] [--rle]\n"
    "                           [--force|--skip-existing] [--quiet] [--files-from LIST]\n"
    "                           [--shard K/N] FILE|FOLDER...\n"
    "\n"
    "Loads IN through the reader its content fits: the one its extension names\n"
    "first, then the others, then PNG. Saves OUT in the format its extension\n"
    "or --to names: BMP and TGA through the plug-in, PNG through libpng; PCX is\n"
    "read-only. IN '-' reads standard input, OUT '-' writes standard output\n"
    "(give --to FORMAT; nothing else goes there). Pipes and FIFOs work too.\n"
    "\n"
    "  --depth X   a choice of the format's \"Bit Depth\" option, by its label or\n"
    "              its value: --depth 8 and --depth \"8 bit RLE8 compression\"\n"
    "              both work (see 'imagereader formats' for the choices).\n"
    "              Without --depth the output takes the kind of its source:\n"
    "              - grey stays grey (TGA Greyscale), unless it has alpha;\n"
    "              - colour-mapped sources stay 8-bit in BMP;\n"
    "              - else OUT keeps the depth IN stores when OUT's format\n"
    "                offers it (a 24-bit TGA stays 24-bit, 16-bit stays 16-bit);\n"
    "              - else 24 bits when every alpha is 255, 32 when not.\n"
    "              PNG takes no --depth: grey for grey sources, a palette for\n"
    "              colour-mapped ones (up to 256 colours), RGB when every alpha\n"
    "              is 255, RGBA otherwise. A 32-bit BMP whose fourth bytes are\n"
    "              all 0 counts as opaque, as browsers show it.\n"
    "  --rle       run-length compression: TGA's \"Run Length Encoding\"; for BMP\n"
    "              the RLE8 choice (8 bit)\n"
    "  --force     overwrite existing files (otherwise they are refused)\n"
    "Each file is written to a temporary file beside it and moved into place\n"
    "when complete: a failed or interrupted write leaves the old file as it was.\n"
    "\n"
    "With -o DIR the command converts every FILE (and every image file under\n"
    "each FOLDER, keeping its sub-folders) into DIR as NAME.FORMAT, on all\n"
    "cores, one reader per thread:\n"
    "  --to FORMAT  bmp, tga or png\n"
    "  -o DIR       output folder, created when missing\n"
    "  -j N         threads (default: every core)\n"
    "  --quiet      no progress bar (it is shown only on a terminal anyway)\n"
    "  --skip-existing  leave every file whose output exists alone, unread; it\n"
    "               counts as skipped, not failed, so a rerun resumes a batch\n"
    "  --files-from LIST  also every path in LIST, one a line (- reads standard\n"
    "               input), as from 'find photos -name \"*.pcx\"'\n"
    "  --shard K/N  only the files of shard K of N (1 <= K <= N): a file's shard\n"
    "               is 1 + the high 32 bits of the 64-bit FNV-1a hash of its\n"
    "               path, as the batch names it, modulo N. N machines that run\n"
    "               the same command with K = 1 ... N convert every file once\n"
    "A summary follows; each failure is listed with its cause on standard\n"
    "error. Exit code 0 when every file converted or was skipped, 1 otherwise.\n"
    "On SIGINT or SIGTERM the batch takes no new file, finishes or removes the\n"
    "ones in flight, prints the summary and exits with 130 (SIGINT) or 143\n"
    "(SIGTERM).\n";

namespace {

// Where the converted image goes: a reader of the plug-in, or PNG.
struct Target {
    // ConvertFile branches on this pointer: null takes the PNG path, which reads neither `options`
    // nor `depth` nor `rle`.
    const FormatInfo* format = nullptr;  // null for PNG
    std::string name;                    // "TGA", "PNG"
    std::string extension;
    // Used unchanged only when `depth` is set; otherwise ConvertFile chooses the options anew for
    // each image.
    OptionValues options;  // with the user's --depth, or the reader's default
    std::string depth;     // as the user gave it; empty: follow each source
    bool rle = false;
};

// "BMP, TGA, PNG": the formats a file can be converted to.
std::string WritableNames(const Catalogue& catalogue) {
    std::string out;
    for (const FormatInfo& format : catalogue.Formats()) {
        // Formats that only load are left out, so the list in the error message holds nothing that
        // ResolveTarget would then refuse as read-only.
        if (format.CanSave()) out += (out.empty() ? "" : ", ") + format.name;
    }
    if (PngAvailable()) out += (out.empty() ? "" : ", ") + std::string("PNG");
    return out;
}

std::string ChoiceList(const OptionText& option) {
    std::string out;
    for (const OptionChoice& choice : option.choices) {
        // Label and value are both shown because --depth takes either: a choice labelled Grey with
        // value 8 is listed as "Grey" (8).
        out += (out.empty() ? "" : ", ") + ("\"" + choice.label + "\" (" + std::to_string(choice.value) + ")");
    }
    return out;
}

// Turns the wanted format name into a Target, or returns false with `error` set. The options are
// tried here with a kept depth of 0, so a depth or --rle the format cannot offer is reported
// before any input is read.
bool ResolveTarget(const Tool& tool, ReaderSet& readers, const std::string& wanted, const std::string& depth, bool rle,
                   Target& target, std::string& error) {
    std::string extension = Lower(wanted);
    // A leading dot is accepted, so "--to .TGA" and "--to tga" name the same format.
    // ConvertCommand drops the same dot when it compares --to with OUT's extension.
    if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
    // PNG is not a plug-in format, so it is settled before the catalogue is asked, and
    // `target.format` stays null.
    if (extension == "png") {
        if (!depth.empty() || rle) {
            error = "PNG output takes no --depth or --rle: its colour type follows the image (see --help)";
            return false;
        }
        target.name = "PNG";
        target.extension = "png";
        return true;
    }
    const FormatInfo* format = tool.catalogue.Find(extension);
    if (format == nullptr) {
        error = "unknown output format '" + wanted + "': choose one of " + WritableNames(tool.catalogue);
        return false;
    }
    if (!format->CanSave()) {
        error = format->name + " is read-only: this library loads " + format->name + " files but cannot save them";
        return false;
    }
    target.format = format;
    target.name = format->name;
    target.extension = format->extension;
    target.depth = depth;
    target.rle = rle;
    return ChooseOptions(*format, readers, depth, rle, 0, target.options, error);
}

// To standard output when `out` is "-", else through a temporary file.
bool Deliver(const std::string& out, const uint8_t* bytes, size_t size, bool force, std::string& error) {
    if (out == "-") return WriteStandardOutput(bytes, size, error);
    return WriteOutputFile(out, bytes, size, force, error);
}

// Joins what the file stored with what the loaded pixels show: `opaque` has to be measured by the
// caller, while the other fields come from the stored image.
SourceKind KindOf(const StoredImage& stored, bool opaque) {
    SourceKind kind;
    kind.storedBits = stored.bitsPerPixel;
    kind.grey = stored.grey;
    kind.colourMapped = stored.colourMapped;
    kind.opaque = opaque;
    return kind;
}

// Measures the pixels to choose among grey, palette, RGB and RGBA. `colours` is also handed back,
// for ConvertFile's detail text.
PngKind PngKindFor(const StoredImage& stored, const Rgba& rgba, size_t& colours) {
    // `grey` starts from the stored kind and can only be cleared, so a colour source whose pixels
    // all happen to be grey is not counted as grey.
    bool opaque = true, grey = stored.grey;
    // Each pixel is four bytes with alpha last. The scan stops as soon as both answers are false,
    // since no later pixel can change them back.
    for (size_t i = 0; i < rgba.bytes.size() && (opaque || grey); i += 4) {
        const uint8_t* p = &rgba.bytes[i];
        opaque = opaque && p[3] == 255;
        grey = grey && p[0] == p[1] && p[1] == p[2];
    }
    // A source without a colour map gets 257, one more than a palette can hold, which also spares
    // counting its colours.
    colours = stored.colourMapped ? DistinctColours(rgba.bytes.data(), rgba.bytes.size() / 4) : 257;
    return ChoosePngKind(KindOf(stored, opaque), grey, colours);
}

// A save the plug-in refused, where the image, not the options, is the cause.
std::string SaveRefusal(const Target& target, const Image& image, const std::string& error) {
    constexpr int kTgaMaxSide = 65535;  // its header holds 16-bit sizes
    const QmImageDescEx& f = image.format;
    // An image 70000 pixels wide gets this explanation in place of the plug-in's own error; for
    // other formats and sizes the plug-in's text passes through.
    if (target.name == "TGA" && (f.Width > kTgaMaxSide || f.Height > kTgaMaxSide))
        return "TGA holds at most 65535 × 65535 pixels; the image is " + std::to_string(f.Width) + " × " +
               std::to_string(f.Height);
    return error;
}

// Runs one file from load to delivery and is used by both forms of the command. On failure `error`
// names the file concerned, the input for load and layout problems and the output for later ones;
// on success `detail` describes the conversion. Batch workers call it at the same time with one
// shared `target`, so it must not change it, and each brings its own `readers`.
bool ConvertFile(const Tool& tool, ReaderSet& readers, const std::string& in, const std::string& out,
                 const Target& target, bool force, std::string& detail, std::string& error) {
    Image image;
    StoredImage stored;
    std::string cause;
    if (!LoadImage(tool.catalogue, readers, in, image, stored, cause)) {
        error = ShownName(in) + ": " + cause;
        return false;
    }
    if (image.format.Width == 0 || image.format.Height == 0) {
        error = ShownName(in) + ": the image is " + std::to_string(image.format.Width) + " × " +
                std::to_string(image.format.Height) + " pixels; there is nothing to convert";
        return false;
    }
    // Checked before ToRgba, Opaque or SaveImage get the image, so both output paths can count on
    // a layout the converter reads.
    const std::string layout = UnreadableLayout(image.format, image.data);
    if (!layout.empty()) {
        error = ShownName(in) + ": the loaded image has a layout the converter cannot read (" + layout + ")";
        return false;
    }
    const std::string from = image.formatName + " " + std::to_string(image.format.Width) + "x" +
                             std::to_string(image.format.Height) + " " + std::to_string(stored.bitsPerPixel) + "-bit" +
                             (stored.grey ? " grey" : "");
    if (target.format == nullptr) {
        const Rgba rgba = ToRgba(image);
        size_t colours = 0;
        const PngKind kind = PngKindFor(stored, rgba, colours);
        std::vector<uint8_t> png;
        // The || runs Deliver only after a successful encode, so nothing is written from a failed
        // one, and `cause` comes from the step that failed.
        if (!EncodePng(rgba.width, rgba.height, rgba.bytes.data(), kind, png, cause) ||
            !Deliver(out, png.data(), png.size(), force, cause)) {
            error = out + ": " + cause;
            return false;
        }
        detail = from + " -> PNG " + PngKindName(kind) +
                 (kind == PngKind::Palette ? " of " + std::to_string(colours) + " colours" : "");
        return true;
    }
    // A copy, because the depth may differ from image to image while `target` is shared by all the
    // threads.
    OptionValues options = target.options;
    if (target.depth.empty()) {
        const int option = target.format->FindOption(OptionText::Kind::Enum);
        // A format without an Enum option yields 0, which ChooseOptions takes as no kept depth.
        // Otherwise the source decides: a 24-bit TGA going to BMP asks for 24 bits where BMP
        // offers them.
        const int kept = option < 0 ? 0 : DefaultDepth(target.format->options[option], KindOf(stored, Opaque(image)));
        // ChooseOptions starts again from the format's defaults, so --rle is applied on top of
        // this image's depth and not on the one tried in ResolveTarget.
        if (!ChooseOptions(*target.format, readers, target.depth, target.rle, kept, options, cause)) {
            error = out + ": " + cause;
            return false;
        }
    }
    SavedBlock block;
    if (!SaveImage(*target.format, readers, image, options, block, cause)) {
        error = out + ": " + SaveRefusal(target, image, cause);
        return false;
    }
    if (!Deliver(out, block.Bytes(), block.Length(), force, cause)) {
        error = out + ": " + cause;
        return false;
    }
    detail = from + " -> " + target.name + " (" + DescribeOptions(*target.format, options) + "), " +
             std::to_string(block.Length()) + " bytes";
    return true;
}

bool IsTerminal(std::FILE* stream) {
#if defined(_WIN32)
    (void)stream;
    // Without a terminal check on Windows the answer is no, so the progress bar is not drawn
    // there.
    return false;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

// `in` is kept just as the batch names it, since ShardOf hashes that text: "a.pcx" and "./a.pcx"
// are different paths to it.
struct Job {
    std::string in;
    std::string out;
};

// A skipped job is never started, and `ok` is set only on a started one. An `error` on a job not
// yet started marks a clash found by PlanJobs; the worker that claims the job then starts it
// without converting, so it counts as failed.
struct Outcome {
    bool skipped = false;  // --skip-existing found the output
    bool started = false;
    bool ok = false;
    std::string error;
    uintmax_t bytesIn = 0;
    uintmax_t bytesOut = 0;
};

// What the batch form's options ask for.
struct Batch {
    std::string to;
    std::string dir;
    std::string depth;
    int threads = 0;  // 0: every core
    bool rle = false;
    bool force = false;
    bool quiet = false;
    bool skipExisting = false;
    int shard = 0;  // K of --shard K/N; 0 when the batch is not split
    // Above 0 exactly when the batch is split; BatchConvert tests this before it calls KeepShard.
    int shards = 0;
};

// Filters only what a folder walk finds; a FILE named on the command line or in a list is planned
// whatever its extension. PNG is tested apart because the catalogue covers the plug-in's formats,
// and formats that only load pass too, being valid inputs.
bool IsImageName(const Tool& tool, const std::filesystem::path& path) {
    const std::string extension = ExtensionOf(path.string());
    return extension == "png" || tool.catalogue.Find(extension) != nullptr;
}

// Files name their output after their stem; files found in a folder keep
// their place below it.
std::vector<Job> PlanJobs(const Tool& tool, const std::vector<std::string>& inputs, const std::string& dir,
                          const std::string& extension, std::vector<Outcome>& early) {
    namespace fs = std::filesystem;
    std::vector<Job> jobs;
    for (const std::string& input : inputs) {
        std::error_code ec;
        if (fs::is_directory(input, ec)) {
            std::vector<fs::path> found;
            for (fs::recursive_directory_iterator it(input, ec), end; !ec && it != end; it.increment(ec)) {
                if (it->is_regular_file(ec) && IsImageName(tool, it->path())) found.push_back(it->path());
            }
            // Directory order is unspecified. Sorting fixes the order of jobs and messages, and
            // with it which of two clashing files counts as the first writer.
            std::sort(found.begin(), found.end());
            for (const fs::path& file : found) {
                fs::path relative = fs::relative(file, input, ec);
                // With input "photos", DIR "out" and tga, "photos/2020/a.pcx" goes to
                // "out/2020/a.tga".
                fs::path out = fs::path(dir) / relative.parent_path() / (file.stem().string() + "." + extension);
                jobs.push_back({file.string(), out.string()});
            }
        } else {
            // A file named directly loses its folder: "photos/2020/a.pcx" goes to "out/a.tga". Two
            // such files with one stem therefore clash, which the pass below catches.
            fs::path out = fs::path(dir) / (fs::path(input).stem().string() + "." + extension);
            jobs.push_back({input, out.string()});
        }
    }
    // One outcome for each job at the same index; KeepShard and the workers rely on this pairing.
    early.assign(jobs.size(), Outcome());
    std::map<std::string, size_t> firstWriter;
    for (size_t i = 0; i < jobs.size(); ++i) {
#if defined(_WIN32)
        // Windows names A.tga and a.tga one file: --force would let the second replace the first.
        const std::string key = Lower(jobs[i].out);
#else
        const std::string& key = jobs[i].out;
#endif
        // emplace leaves an existing entry alone, so `it` points at the first job with this
        // output. For inputs x/a.pcx and y/a.pcx the first is converted and the second gets the
        // error, which keeps two threads from writing one file.
        auto [it, fresh] = firstWriter.emplace(key, i);
        if (!fresh) early[i].error = jobs[i].in + ": " + jobs[i].out + " is also the output of " + jobs[it->second].in;
    }
    return jobs;
}

// 1 + the high half of the path's 64-bit FNV-1a hash, modulo `shards`:
// defined here, not by the standard library, so that every machine and build
// splits a batch alike. The low bits of FNV-1a depend only on the low bits of
// the characters: split in two, names would go by their parity.
int ShardOf(const std::string& path, int shards) {
    uint64_t hash = 14695981039346656037ull;
    for (const char c : path) {
        // The cast matters for bytes above 127: where char is signed, they would be sign-extended
        // and change the upper bits of the hash, so machines would disagree about the shard.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    // The remainder is 0 to shards - 1, so the result is 1 to `shards`: a high half of 10 with 4
    // shards gives 10 % 4 + 1 = 3. `shards` must be above 0, which ParseShard ensures.
    return static_cast<int>((hash >> 32) % static_cast<uint64_t>(shards)) + 1;
}

// Keeps the jobs of shard K of N. Clashing outputs were found over the whole
// batch first, so each shard refuses the same files the whole batch would.
void KeepShard(int shard, int shards, std::vector<Job>& jobs, std::vector<Outcome>& outcomes) {
    // Kept jobs move forward in place and hold their order. If four jobs fall in shards 2, 1, 2, 1
    // and shard 1 is wanted, indexes 1 and 3 move to 0 and 1 and both vectors shrink to 2.
    size_t kept = 0;
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (ShardOf(jobs[i].in, shards) != shard) continue;
        // Skips moving an element onto itself, which could leave its strings without their
        // contents.
        if (kept != i) {
            jobs[kept] = std::move(jobs[i]);
            outcomes[kept] = std::move(outcomes[i]);
        }
        ++kept;
    }
    jobs.resize(kept);
    outcomes.resize(kept);
}

// "K/N" with 1 <= K <= N.
bool ParseShard(const std::string& text, int& shard, int& shards) {
    const size_t slash = text.find('/');
    // Refuses text without a slash and an empty side: "3/8" goes on, "/8" and "3/" do not.
    if (slash == std::string::npos || slash == 0 || slash + 1 == text.size()) return false;
    auto number = [](const std::string& digits, int& into) {
        // Nine digits at most keep the number below 999999999 or equal to it, which fits an int,
        // so atoi cannot overflow. The digit test also refuses signs, spaces and a second slash,
        // as in "1/2/3".
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
        into = std::atoi(digits.c_str());
        return true;
    };
    // 1 <= K <= N also rules out N = 0, so ShardOf never divides by zero. `shard` and `shards` may
    // already be overwritten when this returns false.
    return number(text.substr(0, slash), shard) && number(text.substr(slash + 1), shards) && shard >= 1 &&
           shard <= shards;
}

// One path a line; a carriage return before the newline is dropped and
// empty lines are skipped. LIST "-" is standard input.
bool ReadFileList(const std::string& list, std::vector<std::string>& inputs, std::string& error) {
    std::ifstream file;
    if (list != "-") {
        file.open(list);
        if (!file) {
            error = "--files-from " + list + ": cannot be read: " + std::strerror(errno);
            return false;
        }
    }
    std::istream& in = list == "-" ? std::cin : file;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) inputs.push_back(line);
    }
    // Reaching the end of the input sets eof and fail but not bad, so only a real read error
    // counts here. Paths read before the error stay in `inputs`.
    if (in.bad()) {
        error = "--files-from " + list + ": reading failed";
        return false;
    }
    return true;
}

// Each file of a batch takes a few image-sized buffers (the file, the
// pixels, the encoded output). glibc serves buffers that large with fresh
// mappings, faulted in page by page and unmapped again at free; kept in the
// heap, they serve the next file without the kernel. 32 MiB is the largest
// threshold glibc takes on 64-bit systems (32-bit ones refuse it and keep
// their defaults).
void ReuseMemoryAcrossFiles() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // Freed memory at the top of the heap goes back to the kernel only once it exceeds 256 MiB;
    // with a low limit the heap would shrink after one file and grow again for the next.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

void DrawProgress(size_t done, size_t total, double seconds) {
    constexpr int kWidth = 40;
    // The product is computed as size_t before the division, so 3 of 8 gives 120 / 8 = 15 marks
    // and 25 dots. An empty batch shows a full bar and avoids dividing by zero.
    const int filled = total == 0 ? kWidth : static_cast<int>(kWidth * done / total);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(kWidth, '.');
    // The carriage return goes back to the start of the line, so each drawing covers the last; the
    // newline is written once, when the progress thread ends.
    std::fprintf(stderr, "\r[%s] %zu/%zu  %.1f s", bar.c_str(), done, total, seconds);
    std::fflush(stderr);
}

double MiB(uintmax_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// Plans the jobs, makes their folders, converts on several threads and prints the summary. All
// planning is finished before the first thread starts, so the workers only read `jobs`, `pending`
// and `target`, and `outcomes` keeps its size while they hold references into it.
int BatchConvert(const Tool& tool, const Batch& batch, const std::vector<std::string>& inputs) {
    namespace fs = std::filesystem;
    Target target;
    std::string error;
    {
        // This reader set serves only to resolve the target and is gone before the workers build
        // theirs.
        ReaderSet readers(tool.plugin);
        if (!ResolveTarget(tool, readers, batch.to, batch.depth, batch.rle, target, error))
            return UsageError("convert", error);
    }
    std::vector<Outcome> outcomes;
    std::vector<Job> jobs = PlanJobs(tool, inputs, batch.dir, target.extension, outcomes);
    const size_t planned = jobs.size();
    // Sharding follows PlanJobs, which looks for clashes over the whole batch. `planned` keeps the
    // full count for the summary.
    if (batch.shards > 0) KeepShard(batch.shard, batch.shards, jobs, outcomes);
    std::vector<size_t> pending;
    std::error_code ec;
    for (size_t i = 0; i < jobs.size(); ++i) {
        // A clashing job is not skipped even when its output exists: that file belongs to the
        // first writer, and skipping would hide the clash on a rerun.
        if (batch.skipExisting && outcomes[i].error.empty() && fs::exists(jobs[i].out, ec)) {
            outcomes[i].skipped = true;
            continue;
        }
        pending.push_back(i);
        fs::create_directories(fs::path(jobs[i].out).parent_path(), ec);
        // `ec` is tested and not the return value, since create_directories also returns false
        // when the folder is already there. A failure ends the batch before any file is converted.
        if (ec) {
            std::fprintf(stderr, "imagereader: %s: cannot create the folder: %s\n",
                         fs::path(jobs[i].out).parent_path().string().c_str(), ec.message().c_str());
            return kExitFailure;
        }
    }
    int threads = batch.threads;
    // hardware_concurrency may return 0 when the count is unknown, hence the lower bound of 1.
    if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // No more threads than jobs, but at least one: -j 8 with 3 pending files runs 3 threads, and
    // with none it runs 1.
    threads = static_cast<int>(std::min<size_t>(static_cast<size_t>(threads), std::max<size_t>(pending.size(), 1)));

    ReuseMemoryAcrossFiles();
    CatchInterrupts();
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&start] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    auto work = [&] {
        ReaderSet readers(tool.plugin);  // one reader per format and thread
        // next++ gives each worker an index no other gets, so each outcome has one writer and
        // needs no lock. The signal is checked after claiming: a job claimed too late stays
        // unstarted and is reported as such, while conversions under way run to their end.
        for (size_t p = next++; p < pending.size() && InterruptSignal() == 0; p = next++) {
            const size_t i = pending[p];
            Outcome& outcome = outcomes[i];
            outcome.started = true;
            if (outcome.error.empty()) {
                std::string detail;
                outcome.ok =
                    ConvertFile(tool, readers, jobs[i].in, jobs[i].out, target, batch.force, detail, outcome.error);
                std::error_code sizeError;
                outcome.bytesIn = fs::file_size(jobs[i].in, sizeError);
                if (outcome.ok) outcome.bytesOut = fs::file_size(jobs[i].out, sizeError);
            }
            // Counts refused and failed files too, so the bar reaches its end whenever every
            // pending job was taken.
            ++done;
        }
    };

    std::mutex mutex;
    std::condition_variable finished;
    bool allDone = false;
    std::thread progress;
    const bool showProgress = !batch.quiet && IsTerminal(stderr);
    if (showProgress) {
        progress = std::thread([&] {
            std::unique_lock<std::mutex> lock(mutex);
            // Waits up to 100 ms between drawings, but wakes at once when `allDone` is set, so the
            // end of a batch is not held up by the interval.
            while (!finished.wait_for(lock, std::chrono::milliseconds(100), [&] { return allDone; })) {
                DrawProgress(done.load(), pending.size(), elapsed());
            }
            DrawProgress(done.load(), pending.size(), elapsed());
            std::fputs("\n", stderr);
        });
    }
    std::vector<std::thread> workers;
    // Counts from 1 because the calling thread runs `work` as well: with 4 threads, 3 are created
    // here.
    for (int t = 1; t < threads; ++t) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();
    // Taken once the workers are joined and before the progress thread is stopped, so its last
    // drawing is not part of the measured time.
    const double seconds = elapsed();
    if (showProgress) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Set under the mutex so that the change cannot fall between the progress thread's
            // check of `allDone` and its wait, where the notification would be missed.
            allDone = true;
        }
        finished.notify_one();
        progress.join();
    }

    size_t converted = 0, started = 0, skipped = 0;
    uintmax_t bytesIn = 0, bytesOut = 0;
    for (const Outcome& outcome : outcomes) {
        converted += outcome.ok ? 1 : 0;
        started += outcome.started ? 1 : 0;
        skipped += outcome.skipped ? 1 : 0;
        bytesIn += outcome.bytesIn;
        bytesOut += outcome.bytesOut;
    }
    // Skipped and unstarted files are not failures. With 10 jobs, 2 skipped, 7 started and 6
    // converted, 1 failed and 8 - 7 = 1 was not started.
    const size_t failed = started - converted;
    // Printed only after all threads have ended, so the messages follow the order of the jobs and
    // do not mix with the progress bar.
    for (const Outcome& outcome : outcomes) {
        if (outcome.started && !outcome.ok) std::fprintf(stderr, "imagereader: %s\n", outcome.error.c_str());
    }
    if (InterruptSignal() != 0) {
        std::printf("interrupted by %s: %zu files not started\n", InterruptSignal() == SIGINT ? "SIGINT" : "SIGTERM",
                    pending.size() - started);
    }
    if (batch.shards > 0)
        std::printf("shard %d/%d: %zu of %zu files\n", batch.shard, batch.shards, jobs.size(), planned);
    std::printf("converted %zu of %zu files to %s", converted, jobs.size(), target.name.c_str());
    // A speed only for work done: a rerun that skips or refuses every file has none.
    if (converted > 0) {
        std::printf(" in %.3f s with %d thread%s (%.0f files/s, %.1f MiB read, %.1f MiB written)", seconds, threads,
                    threads == 1 ? "" : "s", seconds > 0 ? static_cast<double>(started) / seconds : 0.0, MiB(bytesIn),
                    MiB(bytesOut));
    }
    std::printf("\n");
    if (skipped > 0) std::printf("skipped %zu whose output exists\n", skipped);
    if (failed > 0) std::printf("failed %zu (causes above, on standard error)\n", failed);
    // An interrupt decides the exit code even when files failed as well.
    if (InterruptSignal() != 0) return InterruptExitCode();
    return failed == 0 ? kExitOk : kExitFailure;
}

}  // namespace

// Builds the values in three steps: the reader's defaults, then the depth, then run-length coding,
// which may replace the depth with a compressed choice. `values` is indexed like `format.options`.
bool ChooseOptions(const FormatInfo& format, ReaderSet& readers, const std::string& depth, bool rle, int keptDepth,
                   OptionValues& values, std::string& error) {
    values = DefaultOptions(format, readers);
    const int depthOption = format.FindOption(OptionText::Kind::Enum);
    const int rleOption = format.FindOption(OptionText::Kind::Boolean);
    // The kept depth applies only when the user gave none, and 0 leaves the default in place.
    if (depth.empty() && keptDepth != 0 && depthOption >= 0) values[depthOption] = keptDepth;
    if (!depth.empty()) {
        if (depthOption < 0) {
            error = format.name + " offers no depth to choose";
            return false;
        }
        const OptionChoice* choice = FindChoice(format.options[depthOption], depth);
        if (choice == nullptr) {
            error =
                format.name + " has no depth '" + depth + "'; choose one of " + ChoiceList(format.options[depthOption]);
            return false;
        }
        values[depthOption] = choice->value;
    }
    if (!rle) return true;
    if (rleOption >= 0) {
        values[rleOption] = 1;
        return true;
    }
    // Run-length coding offered as a depth choice, as BMP's "8 bit RLE8
    // compression": take the one that extends the depth chosen.
    if (depthOption >= 0) {
        const OptionText& option = format.options[depthOption];
        std::string current;
        for (const OptionChoice& choice : option.choices) {
            if (choice.value == values[depthOption]) current = FoldedLabel(choice.label);
        }
        // The chosen depth is already a run-length choice, as with --depth "8 bit RLE8
        // compression" --rle, so nothing is left to change.
        if (current.find("rle") != std::string::npos) return true;
        std::vector<const OptionChoice*> runLength;
        for (const OptionChoice& choice : option.choices) {
            if (IsRunLengthChoice(choice)) runLength.push_back(&choice);
        }
        for (const OptionChoice* choice : runLength) {
            // A run-length choice fits when its folded label begins with the current one, as "8
            // bit RLE8 compression" does for a depth labelled "8 bit".
            if (!current.empty() && FoldedLabel(choice->label).rfind(current, 0) == 0) {
                values[depthOption] = choice->value;
                return true;
            }
        }
        // With no --depth from the user, a single run-length choice is taken even though it
        // replaces the default or kept depth. An explicit --depth is never overridden this way; it
        // ends in the error below.
        if (depth.empty() && runLength.size() == 1) {
            values[depthOption] = runLength[0]->value;
            return true;
        }
        if (!runLength.empty()) {
            std::string labels;
            for (const OptionChoice* choice : runLength)
                labels += (labels.empty() ? "\"" : ", \"") + choice->label + "\"";
            error = format.name + " compresses only as " + labels + ", not at depth '" + depth + "'";
            return false;
        }
    }
    error = format.name + " offers no run-length compression";
    return false;
}

std::string DescribeOptions(const FormatInfo& format, const OptionValues& values) {
    std::string out;
    for (size_t i = 0; i < format.options.size() && i < values.size(); ++i) {
        if (!format.optionParsed[i]) continue;
        const OptionText& option = format.options[i];
        // The number stands in when no choice has this value.
        std::string value = std::to_string(values[i]);
        if (option.kind == OptionText::Kind::Boolean) {
            value = values[i] != 0 ? "on" : "off";
        } else {
            for (const OptionChoice& choice : option.choices) {
                if (choice.value == values[i]) value = choice.label;
            }
        }
        out += (out.empty() ? "" : ", ") + option.label + ": " + value;
    }
    return out;
}

// Parses the arguments, then either fills a Batch and hands over to BatchConvert or converts one
// IN to one OUT. Usage errors return before any image is loaded.
int ConvertCommand(const Tool& tool, const Args& args) {
    std::vector<std::string> positional, lists;
    std::string depth, to, dir, shard;
    bool rle = false, force = false, quiet = false, skipExisting = false;
    int threads = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) return false;
            // Moves `i` past the value so the loop does not read it again as an argument. The
            // value may begin with a dash, which lets "--files-from -" name standard input.
            into = args[++i];
            return true;
        };
        if (a == "--depth") {
            if (!value(depth) || depth.empty()) return UsageError("convert", "--depth needs a LABEL or VALUE");
        } else if (a == "--rle") {
            rle = true;
        } else if (a == "--force") {
            force = true;
        } else if (a == "--quiet" || a == "-q") {
            quiet = true;
        } else if (a == "--skip-existing") {
            skipExisting = true;
        } else if (a == "--files-from") {
            std::string list;
            if (!value(list) || list.empty())
                return UsageError("convert", "--files-from needs a LIST file (- for standard input)");
            lists.push_back(list);
        } else if (a == "--shard") {
            if (!value(shard)) return UsageError("convert", "--shard needs K/N");
        } else if (a == "--to") {
            if (!value(to)) return UsageError("convert", "--to needs a FORMAT");
        } else if (a == "-o") {
            if (!value(dir)) return UsageError("convert", "-o needs a DIR");
        } else if (a == "-j") {
            std::string n;
            // atoi gives 0 for text without a leading number, so "-j x" is refused along with zero
            // and negative counts.
            if (!value(n) || (threads = std::atoi(n.c_str())) <= 0)
                return UsageError("convert", "-j needs a count above 0");
        } else if (a.size() > 1 && a[0] == '-') {
            return UsageError("convert", "unknown option '" + a + "'");
        } else {
            positional.push_back(a);
        }
    }
    // --to names OUT's format too, so a batch is -o DIR, or --to without one IN and OUT.
    const bool batchOnly = skipExisting || !lists.empty() || !shard.empty();
    // "a.pcx b.tga --to tga" stays a single conversion, while "a.pcx --to tga" counts as a batch
    // and is then told that -o is missing.
    if (!dir.empty() || (!to.empty() && positional.size() != 2) || batchOnly) {
        if (to.empty() || dir.empty()) {
            return UsageError("convert", batchOnly ? "--skip-existing, --files-from and --shard need the batch form "
                                                     "--to FORMAT -o DIR"
                                                   : "a batch needs both --to FORMAT and -o DIR");
        }
        // A list counts as input even if it turns out to hold no paths; the batch then has no jobs
        // and ends with exit code 0.
        if (positional.empty() && lists.empty()) return UsageError("convert", "a batch needs at least one FILE");
        if (force && skipExisting) {
            return UsageError("convert", "--force replaces the outputs that --skip-existing leaves: choose one");
        }
        Batch batch;
        batch.to = to;
        batch.dir = dir;
        batch.depth = depth;
        batch.threads = threads;
        batch.rle = rle;
        batch.force = force;
        batch.quiet = quiet;
        batch.skipExisting = skipExisting;
        if (!shard.empty() && !ParseShard(shard, batch.shard, batch.shards)) {
            return UsageError("convert", "--shard '" + shard + "' is not K/N with 1 <= K <= N");
        }
        std::string error;
        for (const std::string& list : lists) {
            // Listed paths are appended after the FILE arguments, so in a clash a file from the
            // command line is the one converted.
            if (!ReadFileList(list, positional, error)) return UsageError("convert", error);
        }
        return BatchConvert(tool, batch, positional);
    }
    if (positional.size() > 2) {
        return UsageError("convert",
                          "too many arguments: one IN and one OUT, or the batch form --to FORMAT -o DIR FILE...");
    }
    if (positional.size() != 2) return UsageError("convert", "needs IN and OUT (or --to FORMAT -o DIR FILE...)");
    const std::string& in = positional[0];
    const std::string& out = positional[1];
    const bool toStandardOutput = out == "-";
    std::error_code folderError;
    if (!toStandardOutput &&
        (std::filesystem::is_directory(out, folderError) || out.back() == '/' || out.back() == '\\')) {
        return UsageError("convert", "OUT '" + out +
                                         "' is a folder; to convert into a folder use the batch form: "
                                         "convert --to FORMAT -o " +
                                         out + " " + in);
    }
    if (toStandardOutput && to.empty())
        return UsageError("convert", "OUT '-' is standard output: name its format with --to FORMAT");
    const std::string named = toStandardOutput ? "" : ExtensionOf(out);
    // Only an extension that names a known format can contradict --to: "out.dat --to png" is
    // accepted, "out.tga --to png" is not.
    if (!to.empty() && !named.empty() && (named == "png" || tool.catalogue.Find(named) != nullptr) &&
        Lower(named) != Lower(to[0] == '.' ? to.substr(1) : to)) {
        return UsageError("convert", "OUT '" + out + "' names " + Lower(named) + ", but --to says " + to +
                                         " (for a batch, give -o DIR)");
    }
    CatchInterrupts();
    ReaderSet readers(tool.plugin);
    Target target;
    std::string error;
    if (!ResolveTarget(tool, readers, to.empty() ? named : to, depth, rle, target, error)) {
        std::fprintf(stderr, "imagereader: %s: %s\n", out.c_str(), error.c_str());
        return kExitUsage;
    }
    std::error_code ec;
    // Refuses before loading, so no time goes into an image that may not be saved. `force` still
    // travels through ConvertFile to WriteOutputFile.
    if (!toStandardOutput && !force && std::filesystem::exists(out, ec)) {
        std::fprintf(stderr, "imagereader: %s: already exists (use --force to overwrite)\n", out.c_str());
        return kExitFailure;
    }
    std::string detail;
    if (!ConvertFile(tool, readers, in, out, target, force, detail, error)) {
        std::fprintf(stderr, "imagereader: %s\n", error.c_str());
        return InterruptSignal() != 0 ? InterruptExitCode() : kExitFailure;
    }
    // With OUT "-" standard output carries the image and nothing else.
    if (!toStandardOutput) std::printf("%s -> %s: %s\n", in.c_str(), out.c_str(), detail.c_str());
    return kExitOk;
}
