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

// A label with case and spaces aside: "8 bit", "8bit" and "8 BIT" fold alike.
std::string FoldedLabel(const std::string& text);

// A choice that names run-length coding, as BMP's "8 bit RLE8 compression".
bool IsRunLengthChoice(const OptionChoice& choice);

// The choice the user means by `wanted`: its label (case and spaces aside)
// or its value. Null when none matches.
const OptionChoice* FindChoice(const OptionText& option, const std::string& wanted);
// The choice of that value, or null.
const OptionChoice* ChoiceOfValue(const OptionText& option, int value);
// The plain choice a run-length one extends ("8 bit" for "8 bit RLE8
// compression"), or null.
const OptionChoice* PlainChoiceOf(const OptionText& option, const OptionChoice& runLength);

const char* KindName(OptionText::Kind kind);
