// The colours of an export from a palette file.
#pragma once

#include "inspect/animation.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vorn {

// Reads a palette file (a file, or ARCHIVE:MEMBER) as the viewer's -p does (raw 768 bytes, or
// compressed), or the palette of a CPS picture. False, with `problem` set, when it cannot be
// read, holds no colours or its compressed body does not decode completely (where the viewer
// warns and goes on, an export would have wrong colours).
bool LoadPaletteFile(const char* path, unsigned char* sixBit, std::string* problem);

// The first bytes of a palette file `size` bytes long (at least its first 65535, or all of it),
// as LoadPaletteFile takes them.
bool DecodePaletteImage(std::vector<unsigned char> image, uint64_t size, unsigned char* sixBit,
                        std::string* problem);

// The bytes of a palette file already read, as LoadPaletteFile takes them: false, with
// `problem` set, also when only part of its colours decoded.
bool DecodeWholePalette(const std::vector<unsigned char>& image, unsigned char* sixBit,
                        std::string* problem);

// The bytes of a palette file already read, as the viewer reads them: `damaged` tells that only
// part of its colours decoded (the rest are black). A CPS picture without a palette, which the
// viewer takes as a damaged palette of black, is refused here with that reason.
bool DecodePalette(const std::vector<unsigned char>& image, unsigned char* sixBit, bool* damaged,
                   std::string* problem);

enum class ColourSource
{
    Own,         // the animation's embedded palette
    PaletteFile, // the palette file's
    VgaDefault,  // neither was there
};

// The 768 bytes of 6-bit colours that the web page shows an animation in: its own (`own`, null
// when it has none); else `paletteFile` (768 bytes of 6-bit colours, or null for none); else the
// VGA default palette. (wsatool's exports choose among more sources: ChoosePalette.)
ColourSource ShownColours(const unsigned char* own, const unsigned char* paletteFile,
                          unsigned char* sixBit);

// An animation's own palette, or null when it has none.
const unsigned char* OwnPalette(const Animation& animation);

// What is said of a palette file whose colours decoded only in part.
extern const char kDamagedPaletteWarning[];

} // namespace vorn
