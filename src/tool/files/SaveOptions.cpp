/*
 * Turns the user's format name, depth and run-length wish into a Target with one value per option
 * of the reader. ResolveTarget settles the format first, then hands over to ChooseOptions, which
 * starts from the reader's defaults and overrides the depth before the compression, because the
 * fitting run-length choice depends on the depth in force. DescribeOptions goes the other way and
 * turns the values back into text.
 */
#include "tool/files/SaveOptions.h"

#include <vector>

#include "tool/host/OptionText.h"
#include "tool/files/PngFile.h"
#include "tool/host/ReaderSet.h"
#include "tool/host/FileNames.h"

namespace {

// "BMP, TGA, PNG": the formats a file can be converted to.
std::string WritableNames(const Catalogue& catalogue) {
    std::string out;
    for (const FormatInfo& format : catalogue.Formats()) {
        if (format.CanSave()) out += (out.empty() ? "" : ", ") + format.name;
    }
    if (PngAvailable()) out += (out.empty() ? "" : ", ") + std::string("PNG");
    return out;
}

// Shows label and value of each choice, for example "8 bit" (3), so that the error message lists
// what can be chosen.
std::string ChoiceList(const OptionText& option) {
    std::string out;
    for (const OptionChoice& choice : option.choices) {
        out += (out.empty() ? "" : ", ") + ("\"" + choice.label + "\" (" + std::to_string(choice.value) + ")");
    }
    return out;
}

}  // namespace

bool ResolveTarget(const Catalogue& catalogue, ReaderSet& readers, const std::string& wanted, const std::string& depth,
                   bool rle, Target& target, std::string& error) {
    // Case and one leading point are dropped, so ".PNG" and "png" name the same format.
    std::string extension = Lower(wanted);
    if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
    // PNG is answered before the catalogue is searched, and target.format is left as it was: null
    // in a fresh Target, which is how PNG is told from a reader's format.
    if (extension == "png") {
        if (!depth.empty() || rle) {
            error = "PNG output takes no --depth or --rle: its colour type follows the image (see --help)";
            return false;
        }
        target.name = "PNG";
        target.extension = "png";
        return true;
    }
    const FormatInfo* format = catalogue.Find(extension);
    if (format == nullptr) {
        error = "unknown output format '" + wanted + "': choose one of " + WritableNames(catalogue);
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
    // A kept depth of 0 means none: without a depth from the user the reader's default stands.
    return ChooseOptions(*format, readers, depth, rle, 0, target.options, error);
}

// `values` is replaced at once, so after a failure it holds the defaults, perhaps with the depth
// already changed, and not what the caller passed in.
bool ChooseOptions(const FormatInfo& format, ReaderSet& readers, const std::string& depth, bool rle, int keptDepth,
                   OptionValues& values, std::string& error) {
    values = DefaultOptions(format, readers);
    const int depthOption = format.FindOption(OptionText::Kind::Enum);
    const int rleOption = format.FindOption(OptionText::Kind::Boolean);
    // keptDepth is a choice's value, not its label, and is stored without a look at the choices; a
    // depth given by the user takes precedence over it.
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
        // A separate on/off option leaves the depth as chosen above. FindOption returns the first
        // Boolean option, which is taken to be the compression switch.
        values[rleOption] = 1;
        return true;
    }
    // Run-length coding offered as a depth choice, as BMP's "8 bit RLE8
    // compression": take the one that extends the depth chosen.
    if (depthOption >= 0) {
        const OptionText& option = format.options[depthOption];
        std::string current;
        for (const OptionChoice& choice : option.choices) {
            // Finds the label behind the depth now set, be it default, kept or chosen; `current`
            // stays empty when no choice has that value.
            if (choice.value == values[depthOption]) current = FoldedLabel(choice.label);
        }
        // The depth in force is already a run-length one, so there is nothing to change.
        if (current.find("rle") != std::string::npos) return true;
        std::vector<const OptionChoice*> runLength;
        for (const OptionChoice& choice : option.choices) {
            if (IsRunLengthChoice(choice)) runLength.push_back(&choice);
        }
        for (const OptionChoice* choice : runLength) {
            // A run-length choice fits when its folded label begins with the current one, as "8
            // bit RLE8 compression" extends "8 bit". The empty check matters because an empty
            // prefix would match the first choice whatever its depth.
            if (!current.empty() && FoldedLabel(choice->label).rfind(current, 0) == 0) {
                values[depthOption] = choice->value;
                return true;
            }
        }
        // With no depth asked for, a lone run-length choice is unambiguous and may replace the
        // default or kept depth. An explicit depth is never switched this way; it ends in the
        // error below.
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
    // Bounded by both sizes, so a shorter list of values, such as an empty one, is described as
    // far as it goes.
    for (size_t i = 0; i < format.options.size() && i < values.size(); ++i) {
        if (!format.optionParsed[i]) continue;
        const OptionText& option = format.options[i];
        std::string value = std::to_string(values[i]);
        if (option.kind == OptionText::Kind::Boolean) {
            value = values[i] != 0 ? "on" : "off";
        } else {
            // A value that matches no choice is shown as its number.
            for (const OptionChoice& choice : option.choices) {
                if (choice.value == values[i]) value = choice.label;
            }
        }
        out += (out.empty() ? "" : ", ") + option.label + ": " + value;
    }
    return out;
}
