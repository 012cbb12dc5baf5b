#pragma once

#include <cstddef>

#include "tool/host/OptionText.h"

// What a conversion starts from, as far as the kind of output goes.
struct SourceKind {
    int storedBits = 0;  // bits per pixel the file stores
    bool grey = false;   // the file stores grey
    bool colourMapped = false;
    bool opaque = true;  // the layout has no alpha, or every alpha is 255
    int redBits = 8;     // bits of each colour channel, at most 8
    int greenBits = 8;
    int blueBits = 8;
};

// The value of `depthOption`'s choice that a save takes when the user names
// none, or 0 for the reader's default:
// - grey sources, when opaque, take a grey choice, else 8 bits;
// - opaque colour-mapped sources keep 8 bits where offered;
// - other sources keep the depth the file stores, when offered and it holds
//   every bit (16 bits hold opaque 5-5-5 only; 15 counts as 16);
// - otherwise 24 bits for opaque images, 32 with alpha.
int DefaultDepth(const OptionText& depthOption, const SourceKind& source);

enum class PngKind { Grey, GreyAlpha, Palette, Rgb, Rgba };

// The PNG colour type: grey for grey sources whose pixels are grey, a
// palette for colour-mapped sources of up to 256 `colours`, else RGB when
// opaque and RGBA when not.
PngKind ChoosePngKind(const SourceKind& source, bool greyPixels, size_t colours);
const char* PngKindName(PngKind kind);
