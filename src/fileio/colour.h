// Colours: the 6-bit intensities (0 to 63) that palettes store, widened to 8 bits, and the VGA's
// own default palette.
#pragma once

#include <vector>

namespace vorn {

struct Rgb
{
    unsigned char r = 0;
    unsigned char g = 0;
    unsigned char b = 0;
};

inline bool operator==(const Rgb& x, const Rgb& y)
{
    return x.r == y.r && x.g == y.g && x.b == y.b;
}
inline bool operator!=(const Rgb& x, const Rgb& y)
{
    return !(x == y);
}

// One 6-bit intensity as 8 bits; only its low 6 bits count. The viewer multiplies by 4 (63 gives
// 252); `fullRange` spreads 0..63 over 0..255 instead, as (v << 2) | (v >> 4).
inline unsigned char WidenSixBit(unsigned char v, bool fullRange)
{
    v &= 63;
    return static_cast<unsigned char>(fullRange ? (v << 2) | (v >> 4) : v << 2);
}

// The 256 colours of a 6-bit palette (768 bytes: red, green, blue for each colour).
std::vector<Rgb> SixBitToRgb(const unsigned char* sixBit, bool fullRange);

// The 768 bytes of the VGA's mode 13h default palette, the colours a DOS game's screen had
// before the game set its own.
void VgaDefaultPalette(unsigned char* sixBit);

} // namespace vorn
