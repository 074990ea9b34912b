// make --palette-from: pictures drawn in RGB turned into the indices of a palette taken from
// another file.
#pragma once

#include "image/image_read.h"

#include <cstddef>
#include <string>
#include <vector>

namespace wsatool {

// The 768-byte 6-bit palette of `colours`, the entries it does not declare black. Warns once
// on standard error, naming `file` and the colours that lose precision.
std::vector<unsigned char> SixBitPalette(const std::vector<vorn::Rgb>& colours,
                                         const std::string& file);

// Reads the 6-bit palette held by `path` (a file, or ARCHIVE:MEMBER): an indexed PNG (its
// colours cut to 6 bits, with a warning for those that lose precision), a WSA file with an
// embedded palette, or a palette file as -p reads it (raw 768 bytes or compressed, or a CPS
// picture with a palette). False, with `problem` set, when the file cannot be read or holds no
// palette.
bool LoadPaletteFrom(const char* path, unsigned char sixBit[768], std::string* problem);

struct ColourMatch
{
    int transparentIndex = 0; // what a fully transparent pixel becomes
    bool nearest = false;     // a colour not in the palette takes the closest entry
};

// Turns each pixel of `image` into the first palette entry of the same colour, compared at the
// palette's 6-bit precision (each 8-bit component's top 6 bits). Alpha 0 gives the transparent
// index; other alpha is ignored. A colour no entry has is refused, with `problem` naming the
// pixel, the colour and `paletteName`, unless `match.nearest`: then it takes the entry closest in
// 6-bit red, green and blue (the first of equally close ones), and `moved` counts such pixels.
bool MatchColours(const vorn::RgbaImage& image, const unsigned char* sixBit,
                  const std::string& paletteName, const ColourMatch& match,
                  std::vector<unsigned char>* indices, size_t* moved, std::string* problem);

// The colours of an indexed picture for matching against another palette: opaque, but where a
// GIF leaves a pixel unpainted (IndexedImage::painted), which is transparent.
vorn::RgbaImage ColoursOf(const vorn::IndexedImage& image);

} // namespace wsatool
