#pragma once

#include <cstddef>
#include <cstdint>

// The one block an encoder lays its whole image out in: sized once, zero
// filled, then handed to the caller or written to a file with one write.
class OutputBlock {
public:
    OutputBlock() = default;
    OutputBlock(const OutputBlock&) = delete;
    OutputBlock& operator=(const OutputBlock&) = delete;
    ~OutputBlock() { delete[] data_; }

    // False when the capacity cannot be allocated (or addressed). An encoder
    // that writes every byte it delivers may skip the zero fill.
    bool Allocate(uint64_t capacity, bool zeroed = true);

    uint8_t* Data() { return data_; }
    size_t Capacity() const { return capacity_; }

    void PutU8(size_t offset, uint8_t value) { data_[offset] = value; }
    void PutU16(size_t offset, uint16_t value) {
        data_[offset] = static_cast<uint8_t>(value);
        data_[offset + 1] = static_cast<uint8_t>(value >> 8);
    }
    void PutU32(size_t offset, uint32_t value) {
        for (int i = 0; i < 4; ++i) data_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }

    // Delivers the first `length` bytes to the encoder's target slot: a
    // non-null slot names a file to write (result `length`, or 5 when it does
    // not open or write); a null slot receives the block itself. Returns the
    // encoder's result; the block is released unless it went to the slot.
    int Deliver(void** target, size_t length);

private:
    uint8_t* data_ = nullptr;
    size_t capacity_ = 0;
};
