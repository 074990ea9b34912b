// The colours of an export from a palette file.
#pragma once

#include "image_read.h"

#include <string>
#include <vector>

namespace wsatool {

// Reads a palette file as the viewer's -p does (raw 768 bytes, or compressed). False, with
// `problem` set, when it cannot be read, holds no colours or its compressed body does not
// decode completely (where the viewer warns and goes on, an export would have wrong colours).
bool LoadPaletteFile(const char* path, unsigned char* sixBit, std::string* problem);

} // namespace wsatool
