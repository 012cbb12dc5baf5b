#include "tool/files/OutputKind.h"

namespace {

bool IsGrey(const OptionChoice& choice) {
    const std::string label = FoldedLabel(choice.label);
    return label.find("grey") != std::string::npos || label.find("gray") != std::string::npos;
}

// A plain depth: neither grey nor run-length, whatever its value.
const OptionChoice* PlainDepth(const OptionText& option, int bits) {
    for (const OptionChoice& choice : option.choices) {
        if (choice.value == bits && !IsGrey(choice) && !IsRunLengthChoice(choice)) return &choice;
    }
    return nullptr;
}

}  // namespace

int DefaultDepth(const OptionText& depthOption, const SourceKind& source) {
    // Grey is stored as one channel, whatever its bits: 8 bits hold it.
    if (source.grey && source.opaque) {
        for (const OptionChoice& choice : depthOption.choices) {
            if (IsGrey(choice)) return choice.value;
        }
    }
    // A colour map of transparent entries takes 32 bits: 8-bit saves hold no alpha.
    if ((source.colourMapped || source.grey) && source.opaque) {
        if (const OptionChoice* eight = PlainDepth(depthOption, 8)) return eight->value;
    }
    if (!source.grey) {
        const int bits = source.storedBits == 15 ? 16 : source.storedBits;
        // Only 32-bit saves hold alpha, and the 16-bit ones are 5-5-5: other
        // layouts (5-6-5, 4-4-4, 1-5-5-5 with alpha) take 24 or 32 bits.
        const bool fiveBits = source.redBits == 5 && source.greenBits == 5 && source.blueBits == 5;
        const bool holds = bits == 32 || (source.opaque && (bits != 16 || fiveBits));
        if (const OptionChoice* kept = PlainDepth(depthOption, bits); kept != nullptr && holds) return kept->value;
    }
    if (const OptionChoice* fallback = PlainDepth(depthOption, source.opaque ? 24 : 32)) return fallback->value;
    return 0;
}

PngKind ChoosePngKind(const SourceKind& source, bool greyPixels, size_t colours) {
    if (source.grey && greyPixels) return source.opaque ? PngKind::Grey : PngKind::GreyAlpha;
    if (source.colourMapped && colours <= 256) return PngKind::Palette;
    return source.opaque ? PngKind::Rgb : PngKind::Rgba;
}

const char* PngKindName(PngKind kind) {
    switch (kind) {
        case PngKind::Grey: return "grey";
        case PngKind::GreyAlpha: return "grey and alpha";
        case PngKind::Palette: return "palette";
        case PngKind::Rgb: return "RGB";
        case PngKind::Rgba: return "RGBA";
    }
    return "";
}
