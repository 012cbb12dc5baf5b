// Encodes a picture made from the input at every save code and decodes what
// was written. The first two bytes choose the size, the last byte the source
// layout and the code; the bytes between are the pixels, repeated as needed.
// Sources already in the output layout must come back exactly, but for the
// bit that 5-5-5 leaves unused, which is written as 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codecs/bmp/BmpCodec.h"
#include "plugin/DecodeStatus.h"
#include "support/DirectLayout.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

struct SourceLayout {
    int32_t bitsPerPixel;
    testlayout::Masks masks;
    int32_t inPlaceCode;  // the save code that reads it in place, or 0
};

const SourceLayout kLayouts[] = {
    {8, {0xFF, 0xFF, 0xFF, 0xFF}, 8},  // colour-indexed, with a colour map
    {16, {0x7C00, 0x03E0, 0x001F, 0}, 16},
    {24, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}, 24},
    {32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, 32},
    {32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}, 0},
    {16, {0xF800, 0x07E0, 0x001F, 0}, 0},
};
const int32_t kCodes[] = {8, 9, 16, 24, 32};

uint32_t U32At(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int width = data[0] % 64 + 1;
    const int height = data[1] % 64 + 1;
    const uint8_t options = data[size - 1];
    const SourceLayout& layout = kLayouts[(options >> 3) % 6];
    const int32_t code = kCodes[(options & 7) % 5];

    const size_t pixelBytes = static_cast<size_t>(layout.bitsPerPixel / 8);
    const size_t pitch = (width * pixelBytes + 3) / 4 * 4;
    std::vector<uint8_t> pixels(pitch * static_cast<size_t>(height));
    const size_t available = size - 3;
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = available ? data[2 + i % available] : 0;
    std::vector<uint8_t> colourMap(1024);
    for (size_t i = 0; i < colourMap.size(); ++i) colourMap[i] = static_cast<uint8_t>(i * 37 + 11);

    BmpProperties record{};
    record.Base.Size = sizeof(record);
    record.Base.Format =
        testlayout::Masked(width, height, layout.bitsPerPixel, static_cast<int32_t>(pitch), layout.masks);
    QmImageDescEx& f = record.Base.Format;
    if (layout.bitsPerPixel == 8) {
        f.BytesPerColorEntry = 4;
        f.ColorMapEntries = 256;
        f.ColorMap = colourMap.data();
    }
    record.Base.Data = pixels.data();
    record.BitDepth = code;

    OutputBlock block;
    const size_t result = EncodeBmp(record, block);
    if (result == 0) {
        Check(code == 9);  // only run-length data can outgrow its room
        return 0;
    }
    Check(result > 5 && result <= block.Capacity());
    const uint8_t* encoded = block.Data();
    Check(U32At(encoded + 2) == static_cast<uint32_t>(result));

    BmpProperties decoded{};
    decoded.Base.Size = sizeof(decoded);
    Check(DecodeStatus(DecodeBmp(encoded, result, decoded.Base)) == kDecodeOk);
    const QmImageDescEx& g = decoded.Base.Format;
    uint8_t* out = decoded.Base.Data;
    Check(g.Width == width && g.Height == height);

    const bool inPlace = layout.inPlaceCode == code || (layout.inPlaceCode == 8 && code == 9);
    if (inPlace) {
        for (int y = 0; y < height; ++y) {
            const uint8_t* in = pixels.data() + static_cast<size_t>(y) * pitch;
            const uint8_t* back = out + static_cast<size_t>(y) * static_cast<size_t>(g.BytesPerLine);
            if (layout.bitsPerPixel == 8) {
                // Indices come back as the colours their entries hold.
                for (int x = 0; x < width; ++x) {
                    const uint8_t* entry = colourMap.data() + 4 * in[x];
                    const uint8_t expected[4] = {entry[2], entry[1], entry[0], 255};
                    Check(std::memcmp(back + 4 * x, expected, 4) == 0);
                }
            } else if (layout.bitsPerPixel == 16) {
                // Bit 15 is written as 0.
                for (int x = 0; x < width; ++x)
                    Check(back[2 * x] == in[2 * x] && back[2 * x + 1] == (in[2 * x + 1] & 0x7F));
            } else {
                Check(std::memcmp(back, in, width * pixelBytes) == 0);
            }
        }
    }
    delete[] out;
    return 0;
}
