#pragma once

#include <cstddef>
#include <cstdint>

// The one block an encoder lays its whole image out in: sized once, zero
// filled, then handed over whole; where it goes is the caller's business.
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

    // Hands the block over to the caller, who frees it with delete[].
    uint8_t* Release() {
        uint8_t* data = data_;
        data_ = nullptr;
        capacity_ = 0;
        return data;
    }

private:
    uint8_t* data_ = nullptr;
    size_t capacity_ = 0;
};
