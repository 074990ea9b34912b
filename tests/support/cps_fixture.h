// CPS pictures built in code for tests: the 10-byte header, an optional palette and a body
// given as it is stored.
#pragma once

#include "codec/encoder.h"
#include "support/bytes.h"

#include <cstddef>
#include <cstdint>

enum class CpsSize
{
    LessTwo, // the size field is the file's size minus 2 (as format-80 files have it)
    Whole,   // the file's size itself (as format-3 files have it)
};

inline Bytes Cps(unsigned int method, const Bytes& body, const Bytes& palette = {},
                 CpsSize size = CpsSize::LessTwo, uint32_t unpacked = 64000)
{
    const size_t total = 10 + palette.size() + body.size();
    const size_t field = size == CpsSize::LessTwo ? total - 2 : total;
    Bytes out = {static_cast<unsigned char>(field),
                 static_cast<unsigned char>(field >> 8),
                 static_cast<unsigned char>(method),
                 static_cast<unsigned char>(method >> 8),
                 static_cast<unsigned char>(unpacked),
                 static_cast<unsigned char>(unpacked >> 8),
                 static_cast<unsigned char>(unpacked >> 16),
                 static_cast<unsigned char>(unpacked >> 24),
                 static_cast<unsigned char>(palette.size()),
                 static_cast<unsigned char>(palette.size() >> 8)};
    return Concat(Concat(out, palette), body);
}

// A 320 x 200 picture in which neighbouring pixels differ, with a few runs.
inline Bytes CpsTestPicture()
{
    Bytes p(64000);
    for (size_t i = 0; i < p.size(); i++)
        p[i] = static_cast<unsigned char>((i % 320) < 40 ? 9 : (i * 7 + i / 320) & 0xFF);
    return p;
}

// A format-3 stream of literal runs (at most 127 bytes each) holding `pixels`.
inline Bytes Literal3(const Bytes& pixels)
{
    Bytes out;
    for (size_t i = 0; i < pixels.size(); i += 127) {
        const size_t n = pixels.size() - i < 127 ? pixels.size() - i : 127;
        out.push_back(static_cast<unsigned char>(n));
        out.insert(out.end(), pixels.begin() + i, pixels.begin() + i + n);
    }
    return out;
}

// A format-80 stream holding `pixels`, as the encoder writes it.
inline Bytes Format80(const Bytes& pixels)
{
    return vorn::Encode80(pixels.data(), static_cast<unsigned int>(pixels.size()),
                          vorn::EncodeStyle::Best);
}

// 768 bytes of 6-bit colour, other than those of the WSA fixtures.
inline Bytes CpsTestPalette()
{
    Bytes p(768);
    for (size_t i = 0; i < p.size(); i++)
        p[i] = static_cast<unsigned char>((i * 11) % 64);
    return p;
}
