#include <cstring>
#include <memory>

#include "codecs/bmp/BmpCodec.h"
#include "codecs/bmp/BmpFormat.h"
#include "codecs/common/BulkCopy.h"
#include "codecs/common/CheckedSize.h"
#include "codecs/common/EncoderSupport.h"
#include "codecs/common/OutputBlock.h"

namespace {

constexpr uint32_t kColourTableEntries = 256;

struct Plan {
    int32_t depth = 0;  // output bits per pixel
    uint32_t compression = kCompressionNone;
    uint32_t entries = 0;  // colour-table entries
    uint64_t pitch = 0;    // bytes per output row, a multiple of 4
    uint64_t pixelOffset = 0;
    uint64_t dataBytes = 0;  // uncompressed rows
    uint64_t limit = 0;      // room for run-length data
    uint64_t capacity = 0;   // of the output block
};

// Only the codes the option text offers are written; any other is refused
// before anything is laid out.
bool PlanFor(int32_t code, const QmImageDescEx& source, Plan& plan) {
    switch (code) {
        case 8:
            plan.depth = 8;
            plan.compression = kCompressionNone;
            break;
        case 9:
            plan.depth = 8;
            plan.compression = kCompressionRle8;
            break;
        case 16:
        case 24:
        case 32:
            plan.depth = code;
            plan.compression = kCompressionNone;
            break;
        default: return false;
    }
    plan.entries = plan.depth == 8 ? kColourTableEntries : 0;
    plan.pixelOffset = kFileHeaderBytes + kInfoHeaderBytes + 4 * plan.entries;
    if (!checked::RowBytes(static_cast<uint64_t>(source.Width), static_cast<uint64_t>(plan.depth), 4, plan.pitch) ||
        !checked::Multiply(plan.pitch, static_cast<uint64_t>(source.Height), plan.dataBytes) ||
        plan.pitch > kMaxEncodedBytes || plan.dataBytes > kMaxEncodedBytes)
        return false;
    if (plan.compression == kCompressionRle8) {
        plan.limit = RunLengthRoom(plan.dataBytes);
        plan.capacity = plan.pixelOffset + plan.limit;
    } else {
        plan.capacity = plan.pixelOffset + plan.dataBytes;
    }
    return plan.capacity <= kMaxEncodedBytes;
}

QmImageDescEx TargetDescriptor(const QmImageDescEx& source, const Plan& plan, uint8_t* colourTable) {
    QmImageDescEx d = DirectColourLayout(source, plan.depth, static_cast<int32_t>(plan.pitch));
    if (plan.depth == 8) {
        // A colour-indexed target names itself with all four masks 0xFF.
        d.RedMask = d.GreenMask = d.BlueMask = d.AlphaMask = 0xFF;
        d.BytesPerColorEntry = 4;
        d.ColorMapEntries = static_cast<int16_t>(kColourTableEntries);
        d.ColorMap = colourTable;
    }
    return d;
}

// Every byte of the headers, the zero ones included: the block may come
// unfilled.
void WriteHeaders(OutputBlock& block, const QmImageDescEx& target, const Plan& plan, uint64_t fileBytes,
                  uint64_t pixelBytes) {
    std::memset(block.Data(), 0, kFileHeaderBytes + kInfoHeaderBytes);
    block.PutU8(0, 'B');
    block.PutU8(1, 'M');
    block.PutU32(2, static_cast<uint32_t>(fileBytes));
    block.PutU32(10, static_cast<uint32_t>(plan.pixelOffset));
    block.PutU32(14, kInfoHeaderBytes);
    block.PutU32(18, static_cast<uint32_t>(target.Width));
    block.PutU32(22, static_cast<uint32_t>(target.Height));  // positive: bottom row first
    block.PutU16(26, 1);
    block.PutU16(28, static_cast<uint16_t>(plan.depth));
    block.PutU32(30, plan.compression);
    block.PutU32(34, static_cast<uint32_t>(pixelBytes));
    block.PutU32(46, plan.entries);
}

// Palette entries hold red, green, blue; the file wants blue, green, red, 0.
void WriteColourTable(OutputBlock& block, const uint8_t* palette) {
    uint8_t* out = block.Data() + kFileHeaderBytes + kInfoHeaderBytes;
    for (uint32_t i = 0; i < kColourTableEntries; ++i) {
        const uint8_t* entry = palette + 4 * i;
        out[4 * i] = entry[2];
        out[4 * i + 1] = entry[1];
        out[4 * i + 2] = entry[0];
        out[4 * i + 3] = 0;
    }
}

// Bottom row first. Pad bytes are written as zeros, whatever the source
// holds there.
void WriteRows(OutputBlock& block, const uint8_t* pixels, const QmImageDescEx& target, const Plan& plan) {
    const size_t pitch = static_cast<size_t>(plan.pitch);
    const size_t rowBytes = static_cast<size_t>(target.Width) * static_cast<size_t>(plan.depth / 8);
    uint8_t* out = block.Data() + plan.pixelOffset;
    for (int32_t k = 0; k < target.Height; ++k, out += pitch) {
        bulkcopy::Copy(out, pixels + static_cast<size_t>(target.Height - 1 - k) * pitch, rowBytes);
        for (size_t pad = rowBytes; pad < pitch; ++pad) out[pad] = 0;
    }
}

}  // namespace

size_t EncodeBmp(BmpProperties& properties, OutputBlock& block) {
    QmImageDescEx& source = properties.Base.Format;
    const uint8_t* data = properties.Base.Data;
    if (source.Width <= 0 || source.Height <= 0 || source.BitsPerPixel <= 0 || source.BitsPerPixel >= 256 ||
        data == nullptr)
        return 0;

    Plan plan;
    if (!PlanFor(properties.BitDepth, source, plan)) return 0;

    // Zeroed for 8-bit output, so that a conversion which writes no palette
    // leaves none behind; other depths never read it.
    uint8_t colourTable[kColourTableEntries * 4];
    if (plan.depth == 8) std::memset(colourTable, 0, sizeof(colourTable));
    QmImageDescEx output = TargetDescriptor(source, plan, colourTable);

    std::unique_ptr<uint8_t[]> converted;
    const uint8_t* pixels = PixelsInLayout(properties.Base, output, converted);
    if (pixels == nullptr) return 0;
    // Rows read in place bring their own palette.
    const uint8_t* palette = converted ? colourTable : source.ColorMap;

    // Uncompressed output fills the block to its last byte; run-length data
    // leaves room after it, which stays zero.
    if (!block.Allocate(plan.capacity, plan.compression == kCompressionRle8)) return 0;
    uint64_t pixelBytes = plan.dataBytes;
    if (plan.compression == kCompressionRle8) {
        const int written = CompressBmpRle8(pixels, output.Width, output.Height, output.BytesPerLine,
                                            block.Data() + plan.pixelOffset, static_cast<int>(plan.limit));
        if (written == 0) return 0;
        pixelBytes = static_cast<uint64_t>(written);
    } else {
        WriteRows(block, pixels, output, plan);
    }
    const uint64_t fileBytes = plan.pixelOffset + pixelBytes;
    WriteHeaders(block, output, plan, fileBytes, pixelBytes);
    if (plan.depth == 8) WriteColourTable(block, palette);
    converted.reset();

    return static_cast<size_t>(fileBytes);
}
