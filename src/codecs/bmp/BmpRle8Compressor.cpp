#include <cstddef>
#include <cstring>

#include "codecs/bmp/BmpCodec.h"
#include "codecs/bmp/BmpFormat.h"
#include "codecs/common/EncoderSupport.h"
#include "codecs/common/RunScan.h"

namespace {

constexpr int kMaxRun = 255;

// Appends codes while each one, literal and pad bytes included, ends below
// the limit; the first that would not makes the whole compression fail.
class CodeWriter {
public:
    CodeWriter(uint8_t* destination, int limit) : out_(destination), limit_(limit) {}

    int Size() const { return size_; }

    bool Pair(int first, int second) {
        if (!Fits(2)) return false;
        out_[size_++] = static_cast<uint8_t>(first);
        out_[size_++] = static_cast<uint8_t>(second);
        return true;
    }

    bool Absolute(const uint8_t* pixels, int count) {
        const int pad = count & 1;
        if (!Fits(2 + count + pad)) return false;
        out_[size_++] = kEscape;
        out_[size_++] = static_cast<uint8_t>(count);
        std::memcpy(out_ + size_, pixels, static_cast<size_t>(count));
        size_ += count;
        if (pad) out_[size_++] = 0;
        return true;
    }

private:
    bool Fits(int bytes) const { return bytes <= limit_ - size_; }

    uint8_t* out_;
    int limit_;
    int size_ = 0;
};

// One row, left to right: runs of equal pixels, and stretches of unlike
// ones as absolute groups (or runs of 1 when shorter than 3, since 00 01 and
// 00 02 are other codes). Nothing crosses the row end.
bool CompressRow(const uint8_t* row, int width, CodeWriter& out) {
    int x = 0;
    while (x < width) {
        const uint8_t v = row[x];
        const int end = width - x < kMaxRun ? width : x + kMaxRun;
        if (x == width - 1) {
            if (!out.Pair(1, v)) return false;
            x += 1;
        } else if (row[x + 1] == v) {
            const int k =
                static_cast<int>(runscan::RunEnd<1>(row, static_cast<size_t>(x + 2), static_cast<size_t>(end))) - x;
            if (!out.Pair(k, v)) return false;
            x += k;
        } else {
            const int stop =
                static_cast<int>(runscan::LiteralEnd<1>(row, static_cast<size_t>(x + 2), static_cast<size_t>(end)));
            // Stopped by a pair of equal pixels: the first of them starts the next run.
            const int m = stop < end ? stop - 1 - x : stop - x;
            if (m == 1) {
                if (!out.Pair(1, v)) return false;
            } else if (m == 2) {
                if (!out.Pair(1, v) || !out.Pair(1, row[x + 1])) return false;
            } else if (!out.Absolute(row + x, m)) {
                return false;
            }
            x += m;
        }
    }
    return out.Pair(kEscape, kEndOfLine);
}

}  // namespace

int CompressBmpRle8(const uint8_t* topRow, int width, int height, int pitch, uint8_t* destination, int limit) {
    if (topRow == nullptr || destination == nullptr || width <= 0 || height <= 0 || pitch < width) return 0;
    CodeWriter out(destination, limit);
    // Bottom row first, as the file stores them.
    for (int r = height - 1; r >= 0; --r) {
        if (!CompressRow(topRow + static_cast<size_t>(r) * static_cast<size_t>(pitch), width, out)) return 0;
    }
    if (!out.Pair(kEscape, kEndOfBitmap)) return 0;
    return out.Size();
}
