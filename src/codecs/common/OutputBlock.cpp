/*
 * Replaces the block's memory, freeing the old block first, so a failed call leaves it empty.
 */
#include "codecs/common/OutputBlock.h"

#include <new>

bool OutputBlock::Allocate(uint64_t capacity, bool zeroed) {
    // Pointers from an earlier Data() dangle from here.
    delete[] data_;
    data_ = nullptr;
    capacity_ = 0;
    if (capacity == 0 || capacity > SIZE_MAX) return false;
    const size_t n = static_cast<size_t>(capacity);
    data_ = zeroed ? new (std::nothrow) uint8_t[n]() : new (std::nothrow) uint8_t[n];
    if (data_ == nullptr) return false;
    capacity_ = static_cast<size_t>(capacity);
    return true;
}
