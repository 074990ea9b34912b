#include "palette.h"

#include "fileio/colour.h"
#include "fileio/palette_file.h"
#include "fileio/whole_file.h"

#include <cstring>

namespace wsatool {

const char kDamagedPaletteWarning[] =
    "the palette is damaged; colours that did not decode are black";

bool LoadPaletteFile(const char* path, unsigned char* sixBit, bool* damaged, std::string* problem)
{
    std::vector<unsigned char> image;
    return vorn::ReadWholeFile(path, vorn::kMaxFileSize, &image, problem) &&
           DecodePalette(image, sixBit, damaged, problem);
}

bool DecodePalette(const std::vector<unsigned char>& image, unsigned char* sixBit, bool* damaged,
                   std::string* problem)
{
    // The reader counts only the low 16 bits of the length, as the viewer does.
    switch (
        vorn::DecodePaletteFile(image.data(), static_cast<unsigned int>(image.size()), sixBit)) {
    case vorn::PaletteFileStatus::TooShort:
        *problem = "too short to hold a palette";
        return false;
    case vorn::PaletteFileStatus::Damaged:
        *damaged = true;
        return true;
    case vorn::PaletteFileStatus::Ok:
        *damaged = false;
        return true;
    }
    return false;
}

ColourSource ChooseColours(const Animation& animation, const unsigned char* paletteFile,
                           bool override, unsigned char* sixBit)
{
    const vorn::WsaHeader& h = animation.header;
    if (h.hasPalette && !override) {
        std::memcpy(sixBit, animation.data.data() + h.paletteOffset, 768);
        return ColourSource::Own;
    }
    if (paletteFile) {
        std::memcpy(sixBit, paletteFile, 768);
        return ColourSource::PaletteFile;
    }
    vorn::VgaDefaultPalette(sixBit);
    return ColourSource::VgaDefault;
}

} // namespace wsatool
