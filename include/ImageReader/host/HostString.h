#pragma once

#include <stdint.h>

#include "host/QmMathApi.h"

// The host's 8-byte string on a 32-bit host: a pointer and two 16-bit words.
// It owns a copy of its text. Length holds the text's length (saturated at
// 65535); Capacity the bytes allocated, terminator included (saturated too).
#pragma pack(push, 4)
class QM_API HostString {
public:
    HostString();
    // length 0 means "measure the zero-terminated text".
    HostString(const char* text, int length);
    HostString(const HostString& other);
    HostString& operator=(const HostString& other);
    ~HostString();

    // Out of line, like every member: a host built by Microsoft's compiler
    // without optimisation imports even inline members from QmMath.dll.
    const char* Text() const;
    uint16_t Length() const;
    bool IsEmpty() const;

private:
    void Assign(const char* text, uint32_t length);
    void Clear();

    char* text_;
    uint16_t length_;
    uint16_t capacity_;
};
#pragma pack(pop)

static_assert(sizeof(HostString) == sizeof(void*) + 4, "HostString is a pointer and two words");
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(sizeof(HostString) == 12, "64-bit HostString: no tail padding under pack(4)");
#endif
