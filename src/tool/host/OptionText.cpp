/*
 * Turns a save option's text into a kind, a label and its choices, then finds a choice by label or
 * by value. ParseOptionText has to fill the OptionText before the finders have anything to search.
 * Labels are compared folded, without case or spaces, and values as plain ints. The finders return
 * pointers into the option's own choices, which hold only while that vector lives unchanged.
 */
#include "tool/host/OptionText.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace {

bool ParseInt(const std::string& text, int& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    // The number must be the whole text, so "8x" fails at the 'x'. Where long has 64 bits,
    // 3000000000 sets no errno, and the range test refuses it before the cast.
    if (errno != 0 || *end != '\0' || parsed < -2147483647L - 1 || parsed > 2147483647L) return false;
    value = static_cast<int>(parsed);
    return true;
}

bool ParseChoices(const std::string& list, std::vector<OptionChoice>& choices) {
    size_t start = 0;
    // With <=, an empty list or one ending in a comma gets a pass with an empty item, which has no
    // '=' and fails the parse.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        const std::string item = list.substr(start, comma - start);
        // Splitting at the last '=' lets a label hold one itself: "a=b=3" gives the label "a=b"
        // and the value 3.
        const size_t equals = item.rfind('=');
        OptionChoice choice;
        if (equals == std::string::npos || equals == 0) return false;
        choice.label = item.substr(0, equals);
        if (!ParseInt(item.substr(equals + 1), choice.value)) return false;
        choices.push_back(choice);
        start = comma + 1;
    }
    return !choices.empty();
}

}  // namespace

std::string FoldedLabel(const std::string& text) {
    std::string out;
    // Unsigned, because isspace and tolower are undefined for negative characters other than EOF.
    for (unsigned char c : text) {
        if (!std::isspace(c)) out += static_cast<char>(std::tolower(c));
    }
    return out;
}

bool IsRunLengthChoice(const OptionChoice& choice) {
    return FoldedLabel(choice.label).find("rle") != std::string::npos;
}

bool ParseOptionText(const std::string& text, OptionText& out) {
    out = OptionText();
    const size_t first = text.find(':');
    if (first == std::string::npos) return false;
    const std::string kind = text.substr(0, first);
    const std::string rest = text.substr(first + 1);
    if (kind == "Boolean") {
        if (rest.empty() || rest.find(':') != std::string::npos) return false;
        out.kind = OptionText::Kind::Boolean;
        out.label = rest;
        return true;
    }
    if (kind != "Enum") return false;
    const size_t second = rest.find(':');
    if (second == std::string::npos || second == 0) return false;
    out.kind = OptionText::Kind::Enum;
    out.label = rest.substr(0, second);
    return ParseChoices(rest.substr(second + 1), out.choices);
}

// Labels are tried before values, so a choice labelled "16" wins over another choice whose value
// is 16.
const OptionChoice* FindChoice(const OptionText& option, const std::string& wanted) {
    const std::string folded = FoldedLabel(wanted);
    for (const OptionChoice& choice : option.choices) {
        if (FoldedLabel(choice.label) == folded) return &choice;
    }
    int value = 0;
    if (!ParseInt(wanted, value)) return nullptr;
    return ChoiceOfValue(option, value);
}

const OptionChoice* ChoiceOfValue(const OptionText& option, int value) {
    for (const OptionChoice& choice : option.choices) {
        if (choice.value == value) return &choice;
    }
    return nullptr;
}

// "8 bit" folds to "8bit", which starts "8bitrle8compression", so it matches; of several matches
// the last one wins.
const OptionChoice* PlainChoiceOf(const OptionText& option, const OptionChoice& runLength) {
    const OptionChoice* plain = nullptr;
    for (const OptionChoice& choice : option.choices) {
        if (!IsRunLengthChoice(choice) && FoldedLabel(runLength.label).rfind(FoldedLabel(choice.label), 0) == 0)
            plain = &choice;
    }
    return plain;
}

const char* KindName(OptionText::Kind kind) { return kind == OptionText::Kind::Enum ? "Enum" : "Boolean"; }
