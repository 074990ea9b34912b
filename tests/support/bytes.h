// Byte strings for building test inputs in code.
#pragma once

#include <cstddef>
#include <vector>

using Bytes = std::vector<unsigned char>;

inline Bytes Repeat(unsigned char value, size_t count)
{
    return Bytes(count, value);
}

inline Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
