// Byte strings for building test inputs in code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using Bytes = std::vector<unsigned char>;

inline Bytes Repeat(unsigned char value, size_t count)
{
    // Parentheses matter: braces would make a two-byte string of `count` and `value`.
    return Bytes(count, value);
}

inline Bytes Concat(Bytes a, const Bytes& b)
{
    // `a` is a copy, so the caller's string stays unchanged.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Little-endian numbers, appended.
inline void PutWord(Bytes* out, uint32_t value)
{
    // Higher bits are dropped: 0x12345 is stored as 45 23.
    for (int i = 0; i < 2; i++)
        out->push_back(static_cast<unsigned char>(value >> (8 * i)));
}

inline void PutDWord(Bytes* out, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        out->push_back(static_cast<unsigned char>(value >> (8 * i)));
}
