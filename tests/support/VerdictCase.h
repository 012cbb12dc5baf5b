#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/common/DecodeCause.h"

// A hand-built file and the verdict its decoder gives: the cause of its
// refusal, or kNone. The decoder tests check each against the decoder; the
// verdict test feeds the same files to the decoder and to `info`.
struct VerdictCase {
    std::string name;
    std::vector<uint8_t> file;
    DecodeCause cause;
};
