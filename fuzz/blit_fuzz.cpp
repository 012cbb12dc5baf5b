// QmDoBlit on descriptors built from the input: a 45-byte header chooses
// both layouts (and at most one field to spoil), the rest fills the source
// pixels and colour map. Every buffer is exactly as long as its descriptor
// says, so the sanitizers see any stray access; the checks below trap when
// a documented outcome does not hold.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/QmDoBlit.h"

namespace {

// Hands out the header one byte at a time and then spreads what is left over the buffers. Reads
// past the end give zeros, so even an empty input builds a complete case.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return offset_ < size_ ? data_[offset_++] : 0; }
    uint32_t Word() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(Byte()) << (8 * i);
        return value;
    }
    // The bytes after the header, repeated as needed; zeros when there are none.
    void Fill(std::vector<uint8_t>& bytes) {
        const size_t rest = size_ > offset_ ? size_ - offset_ : 0;
        // fillFrom_ carries on from one call to the next: with 10 bytes left and 24 pixel bytes
        // filled, the colour map starts at byte 4 of the rest. The header must be read completely
        // before the first call, since offset_ marks where the rest begins.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = rest ? data_[offset_ + (fillFrom_ + i) % rest] : 0;
        fillFrom_ += bytes.size();
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
    size_t fillFrom_ = 0;
};

// One layout as the header chose it, before it becomes a descriptor. The entries count matters
// only when entryBytes is not 0, and randomMasks only when maskMode is 3.
struct Side {
    int bits = 0;
    int maskMode = 0;
    int padding = 0;
    int entries = 0;
    int entryBytes = 0;  // 0: no colour map
    uint32_t randomMasks[4] = {};
};

// Takes five bytes whatever they hold, so the fields that follow keep their places in the input.
Side ReadSide(Input& in) {
    static const int kBits[] = {1, 2, 4, 8, 15, 16, 24, 32};
    Side side;
    side.bits = kBits[in.Byte() % 8];
    side.maskMode = in.Byte() % 4;
    side.padding = in.Byte() % 8;
    const uint8_t entries = in.Byte();
    const uint8_t flags = in.Byte();
    if (flags & 1) {
        side.entryBytes = (flags & 2) ? 4 : 3;
        // A map can be present yet hold no entries; otherwise the byte gives 1 to 256.
        side.entries = (flags & 4) ? 0 : entries + 1;
    }
    return side;
}

// Modes 0 and 1 give the two usual channel orders for the depth, mode 2 leaves all four masks
// zero, and mode 3 takes the input's words as they are, overlapping or with gaps.
void SetMasks(QmImageDescEx& d, const Side& side) {
    uint32_t masks[4] = {0, 0, 0, 0};
    const bool rgbOrder = side.maskMode == 1;
    switch (side.maskMode) {
        case 0:
        case 1:
            if (side.bits <= 16) {
                masks[0] = rgbOrder ? 0xF800 : 0x7C00;
                masks[1] = rgbOrder ? 0x07E0 : 0x03E0;
                masks[2] = 0x001F;
                masks[3] = (!rgbOrder && side.bits == 16) ? 0x8000 : 0;
            } else {
                masks[0] = rgbOrder ? 0xFF : 0xFF0000;
                masks[1] = 0xFF00;
                masks[2] = rgbOrder ? 0xFF0000 : 0xFF;
                masks[3] = side.bits == 32 ? 0xFF000000 : 0;
            }
            break;
        case 3: std::memcpy(masks, side.randomMasks, sizeof(masks)); break;
        default: break;
    }
    d.RedMask = masks[0];
    d.GreenMask = masks[1];
    d.BlueMask = masks[2];
    d.AlphaMask = masks[3];
}

// Half of the 16 values, 0 to 7, spoil nothing. The order carries meaning: the checks compare with
// >=, so source and size faults must stay below kDestinationBitCount and destination faults from
// it on.
enum Spoil {
    kNone,
    kSourceNullImage = 8,
    kSourceBitCount,
    kSourceShortRows,
    kSourceTooManyEntries,
    kSizeMismatch,
    kDestinationBitCount,
    kDestinationShortRows,
    kDestinationNullImage,
};

// The descriptor points into the two vectors beside it, so resizing either one later means setting
// its pointer again.
struct Buffers {
    QmImageDescEx desc{};
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> colorMap;
};

void Build(Buffers& b, const Side& side, int width, int height, bool shortRows) {
    QmImageDescEx& d = b.desc;
    d.Size = kQmImageDescSize;
    d.Width = width;
    d.Height = height;
    d.BitsPerPixel = side.bits;
    // Packed pixels round up to whole bytes per row, so 10 pixels at 1 bit take 2 bytes; above 8
    // bits each pixel takes whole bytes, so 15 bits take 2.
    const int rowBytes = side.bits <= 8 ? (width * side.bits + 7) / 8 : width * ((side.bits + 7) / 8);
    d.BytesPerLine = shortRows ? rowBytes - 1 : rowBytes + side.padding;
    SetMasks(d, side);
    if (side.entryBytes != 0) {
        d.BytesPerColorEntry = static_cast<uint16_t>(side.entryBytes);
        d.ColorMapEntries = static_cast<int16_t>(side.entries);
        b.colorMap.resize(static_cast<size_t>(side.entries) * static_cast<size_t>(side.entryBytes));
        d.ColorMap = b.colorMap.data();
    }
    // One 8-bit pixel with short rows has a pitch of 0; counting it as 1 keeps the buffer from
    // being empty, so Image is not null by accident.
    b.pixels.resize(static_cast<size_t>(d.BytesPerLine > 0 ? d.BytesPerLine : 1) * static_cast<size_t>(height));
    d.Image = b.pixels.data();
}

bool AllBytes(const std::vector<uint8_t>& bytes, uint8_t value) {
    for (uint8_t b : bytes) {
        if (b != value) return false;
    }
    return true;
}

}  // namespace

// Reads the header, builds both sides, spoils at most one field, blits once, and then holds the
// result to one of three outcomes: destination untouched, destination all zero, or a converted
// picture.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const int width = 1 + in.Byte() % 64;
    const int height = 1 + in.Byte() % 64;
    Side from = ReadSide(in);
    Side to = ReadSide(in);
    const int spoil = in.Byte() % 16;
    // Both sets of masks are read even when unused, which keeps the header at 2 + 5 + 5 + 1 + 32 =
    // 45 bytes.
    for (uint32_t& mask : from.randomMasks) mask = in.Word();
    for (uint32_t& mask : to.randomMasks) mask = in.Word();
    // A colour-indexed destination is always the 8-bit target or a packed one.
    if (to.entryBytes != 0 && to.entries == 0) to.entries = 256;
    if (to.bits > 8) to.entryBytes = 0;

    Buffers source, destination;
    Build(source, from, width, height, spoil == kSourceShortRows);
    Build(destination, to, width, height, spoil == kDestinationShortRows);
    in.Fill(source.pixels);
    in.Fill(source.colorMap);
    switch (spoil) {
        case kSourceNullImage: source.desc.Image = nullptr; break;
        case kSourceBitCount: source.desc.BitsPerPixel = 3; break;
        case kSourceTooManyEntries:
            // Claims more entries than any index reaches; the map must not be read.
            source.desc.BitsPerPixel = 8;
            source.desc.BytesPerColorEntry = 3;
            source.desc.ColorMapEntries = 300;
            if (source.colorMap.empty()) source.colorMap.resize(3);
            source.desc.ColorMap = source.colorMap.data();
            break;
        // A width of 1 grows instead of shrinking, so the source differs in size without becoming
        // empty.
        case kSizeMismatch: source.desc.Width = width == 1 ? 2 : width - 1; break;
        case kDestinationBitCount: destination.desc.BitsPerPixel = 7; break;
        case kDestinationNullImage: destination.desc.Image = nullptr; break;
        default: break;
    }

    // The fill is neither zero nor left to chance, so the checks can tell an untouched buffer from
    // a cleared one.
    std::fill(destination.pixels.begin(), destination.pixels.end(), 0xA5);
    std::fill(destination.colorMap.begin(), destination.colorMap.end(), 0xA5);
    const std::vector<uint8_t> sourceBefore = source.pixels, mapBefore = source.colorMap;
    QmDoBlit(source.desc, destination.desc);

    if (source.pixels != sourceBefore || source.colorMap != mapBefore) __builtin_trap();
    // A faulty destination must not be written at all, neither its pixels nor its colour map.
    if (spoil >= kDestinationBitCount) {
        if (!AllBytes(destination.pixels, 0xA5) || !AllBytes(destination.colorMap, 0xA5)) __builtin_trap();
        return 0;
    }
    // With a sound destination but a faulty source or a size mismatch, the whole destination must
    // be cleared, row padding included.
    if (spoil >= kSourceNullImage) {
        if (!AllBytes(destination.pixels, 0) || !AllBytes(destination.colorMap, 0)) __builtin_trap();
        return 0;
    }
    const QmImageDescEx& d = destination.desc;
    const size_t rowBytes = to.bits <= 8 ? (static_cast<size_t>(width) * static_cast<size_t>(to.bits) + 7) / 8
                                         : static_cast<size_t>(width) * static_cast<size_t>((to.bits + 7) / 8);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = destination.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(d.BytesPerLine);
        // Padding after the last pixel byte must read zero, so none of the 0xA5 fill may survive
        // there.
        for (size_t i = rowBytes; i < static_cast<size_t>(d.BytesPerLine); ++i) {
            if (row[i] != 0) __builtin_trap();
        }
        if (to.entryBytes == 0) continue;
        // The smaller of the map's length and what the depth can express: 200 entries allow 200
        // indices at 8 bits but 16 at 4 bits.
        const int capacity = to.entries < (1 << to.bits) ? to.entries : (1 << to.bits);
        for (int x = 0; x < width; ++x) {
            const size_t bit = static_cast<size_t>(x) * static_cast<size_t>(to.bits);
            // The leftmost pixel sits in the highest bits. At 2 bits, pixel 5 starts at bit 10,
            // which is byte 1 shifted right by 8 - 2 - 2 = 4 and masked with 3. Depths here are 1,
            // 2, 4 or 8, so no index straddles two bytes.
            const int index = (row[bit / 8] >> (8 - to.bits - static_cast<int>(bit % 8))) & ((1 << to.bits) - 1);
            if (index >= capacity) __builtin_trap();
        }
    }
    return 0;
}
