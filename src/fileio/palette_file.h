// Palette files, read without ending the process so that the tools can share the reader.
#pragma once

#include "codec/limits.h"

#include <vector>

namespace vorn {

enum class PaletteFileStatus
{
    Ok,
    Damaged,  // the colours that decoded are there, the rest are 0
    TooShort, // a compressed palette file under 10 bytes: no colours at all
};

// Reads the palette in the image of a palette file of `fileSize` bytes into the 768 bytes of
// `sixBit` (6-bit red, green, blue triples). Only the low 16 bits of the size count: a file of
// 768 bytes after that cut is a raw palette, any other a compressed one. `image` holds at least
// that many bytes (the cut size); nothing beyond them is read. `sixBit` is always written in
// full, with 0 wherever no colour was decoded.
PaletteFileStatus DecodePaletteFile(const unsigned char* image, unsigned int fileSize,
                                    unsigned char* sixBit);

// A compressed palette file holding the 768 bytes of `sixBit`: the 10-byte header, then the
// palette as a format-80 stream.
std::vector<unsigned char> EncodePaletteFile(const unsigned char* sixBit);

} // namespace vorn
