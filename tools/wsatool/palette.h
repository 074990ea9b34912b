// The colours of an export: an animation's own 6-bit palette, a palette file, or the VGA
// default, turned into 8-bit colours.
#pragma once

#include "image_read.h"

#include <string>
#include <vector>

namespace wsatool {

// The 768 bytes (6-bit red, green, blue for 256 colours) of the VGA's mode 13h default palette,
// the colours a DOS game's screen had before the game set its own.
void VgaDefaultPalette(unsigned char* sixBit);

// The 256 colours of a 6-bit palette. The viewer's conversion multiplies by 4 (63 gives 252);
// `fullRange` spreads 0..63 over 0..255 instead, as (v << 2) | (v >> 4). Either way only the
// low 6 bits of each byte count.
std::vector<Rgb> SixBitToRgb(const unsigned char* sixBit, bool fullRange);

// Reads a palette file as the viewer's -p does (raw 768 bytes, or compressed). False, with
// `problem` set, when it cannot be read or holds no colours; `damaged` tells that only part of
// its colours decoded (the rest are black).
bool LoadPaletteFile(const char* path, unsigned char* sixBit, bool* damaged, std::string* problem);

} // namespace wsatool
