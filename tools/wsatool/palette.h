// The colours of an export from a palette file.
#pragma once

#include "image_read.h"

#include <string>
#include <vector>

namespace wsatool {

// Reads a palette file as the viewer's -p does (raw 768 bytes, or compressed). False, with
// `problem` set, when it cannot be read or holds no colours; `damaged` tells that only part of
// its colours decoded (the rest are black).
bool LoadPaletteFile(const char* path, unsigned char* sixBit, bool* damaged, std::string* problem);

// The same for the bytes of a palette file already read.
bool DecodePalette(const std::vector<unsigned char>& image, unsigned char* sixBit, bool* damaged,
                   std::string* problem);

// What is said of a palette file whose colours decoded only in part.
extern const char kDamagedPaletteWarning[];

} // namespace wsatool
