#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// What the tool knows of a file before any reader decodes it: its first
// bytes, its last bytes and its length. A file read whole is all head.
struct FileBytes {
    const uint8_t* head = nullptr;
    size_t headSize = 0;
    const uint8_t* tail = nullptr;  // the file's last tailSize bytes
    size_t tailSize = 0;
    uint64_t size = 0;
};

// Fields at any offset of a file's head or tail; false (or 0) for bytes
// the view does not hold.
class Peek {
public:
    explicit Peek(const FileBytes& bytes) : bytes_(bytes) {}
    uint64_t Size() const { return bytes_.size; }

    bool Bytes(uint64_t offset, size_t count, uint8_t* out) const {
        if (offset > bytes_.size || count > bytes_.size - offset) return false;
        if (offset + count <= bytes_.headSize) {
            std::memcpy(out, bytes_.head + offset, count);
            return true;
        }
        const uint64_t tailStart = bytes_.size - bytes_.tailSize;
        if (offset < tailStart) return false;
        std::memcpy(out, bytes_.tail + (offset - tailStart), count);
        return true;
    }
    uint32_t Le(uint64_t offset, size_t count) const {
        uint8_t b[4] = {};
        if (!Bytes(offset, count, b)) return 0;
        return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    }
    uint32_t Be32(uint64_t offset) const {
        uint8_t b[4] = {};
        if (!Bytes(offset, 4, b)) return 0;
        return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
    }
    uint8_t U8(uint64_t offset) const { return static_cast<uint8_t>(Le(offset, 1)); }
    uint16_t U16(uint64_t offset) const { return static_cast<uint16_t>(Le(offset, 2)); }
    int16_t I16(uint64_t offset) const { return static_cast<int16_t>(U16(offset)); }
    uint32_t U32(uint64_t offset) const { return Le(offset, 4); }
    int32_t I32(uint64_t offset) const { return static_cast<int32_t>(U32(offset)); }
    bool Matches(uint64_t offset, const void* text, size_t count) const {
        uint8_t b[32] = {};
        return count <= sizeof(b) && Bytes(offset, count, b) && std::memcmp(b, text, count) == 0;
    }

private:
    const FileBytes& bytes_;
};
