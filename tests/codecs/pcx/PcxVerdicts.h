/*
 * Builds a table of named PCX inputs, each paired with the cause the decoder must report for it.
 * The first group is written by hand: a header is made for some size and then bent by small local
 * helpers, so that a row aims at one rule. The second group pairs bit depths with plane counts
 * over one ample picture, so that the layout alone settles the verdict. Where an input breaks
 * several rules, its row also pins which check comes first.
 */
#pragma once

// PCX files with the verdict the decoder gives: its refusals, each plane
// layout, and inputs that have broken careless readers.
#include <string>
#include <vector>

#include "PcxFixture.h"
#include "support/VerdictCase.h"

namespace pcxfixture {

inline std::vector<VerdictCase> Verdicts() {
    using C = DecodeCause;
    using Bytes = std::vector<uint8_t>;
    // The header is taken by value and returned, so a row can bend a fresh header in place without
    // touching another row's.
    auto lineBytes = [](Header h, int16_t bytesPerLine) {
        h.bytesPerLine = bytesPerLine;
        return h;
    };
    auto window = [](Header h, int16_t xMin, int16_t yMin, int16_t xMax, int16_t yMax) {
        h.xMin = xMin;
        h.yMin = yMin;
        h.xMax = xMax;
        h.yMax = yMax;
        return h;
    };
    const Bytes image(8, 1);
    Bytes short127 = File(MakeHeader(2, 2, 8, 1), {});
    // The header alone takes 128 bytes, so this leaves 127.
    short127.pop_back();
    Header notPcx = MakeHeader(2, 2, 8, 1);
    notPcx.manufacturer = 0x0B;
    // A window spans max - min + 1: 5 to 3 gives -1, and -32768 to 32766 gives 65535. That last
    // image needs 65535 bytes a line where its header states 32767, so the line size is the cause
    // reported, not the missing data. Four planes of 0x8000 bytes make 0x20000, which is 0 when
    // cut to 16 bits.
    std::vector<VerdictCase> cases = {
        {"SourceOf127Bytes", short127, C::kNotThisFormat},
        {"FirstByteNot0A", File(notPcx, image), C::kNotThisFormat},
        {"OneBitLineOneByteShort", File(lineBytes(MakeHeader(9, 2, 1, 1), 1), image), C::kLineBytes},
        {"NegativeBytesPerLine", File(lineBytes(MakeHeader(0, 2, 8, 1), -2), image), C::kLineBytes},
        {"TwoPlanesOfTwelveBits", File(MakeHeader(2, 2, 12, 2), image), C::kPlaneLayout},
        {"TwentyFourOneBitPlanes", File(MakeHeader(2, 2, 1, 24), image), C::kPlaneLayout},
        {"XmaxTwoBelowXmin", File(window(MakeHeader(1, 1, 8, 1), 5, 0, 3, 1), image), C::kWindow},
        {"YmaxTwoBelowYmin", File(window(MakeHeader(1, 1, 8, 1), 0, -3, 1, -5), image), C::kWindow},
        {"RawOneByteShort", File(Raw(MakeHeader(3, 2, 8, 1, 2)), Bytes(7, 1)), C::kTooShort},
        {"RawPlanesOneByteShort", File(Raw(MakeHeader(3, 1, 8, 3, 2)), Bytes(11, 1)), C::kTooShort},
        {"EightBitWidth100With2BytesPerLine", File(lineBytes(MakeHeader(100, 4, 8, 1), 2), Bytes(64, 1)),
         C::kLineBytes},
        {"ThreePlanesWidth100With2BytesPerLine", File(lineBytes(MakeHeader(100, 4, 8, 3), 2), Bytes(64, 1)),
         C::kLineBytes},
        {"BytesPerLine8000With4PlanesWidth1", File(lineBytes(MakeHeader(1, 1, 1, 4), -0x8000), Bytes(8, 1)),
         C::kLineBytes},
        {"BytesPerLineFFFFWith4PlanesWidth1", File(lineBytes(MakeHeader(1, 1, 1, 4), -1), Bytes(8, 1)), C::kLineBytes},
        {"Image65535Squared8BitFrom136Bytes",
         File(lineBytes(window(MakeHeader(1, 1, 8, 1), -32768, -32768, 32766, 32766), 32767),
              {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0}),
         C::kLineBytes},
    };
    // Planes that no conversion reads, and single planes of a depth no record
    // describes, are refused rather than handed over as bytes; the converted
    // layouts and the one-plane layouts of 1, 2, 4, 8 and 24 bits decode.
    struct Layout {
        int bits, planes;
        DecodeCause cause;
    };
    // {0, 0} expects kNoPlanes, so the plane count is judged before the bits. {24, 1} decodes
    // while 24 planes of one bit do not, so the product of the two cannot decide.
    const Layout layouts[] = {
        {2, 2, C::kPlaneLayout}, {2, 3, C::kPlaneLayout}, {2, 4, C::kPlaneLayout}, {4, 2, C::kPlaneLayout},
        {4, 3, C::kPlaneLayout}, {4, 4, C::kPlaneLayout}, {1, 5, C::kPlaneLayout}, {1, 8, C::kPlaneLayout},
        {8, 2, C::kPlaneLayout}, {8, 5, C::kPlaneLayout}, {1, 2, C::kNone},        {1, 3, C::kNone},
        {1, 4, C::kNone},        {8, 3, C::kNone},        {8, 4, C::kNone},        {2, 1, C::kNone},
        {4, 1, C::kNone},        {24, 1, C::kNone},       {1, 1, C::kNone},        {8, 1, C::kNone},
        {1, 0, C::kNoPlanes},    {8, 0, C::kNoPlanes},    {0, 0, C::kNoPlanes},    {0, 1, C::kPlaneBits},
        {3, 1, C::kPlaneBits},   {5, 1, C::kPlaneBits},   {7, 1, C::kPlaneBits},   {9, 1, C::kPlaneBits},
        {16, 1, C::kPlaneBits},  {32, 1, C::kPlaneBits},  {255, 1, C::kPlaneBits},
    };
    for (const Layout& l : layouts) {
        // The longest line here, 4 pixels of 255 bits, takes 128 bytes. Two rows need 256 of the
        // 1024 given, so a lack of data cannot mask the layout verdict.
        cases.push_back({std::to_string(l.bits) + " bits x " + std::to_string(l.planes) + " planes",
                         File(Raw(MakeHeader(4, 2, l.bits, l.planes)), Bytes(1024, 0x5A)), l.cause});
    }
    return cases;
}

}  // namespace pcxfixture
