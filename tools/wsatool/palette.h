// The colours of an export from a palette file.
#pragma once

#include "image_read.h"

#include <string>
#include <vector>

namespace wsatool {

// Reads a palette file (a file, or ARCHIVE:MEMBER) as the viewer's -p does (raw 768 bytes, or
// compressed), or the palette of a CPS picture. False, with `problem` set, when it cannot be read
// or holds no colours; `damaged` tells that only part of its colours decoded (the rest are black).
bool LoadPaletteFile(const char* path, unsigned char* sixBit, bool* damaged, std::string* problem);

// The 768-byte 6-bit palette of `colours`, the entries it does not declare black. Warns once
// on standard error, naming `file` and the colours that lose precision.
std::vector<unsigned char> SixBitPalette(const std::vector<Rgb>& colours, const std::string& file);

} // namespace wsatool
