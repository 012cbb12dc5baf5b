#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What the tool knows of a file before any reader decodes it: its first
// bytes, its last bytes and its length. A file read whole is all head.
struct FileBytes {
    const uint8_t* head = nullptr;
    size_t headSize = 0;
    const uint8_t* tail = nullptr;  // the file's last tailSize bytes
    size_t tailSize = 0;
    uint64_t size = 0;
};

// What a file stores, as its own header tells it: for `info`, for the
// messages of a refused load and for the depth a conversion keeps.
struct StoredImage {
    std::string format;  // "BMP", "TGA", "PCX", "PNG"
    int64_t width = 0;
    int64_t height = 0;
    std::string
        header;  // BMP "core", "40", "V4", "V5"...; TGA its type; PCX "version 5, 3 planes"; PNG its colour type
    int headerBytes = 0;      // BMP only: the header's size field
    int bitsPerPixel = 0;     // as stored: a 4-bit BMP is 4, an RGB PNG 24
    std::string compression;  // "none", "RLE8", "RLE4", "bit fields", "JPEG", "run-length", "deflate"...
    int64_t paletteEntries = 0;
    std::string origin;  // the corner of the first stored pixel: "bottom-left", "top-left"...
    bool alpha = false;  // an alpha channel is stored (a 32-bit BMP's fourth byte counts)
    bool grey = false;
    bool colourMapped = false;
    // An uncompressed 32-bit BMP: its fourth byte is alpha to the plug-in,
    // though most writers leave it 0.
    bool fourthByteAlpha = false;
    // What a reader that refuses the file with "not read" (status 3) or
    // "shorter than its header requires" (status 4) refuses it for, when
    // the header shows a cause; empty otherwise.
    std::string unsupportedCause;
    std::string truncatedCause;
    // The variant in a few words ("V5 header, 32 bits per pixel, bit fields").
    std::string Variant() const;
};

// The format whose signature the bytes open with ("BMP", "PCX", "PNG"), or
// "TGA" for a file with a TGA 2 footer; empty for none of these.
std::string SignatureFormat(const FileBytes& bytes);
// False only when a signature rules `format` out: TGA has none of its own,
// so any file that carries no other format's signature could be one.
bool CouldBe(const std::string& format, const FileBytes& bytes);
// The header read as `format`'s ("BMP", "TGA", "PCX", "PNG").
StoredImage ReadStoredImage(const std::string& format, const FileBytes& bytes);

// Why a reader of the stored format refused the file with `status`: the
// cause the header shows, else the status sentence with the variant.
std::string RefusalText(const StoredImage& stored, int status);
