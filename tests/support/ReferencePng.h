/*
 * Turns a PNG into an Rgba in three ways and measures how far two such pictures lie apart. LoadPng
 * and LoadPngSamples take a path and leave the work to libpng, while DecodeStoredPng takes the
 * file's bytes and uses zlib alone. Each reader fills the caller's Rgba with four bytes per pixel,
 * top row first, and reports success as a bool. Two filled pictures then go to MaxDifference. No
 * state is kept between calls, and after a false result the output may already be partly written.
 */
#pragma once

// The tests' PNG readers: libpng's reference renderings as RGBA, and an
// independent reading of the stored samples. Only in
// builds that have libpng (IMAGEREADER_HAVE_PNG); the golden checksum
// manifests cover the others.
#include <cstdint>
#include <string>
#include <vector>

#include "PixelChecksum.h"

#if defined(IMAGEREADER_HAVE_PNG)
#include <png.h>

#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pixels {

// Uses libpng's simplified API: the begin call reads the header into image, the finish call
// decodes into the caller's buffer.
inline bool LoadPng(const std::string& path, Rgba& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    // The size macro multiplies by the channels of image.format, so the format has to be set
    // first. A 5 × 3 picture takes 5 * 4 * 3 = 60 bytes.
    out.bytes.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 asks for rows packed without gaps. No background colour is needed because
    // the RGBA format keeps alpha.
    if (!png_image_finish_read(&image, nullptr, out.bytes.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

// Samples as stored, expanded to RGBA, with no gamma applied: for files
// whose gAMA would make LoadPng render them rather than give them back.
inline bool LoadPngSamples(const std::string& path, Rgba& out) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    // With no handlers passed, libpng's own error handler runs, which jumps to the setjmp point
    // below.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    // A libpng error inside the block comes back here with a nonzero value and skips it. That
    // leaves ok false, since it is assigned after the last libpng call, and the cleanup below
    // still runs.
    if (png != nullptr && info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        // EXPAND turns palette entries, low-depth grey and tRNS into 8-bit channels. STRIP_16
        // keeps the high byte, so 0x12FF gives 0x12, where DecodeStoredPng rounds it to 0x13.
        png_read_png(png, info, PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_STRIP_16 | PNG_TRANSFORM_GRAY_TO_RGB, nullptr);
        const png_uint_32 width = png_get_image_width(png, info);
        const png_uint_32 height = png_get_image_height(png, info);
        const int channels = png_get_channels(png, info);
        png_bytepp rows = png_get_rows(png, info);
        out.width = static_cast<int>(width);
        out.height = static_cast<int>(height);
        // Prefilled with 255 so that a three-channel picture comes out opaque: the loop below then
        // leaves every fourth byte alone.
        out.bytes.assign(static_cast<size_t>(width) * height * 4, 255);
        for (png_uint_32 y = 0; y < height; ++y) {
            for (png_uint_32 x = 0; x < width; ++x) {
                for (int c = 0; c < channels && c < 4; ++c) {
                    out.bytes[(static_cast<size_t>(y) * width + x) * 4 + c] = rows[y][x * channels + c];
                }
            }
        }
        ok = channels == 3 || channels == 4;
    }
    // The row pointers belong to info, so the pixels must have been copied out by now.
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return ok;
}

// A reading of a PNG's stored samples that shares no code with libpng's
// transforms, to check the tool's: chunks, inflate, unfiltering and Adam7
// passes done here, each sample to 8 bits (16-bit rounded to nearest,
// grey below 8 bits scaled), palette entries and tRNS to RGBA, no gamma.
// False on any file it does not expect, rather than a guess.
inline bool DecodeStoredPng(const std::vector<uint8_t>& file, Rgba& out) {
    // Reads four bytes without a bounds check; callers must know that at + 4 lies within the file.
    auto be32 = [&file](size_t at) {
        return uint32_t{file[at]} << 24 | uint32_t{file[at + 1]} << 16 | uint32_t{file[at + 2]} << 8 | file[at + 3];
    };
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return false;
    uint32_t width = 0, height = 0;
    int depth = 0, type = -1, interlace = 0;
    std::vector<uint8_t> idat, palette, trns;
    bool ended = false;
    // A chunk has 12 bytes besides its data: length, name and CRC. The loop condition ensures
    // those are there before be32 reads the length.
    for (size_t at = 8; !ended && at + 12 <= file.size();) {
        const uint32_t length = be32(at);
        // Subtracting from the size avoids an overflowing sum. With 57 bytes and a chunk at 33, a
        // length of up to 12 passes.
        if (length > file.size() - at - 12) return false;
        const std::string name(reinterpret_cast<const char*>(&file[at + 4]), 4);
        const uint8_t* data = &file[at + 8];
        if (name == "IHDR" && length == 13) {
            width = be32(at + 8);
            height = be32(at + 12);
            depth = data[8];
            type = data[9];
            interlace = data[12];
        } else if (name == "PLTE") {
            palette.assign(data, data + length);
        } else if (name == "tRNS") {
            trns.assign(data, data + length);
        } else if (name == "IDAT") {
            // The IDAT chunks hold one zlib stream cut at arbitrary points, so they are joined
            // before inflating.
            idat.insert(idat.end(), data, data + length);
        } else if (name == "IEND") {
            ended = true;
        }
        at += 12 + size_t{length};
    }
    const int channels = type == 0 || type == 3 ? 1 : type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 0;
    // Without an IHDR the type stays -1 and channels is 0, so that case ends here too.
    if (!ended || width == 0 || height == 0 || channels == 0 || interlace > 1) return false;
    const size_t bitsPerPixel = static_cast<size_t>(channels * depth);
    // Filters look back one whole pixel, or one byte when pixels are smaller: 8 for 16-bit RGBA, 1
    // for 1-bit grey.
    const size_t filterStep = bitsPerPixel < 8 ? 1 : bitsPerPixel / 8;

    struct Pass {
        uint32_t x0, y0, dx, dy;
    };
    // Start and step of each pass, in stream order. A plain image is one pass that visits every
    // pixel.
    const std::vector<Pass> passes = interlace == 0
                                         ? std::vector<Pass>{{0, 0, 1, 1}}
                                         : std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    size_t expected = 0;
    for (const Pass& p : passes) {
        // Rounds up the number of columns the pass reaches. For width 5, x0 1 and dx 2 that is (4
        // + 1) / 2 = 2, columns 1 and 3. The comparison keeps the unsigned subtraction from
        // wrapping.
        const size_t w = width > p.x0 ? (width - p.x0 + p.dx - 1) / p.dx : 0;
        const size_t h = height > p.y0 ? (height - p.y0 + p.dy - 1) / p.dy : 0;
        // Each row is a filter byte plus its samples packed to whole bytes. A pass with no pixels
        // has no filter bytes either.
        if (w != 0 && h != 0) expected += h * (1 + (w * bitsPerPixel + 7) / 8);
    }
    std::vector<uint8_t> raw(expected);
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return false;
    zs.next_in = idat.data();
    zs.avail_in = static_cast<uInt>(idat.size());
    zs.next_out = raw.data();
    zs.avail_out = static_cast<uInt>(raw.size());
    const int inflated = inflate(&zs, Z_FINISH);
    inflateEnd(&zs);
    // Requiring avail_out to be 0 means every row was supplied. Z_BUF_ERROR is accepted for a
    // buffer that filled before inflate reached the stream's end.
    if ((inflated != Z_STREAM_END && inflated != Z_BUF_ERROR) || zs.avail_out != 0) return false;

    // One sample at full depth; 16-bit ones are big-endian pairs.
    auto sample = [depth](const uint8_t* row, size_t index) -> uint32_t {
        if (depth == 16) return uint32_t{row[2 * index]} << 8 | row[2 * index + 1];
        if (depth == 8) return row[index];
        // Small samples are packed from the high bit down. At depth 2, index 5 is bit 10: byte 1,
        // shifted right by 8 - 2 - 2 = 4, masked with 3.
        const size_t bit = index * static_cast<size_t>(depth);
        return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
    };
    auto to8 = [depth](uint32_t v) -> uint8_t {
        // Adding half the divisor rounds to nearest. The largest product, 65535 * 255, still fits
        // in 32 bits.
        if (depth == 16) return static_cast<uint8_t>((v * 255 + 32767) / 65535);
        return static_cast<uint8_t>(v * 255 / ((1u << depth) - 1));
    };
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.bytes.assign(size_t{width} * height * 4, 255);
    size_t at = 0;
    for (const Pass& p : passes) {
        const size_t w = width > p.x0 ? (width - p.x0 + p.dx - 1) / p.dx : 0;
        const size_t h = height > p.y0 ? (height - p.y0 + p.dy - 1) / p.dy : 0;
        if (w == 0 || h == 0) continue;
        const size_t rowBytes = (w * bitsPerPixel + 7) / 8;
        // The row above a pass's first row counts as zeros, so previous starts anew for each pass.
        std::vector<uint8_t> previous(rowBytes, 0), row(rowBytes);
        for (size_t y = 0; y < h; ++y) {
            const uint8_t filter = raw[at++];
            for (size_t i = 0; i < rowBytes; ++i) {
                // The neighbours are reconstructed bytes, not filtered ones, which is why row is
                // filled from left to right.
                const int left = i >= filterStep ? row[i - filterStep] : 0;
                const int up = previous[i];
                const int upLeft = i >= filterStep ? previous[i - filterStep] : 0;
                int predicted = 0;
                switch (filter) {
                    case 0: break;
                    case 1: predicted = left; break;
                    case 2: predicted = up; break;
                    case 3: predicted = (left + up) / 2; break;
                    case 4: {
                        // Paeth picks the neighbour closest to left + up - upLeft, ties going to
                        // left, then up. For 10, 20 and 12 the base is 18, the distances are 8, 2
                        // and 6, and up wins.
                        const int base = left + up - upLeft;
                        const int dl = std::abs(base - left), du = std::abs(base - up), dul = std::abs(base - upLeft);
                        predicted = dl <= du && dl <= dul ? left : du <= dul ? up : upLeft;
                        break;
                    }
                    default: return false;
                }
                // The sum wraps modulo 256 as the filters require: 250 + 10 gives 4.
                row[i] = static_cast<uint8_t>(raw[at + i] + predicted);
            }
            at += rowBytes;
            for (size_t x = 0; x < w; ++x) {
                // Maps a pass position to the full picture: x = 1 in the pass {2, 0, 4, 4} lands
                // in column 6.
                uint8_t* pixel = &out.bytes[((p.y0 + y * p.dy) * width + p.x0 + x * p.dx) * 4];
                uint32_t v[4] = {};
                for (int c = 0; c < channels; ++c)
                    v[c] = sample(row.data(), x * static_cast<size_t>(channels) + static_cast<size_t>(c));
                if (type == 3) {
                    if (3 * size_t{v[0]} + 3 > palette.size()) return false;
                    std::memcpy(pixel, &palette[3 * v[0]], 3);
                    // tRNS may be shorter than the palette; the entries past its end are opaque.
                    pixel[3] = v[0] < trns.size() ? trns[v[0]] : 255;
                    continue;
                }
                const bool colour = type == 2 || type == 6;
                for (int c = 0; c < 3; ++c) pixel[c] = to8(v[colour ? c : 0]);
                if (type == 4 || type == 6) pixel[3] = to8(v[channels - 1]);
                // tRNS names one grey or RGB value, as 16-bit fields.
                auto key = [&trns](size_t i) { return uint32_t{trns[2 * i]} << 8 | trns[2 * i + 1]; };
                // Compared at the stored depth, before to8. The 16-bit greys 0x1234 and 0x1235
                // both become 0x12, but a key of 0x1234 clears just the first.
                if (type == 0 && trns.size() == 2 && v[0] == key(0)) pixel[3] = 0;
                if (type == 2 && trns.size() == 6 && v[0] == key(0) && v[1] == key(1) && v[2] == key(2)) pixel[3] = 0;
            }
            // The finished row becomes the next one's upper neighbour; the old buffer is
            // overwritten in full.
            previous.swap(row);
        }
    }
    return true;
}

// Largest per-channel difference over all pixels; -1 when the sizes differ.
// With ignoreAlpha the alpha bytes take no part.
inline int MaxDifference(const Rgba& a, const Rgba& b, bool ignoreAlpha) {
    // A caller that checks just an upper bound would take -1 for a match, so it has to rule out
    // negatives as well.
    if (a.width != b.width || a.height != b.height || a.bytes.size() != b.bytes.size()) return -1;
    int worst = 0;
    for (size_t i = 0; i < a.bytes.size(); ++i) {
        if (ignoreAlpha && i % 4 == 3) continue;
        int d = a.bytes[i] > b.bytes[i] ? a.bytes[i] - b.bytes[i] : b.bytes[i] - a.bytes[i];
        if (d > worst) worst = d;
    }
    return worst;
}

}  // namespace pixels
#endif
