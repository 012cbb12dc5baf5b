#pragma once

#include <string>
#include <vector>

// A reader's save option as its text describes it:
// "Enum:Bit Depth:8 bit=8,16 bit=16" or "Boolean:Run Length Encoding".
struct OptionChoice {
    std::string label;
    int value = 0;
};

struct OptionText {
    enum class Kind { Enum, Boolean };
    Kind kind = Kind::Boolean;
    std::string label;
    std::vector<OptionChoice> choices;  // Enum only
};

// False for a text that is not one of the two kinds or whose choices do not
// each read "label=integer".
bool ParseOptionText(const std::string& text, OptionText& out);

// The choice the user means by `wanted`: its label (case and spaces aside)
// or its value. Null when none matches.
const OptionChoice* FindChoice(const OptionText& option, const std::string& wanted);

const char* KindName(OptionText::Kind kind);
