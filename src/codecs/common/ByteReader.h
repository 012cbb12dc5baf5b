/*
 * Reads integers and byte views out of memory it does not own, so the block must outlive the
 * reader and its views. Sequential reads check the bytes left, then advance one shared position;
 * the At reads take an absolute offset and leave that position alone. The position never passes
 * the size, so the subtraction in Remaining() cannot wrap.
 */
#pragma once

#include <cstddef>
#include <cstdint>

// Bounded little-endian reader over one block of bytes, shared by every
// decoder. Each read either succeeds whole or fails and moves nothing: a
// short read is a failure, never a zero.
class ByteReader {
public:
    // Null data forces the size to 0, so integer reads fail before touching the pointer.
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0), position_(0) {}

    const uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }
    size_t Position() const { return position_; }
    size_t Remaining() const { return size_ - position_; }
    // Compares with what is left instead of adding to the position, which a huge count could
    // overflow.
    bool Has(size_t count) const { return count <= Remaining(); }

    bool Seek(size_t offset) {
        // An offset equal to the size is accepted and leaves nothing to read.
        if (offset > size_) return false;
        position_ = offset;
        return true;
    }
    bool Skip(size_t count) {
        if (!Has(count)) return false;
        position_ += count;
        return true;
    }

    bool U8(uint8_t& value) {
        if (!Has(1)) return false;
        value = data_[position_++];
        return true;
    }
    bool U16(uint16_t& value) {
        if (!Has(2)) return false;
        value = Le16(data_ + position_);
        position_ += 2;
        return true;
    }
    bool U32(uint32_t& value) {
        if (!Has(4)) return false;
        value = Le32(data_ + position_);
        position_ += 4;
        return true;
    }
    bool I16(int16_t& value) {
        uint16_t raw;
        if (!U16(raw)) return false;
        // Keeps the bit pattern: bytes FE FF give 0xFFFE, which becomes -2.
        value = static_cast<int16_t>(raw);
        return true;
    }
    bool I32(int32_t& value) {
        uint32_t raw;
        if (!U32(raw)) return false;
        value = static_cast<int32_t>(raw);
        return true;
    }
    // A view of the next `count` bytes, consumed.
    bool Bytes(size_t count, const uint8_t*& view) {
        // A count of 0 succeeds even at the end.
        if (!Has(count)) return false;
        view = data_ + position_;
        position_ += count;
        return true;
    }

    // Reads at an absolute offset; the position does not move.
    bool U8At(size_t offset, uint8_t& value) const {
        if (offset >= size_) return false;
        value = data_[offset];
        return true;
    }
    bool U16At(size_t offset, uint16_t& value) const {
        // The offset test comes first, or the subtraction could wrap; with size 10, offset 9
        // leaves 1 byte and fails.
        if (offset > size_ || size_ - offset < 2) return false;
        value = Le16(data_ + offset);
        return true;
    }
    bool U32At(size_t offset, uint32_t& value) const {
        if (offset > size_ || size_ - offset < 4) return false;
        value = Le32(data_ + offset);
        return true;
    }
    bool BytesAt(size_t offset, size_t count, const uint8_t*& view) const {
        if (offset > size_ || size_ - offset < count) return false;
        view = data_ + offset;
        return true;
    }

    static uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
    static uint32_t Le32(const uint8_t* p) {
        // Widened before shifting, since a top byte of 0x80 or more shifted by 24 would overflow
        // an int.
        return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
               (static_cast<uint32_t>(p[3]) << 24);
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_;
};
