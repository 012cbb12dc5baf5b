/*
 * Keeps a private, terminated heap copy of a C string. The filling constructors and the assignment
 * all go through Assign, which overwrites the pointer without freeing it, so the string must be
 * empty or cleared before that call. A null pointer is the empty state, which Text shows as an
 * empty literal.
 */
#include "host/HostString.h"

#include <cstring>
#include <new>

namespace {

uint16_t Saturate16(uint32_t value) { return value > 0xFFFFu ? 0xFFFFu : static_cast<uint16_t>(value); }

}  // namespace

HostString::HostString() : text_(nullptr), length_(0), capacity_(0) {}

HostString::HostString(const char* text, int length) : HostString() {
    if (text == nullptr) return;
    // A positive length is a bound: the copy still stops at the terminator.
    uint32_t count = 0;
    if (length > 0) {
        while (count < static_cast<uint32_t>(length) && text[count] != '\0') ++count;
    } else {
        count = static_cast<uint32_t>(std::strlen(text));
    }
    Assign(text, count);
}

HostString::HostString(const HostString& other) : HostString() {
    // Measures the text again because length_ saturates and would cut the copy of a string past
    // 65535 characters.
    if (other.text_ != nullptr) Assign(other.text_, static_cast<uint32_t>(std::strlen(other.text_)));
}

HostString& HostString::operator=(const HostString& other) {
    if (this == &other) return *this;
    Clear();
    if (other.text_ != nullptr) Assign(other.text_, static_cast<uint32_t>(std::strlen(other.text_)));
    return *this;
}

HostString::~HostString() { Clear(); }

// A failed allocation leaves the string empty: nothing may throw into a host.
void HostString::Assign(const char* text, uint32_t length) {
    text_ = new (std::nothrow) char[static_cast<size_t>(length) + 1];
    if (text_ == nullptr) return;
    std::memcpy(text_, text, length);
    text_[length] = '\0';
    // Only the counters stop at 65535; the buffer holds the full text. 70000 characters report a
    // length of 65535.
    length_ = Saturate16(length);
    capacity_ = Saturate16(length + 1);
}

void HostString::Clear() {
    delete[] text_;
    text_ = nullptr;
    length_ = 0;
    capacity_ = 0;
}

const char* HostString::Text() const { return text_ ? text_ : ""; }

uint16_t HostString::Length() const { return length_; }

bool HostString::IsEmpty() const { return text_ == nullptr; }
