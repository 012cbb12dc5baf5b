#pragma once

#include "codecs/common/DecodeCause.h"
#include "plugin/Records.h"

// The status the host hears for a decoder's answer: 4 when the data ends
// before its header's image, 3 for every other refusal.
constexpr int DecodeStatus(DecodeCause cause) {
    switch (cause) {
        case DecodeCause::kNone: return kDecodeOk;
        case DecodeCause::kTooShort:
        case DecodeCause::kRunLengthTooShort: return kDecodeTruncated;
        default: return kDecodeUnsupported;
    }
}

constexpr int DecodeStatus(const DecodeResult& result) { return DecodeStatus(result.cause); }
