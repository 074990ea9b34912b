/*
 * Turns the bytes of a palette file into 768 bytes of six-bit colours, trying them as a CPS
 * picture first and as a plain or compressed palette file second. ShownColours then settles which
 * colours apply: the animation's own, else the palette file's, else the VGA default, with null
 * standing for one that is absent.
 */
#include "palette.h"

#include "contents.h"
#include "fileio/colour.h"
#include "fileio/cps.h"
#include "fileio/palette_file.h"

#include <cstring>

namespace wsatool {

const char kDamagedPaletteWarning[] =
    "the palette is damaged; colours that did not decode are black";

bool LoadPaletteFile(const char* path, unsigned char* sixBit, bool* damaged, std::string* problem)
{
    std::vector<unsigned char> image;
    return ReadInput(path, vorn::kMaxFileSize, &image, problem) &&
           DecodePalette(image, sixBit, damaged, problem);
}

bool DecodePalette(const std::vector<unsigned char>& image, unsigned char* sixBit, bool* damaged,
                   std::string* problem)
{
    switch (vorn::ReadCpsPalette(image.data(), image.size(), sixBit)) {
    case vorn::CpsPalette::Palette:
        *damaged = false;
        return true;
    case vorn::CpsPalette::NoPalette:
        *problem = "is a CPS picture without a palette";
        return false;
    case vorn::CpsPalette::NotCps:
        // Only bytes that are no CPS picture go on to the second reader; a picture without a
        // palette has already failed.
        break;
    }
    // The reader counts only the low 16 bits of the length, as the viewer does.
    switch (
        vorn::DecodePaletteFile(image.data(), static_cast<unsigned int>(image.size()), sixBit)) {
    case vorn::PaletteFileStatus::TooShort:
        *problem = "too short to hold a palette";
        return false;
    case vorn::PaletteFileStatus::Damaged:
        *damaged = true;
        // Partly decoded colours still count as a success, so the caller has to look at the flag
        // to warn.
        return true;
    case vorn::PaletteFileStatus::Ok:
        *damaged = false;
        return true;
    }
    return false;
}

ColourSource ShownColours(const unsigned char* own, const unsigned char* paletteFile,
                          unsigned char* sixBit)
{
    if (own) {
        std::memcpy(sixBit, own, 768);
        return ColourSource::Own;
    }
    if (paletteFile) {
        std::memcpy(sixBit, paletteFile, 768);
        return ColourSource::PaletteFile;
    }
    vorn::VgaDefaultPalette(sixBit);
    return ColourSource::VgaDefault;
}

// The pointer leads into the animation's own data, so it is good only while that buffer lives and
// is not resized. Null means that the header tells of no palette.
const unsigned char* OwnPalette(const Animation& animation)
{
    const vorn::WsaHeader& h = animation.header;
    return h.hasPalette ? animation.data.data() + h.paletteOffset : nullptr;
}

} // namespace wsatool
