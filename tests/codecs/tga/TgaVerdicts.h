/*
 * Builds a list of small TGA byte streams, each paired with the cause the decoder must report for
 * it. A table of header fields is expanded in a loop into the simple cases, and hand-built streams
 * with misleading sizes are appended after them. Both halves start from a default Header, so a
 * case differs from a plain 1x1 image only in the fields it sets.
 */
#pragma once

// TGA files with the verdict the decoder gives: refusals in the order of
// the header's fields, and inputs that have broken careless readers.
#include <vector>

#include "TgaFixture.h"
#include "support/VerdictCase.h"

namespace tgafixture {

inline std::vector<VerdictCase> Verdicts() {
    using C = DecodeCause;
    struct Fields {
        const char* name;
        uint8_t imageType, depth, colourMapType;
        // Counts the 0x80 bytes that follow the header. In a run-length stream the first 0x80 is a
        // run of one pixel, so a 16-bit grey pixel takes 3 bytes there and 2 when raw.
        size_t pixelBytes;
        DecodeCause cause;
    };
    // The rows also fix the order of the tests: type, depth, length, then depth against type. Type
    // 2 at depth 8 is kTooShort with no pixel bytes, but kDepthForType once its one byte is
    // present.
    const Fields fields[] = {
        {"type 0", 0, 24, 0, 3, C::kImageType},
        {"type 4", 4, 24, 0, 3, C::kImageType},
        {"type 32", 32, 24, 0, 3, C::kImageType},
        {"type 255", 255, 24, 0, 3, C::kImageType},
        {"depth 0", 2, 0, 0, 3, C::kPixelDepth},
        {"depth 7", 2, 7, 0, 3, C::kPixelDepth},
        {"depth 17", 2, 17, 0, 3, C::kPixelDepth},
        {"depth 33", 10, 33, 0, 3, C::kPixelDepth},
        {"true-colour depth 8", 2, 8, 0, 1, C::kDepthForType},
        {"true-colour rle depth 8", 10, 8, 0, 2, C::kDepthForType},
        {"grey depth 15", 3, 15, 0, 2, C::kDepthForType},
        {"grey depth 24", 3, 24, 0, 3, C::kDepthForType},
        {"grey rle depth 32", 11, 32, 0, 5, C::kDepthForType},
        {"grey depth 16", 3, 16, 0, 2, C::kNone},
        {"grey rle depth 16", 11, 16, 0, 3, C::kNone},
        {"mapped without a map", 1, 8, 0, 1, C::kNoColourMap},
        {"mapped rle without a map", 9, 8, 0, 2, C::kNoColourMap},
        {"mapped depth 16", 1, 16, 1, 2, C::kDepthForType},
        {"bad type before short", 7, 24, 0, 0, C::kImageType},
        {"bad depth before short", 2, 12, 0, 0, C::kPixelDepth},
        {"short before bad combination", 2, 8, 0, 0, C::kTooShort},
        {"short true-colour", 2, 24, 0, 2, C::kTooShort},
        {"rle gets no length test", 10, 24, 0, 0, C::kNone},
    };
    std::vector<VerdictCase> cases;
    for (const Fields& f : fields) {
        Header h;
        h.imageType = f.imageType;
        h.depth = f.depth;
        h.colourMapType = f.colourMapType;
        cases.push_back({f.name, Tga(h).Repeat(0x80, f.pixelBytes), f.cause});
    }

    Header idFilled;
    idFilled.idLength = 255;
    // Copied so that only the image type differs: the same 18 + 16 bytes are too short when raw,
    // yet accepted as run-length data.
    Header idFilledRle = idFilled;
    idFilledRle.imageType = 10;
    Header bigMap;
    bigMap.imageType = 1;
    bigMap.depth = 8;
    bigMap.colourMapType = 1;
    // The header promises 65535 * 4 = 262140 bytes of map, while the file holds 4.
    bigMap.colourMapLength = 65535;
    bigMap.entryBits = 32;
    Header bigMapRle = bigMap;
    bigMapRle.imageType = 9;
    // The map is still declared present, so this is not the kNoColourMap case.
    Header emptyMapRle = bigMapRle;
    emptyMapRle.colourMapLength = 0;
    const std::vector<uint8_t> header = Tga(Header{});
    const std::vector<VerdictCase> hostile = {
        {"one byte", std::vector<uint8_t>(header.begin(), header.begin() + 1), C::kTooShort},
        {"seventeen bytes", std::vector<uint8_t>(header.begin(), header.begin() + 17), C::kTooShort},
        {"header of a 1x1 image alone", header, C::kTooShort},
        {"id of 255 in 34 bytes", Tga(idFilled).Repeat(1, 16), C::kTooShort},
        {"id of 255 in 34 bytes, rle", Tga(idFilledRle).Repeat(1, 16), C::kNone},
        {"65535 32-bit entries in 22 bytes", Tga(bigMap).Bytes({1, 2, 3, 4}), C::kTooShort},
        {"65535 32-bit entries in 22 bytes, rle", Tga(bigMapRle).Bytes({1, 2, 3, 4}), C::kNone},
        {"rle mapped with an empty map", Tga(emptyMapRle).Run(1, {0}), C::kNone},
        {"65535x65535 rle from a few bytes", Tga(GreyRle(65535, 65535)).Run(128, {1}), C::kOverSizeLimit},
        {"run into a 1x1 image", Tga(GreyRle(1, 1)).Run(2, {1}), C::kNone},
        {"raw packet cut off", Tga(GreyRle(4, 1)).Raw(4, {1, 2}), C::kNone},
    };
    cases.insert(cases.end(), hostile.begin(), hostile.end());
    return cases;
}

}  // namespace tgafixture
