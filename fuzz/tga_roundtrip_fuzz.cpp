// Encodes a picture made from the input at every option, and decodes what
// was written. The first two bytes choose the size, the last byte the
// source layout, output depth and run-length packing; the bytes between
// are the pixels, repeated as needed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/DirectLayout.h"
#include "codecs/tga/TgaCodec.h"
#include "plugin/DecodeStatus.h"

namespace {

struct SourceLayout {
    int32_t bitsPerPixel;
    int32_t padding;  // bytes after each row
    testlayout::Masks masks;
};

// The first three are output layouts, read in place; the rest are converted.
const SourceLayout kLayouts[] = {
    {32, 0, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}},
    {24, 0, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}},
    {16, 0, {0x7C00, 0x03E0, 0x001F, 0}},
    {24, 3, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}},
    {32, 0, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}},
    {16, 2, {0xF800, 0x07E0, 0x001F, 0}},
};
constexpr int kInPlaceLayouts = 3;
const int32_t kBitDepths[] = {16, 24, 32, 64};

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int width = data[0] % 64 + 1;
    const int height = data[1] % 64 + 1;
    const uint8_t options = data[size - 1];
    const int layoutIndex = (options >> 3) % 6;
    const SourceLayout& layout = kLayouts[layoutIndex];
    const int32_t bitDepth = kBitDepths[options & 3];
    const uint32_t compress = (options >> 2) & 1;

    const size_t pixelBytes = static_cast<size_t>(layout.bitsPerPixel / 8);
    const size_t pitch = width * pixelBytes + static_cast<size_t>(layout.padding);
    std::vector<uint8_t> pixels(pitch * static_cast<size_t>(height));
    const size_t available = size - 3;
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = available ? data[2 + i % available] : 0;

    TgaProperties record{};
    record.Base.Size = sizeof(record);
    record.Base.Format =
        testlayout::Masked(width, height, layout.bitsPerPixel, static_cast<int32_t>(pitch), layout.masks);
    record.Base.Data = pixels.data();
    record.BitDepth = bitDepth;
    record.Compress = compress;

    OutputBlock block;
    const size_t result = EncodeTga(record, block);
    if (result == 0) {
        Check(compress != 0);  // only packing can outgrow its room
        return 0;
    }
    Check(result > 5 && result <= block.Capacity());
    const uint8_t* encoded = block.Data();
    // Pixels whose last bytes spell the footer signature read back as a
    // footer, which cuts the data short: only safety is checked then.
    static const char kSignature[18] = "TRUEVISION-XFILE.";
    const bool looksFooted = result >= 26 && std::memcmp(encoded + result - 18, kSignature, 18) == 0;

    TgaProperties decoded{};
    decoded.Base.Size = sizeof(decoded);
    Check(DecodeStatus(DecodeTga(encoded, result, decoded.Base)) == kDecodeOk);
    const QmImageDescEx& d = decoded.Base.Format;
    Check(d.Width == width && d.Height == height);
    Check(d.BitsPerPixel == (bitDepth == 64 ? 32 : bitDepth));

    // Where source and output both have 8-bit channels, blue, green and red
    // come back unchanged, or as their mean for grey.
    const bool inPlace = layoutIndex < kInPlaceLayouts;
    const bool eightBitChannels = layout.bitsPerPixel != 16 && bitDepth != 16;
    if (looksFooted) {
        delete[] decoded.Base.Data;
        return 0;
    }
    if (inPlace && bitDepth == layout.bitsPerPixel) {
        // Bit 15 of 5-5-5 pixels is written as 0.
        if (layout.bitsPerPixel == 16)
            for (size_t i = 1; i < pixels.size(); i += 2) pixels[i] &= 0x7F;
        Check(std::memcmp(decoded.Base.Data, pixels.data(), pixels.size()) == 0);
    } else if (eightBitChannels) {
        const size_t outBytes = static_cast<size_t>(d.BitsPerPixel / 8);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint8_t* bgr = &pixels[y * pitch + x * pixelBytes];
                const uint8_t* out = &decoded.Base.Data[y * static_cast<size_t>(d.BytesPerLine) + x * outBytes];
                if (bitDepth == 64) {
                    const uint8_t grey = static_cast<uint8_t>((bgr[0] + bgr[1] + bgr[2]) / 3);
                    Check(out[0] == grey && out[1] == grey && out[2] == grey && out[3] == 255);
                } else {
                    Check(std::memcmp(out, bgr, 3) == 0);
                }
            }
        }
    }
    delete[] decoded.Base.Data;
    return 0;
}
