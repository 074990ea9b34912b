// CPS pictures: the full-screen 320 x 200 pictures of the same games as the WSA files, read
// without side effects. The byte layout is described in cps.cpp.
#pragma once

#include "codec/limits.h"

#include <cstddef>
#include <string>
#include <vector>

namespace vorn {

struct CpsHeader
{
    unsigned int sizeField = 0; // the first word as stored
    unsigned int method = 0;    // 0 stored, 3 format 3, 4 format 80
    bool hasPalette = false;
    size_t paletteOffset = 0; // of the 768 bytes of 6-bit colour, when hasPalette
    size_t bodyOffset = 0;    // where the picture's bytes begin
};

// Reads and checks the header of the `size` bytes at `data`. False, with `problem` set to a
// phrase such as "its method (7) is none of 0, 3 and 4", when they are no CPS picture.
bool ParseCpsHeader(const unsigned char* data, size_t size, CpsHeader* header,
                    std::string* problem);

struct CpsPicture
{
    CpsHeader header;
    std::vector<unsigned char> pixels; // kScreenSize bytes, row 0 first
    bool damaged = false;
    std::string why; // what was wrong with the picture, when damaged
};

// Reads a whole CPS picture. False, with `problem` set, when the header is refused. A body that
// is cut short or does not decode is no refusal: the pixels decoded are kept, the rest are 0,
// and `damaged` and `why` say what happened.
bool DecodeCps(const unsigned char* data, size_t size, CpsPicture* out, std::string* problem);

enum class CpsPalette
{
    NotCps,    // the bytes are no CPS picture
    Palette,   // a CPS picture with a palette, which has been read
    NoPalette, // a CPS picture without one
};

// For a file given where a palette file is expected: whether the `size` bytes at `data` are a
// CPS picture and, when it holds a palette, that palette, into the 768 bytes of `sixBit`.
CpsPalette ReadCpsPalette(const unsigned char* data, size_t size, unsigned char* sixBit);

} // namespace vorn
