#include "fileio/palette.h"

#include "driver/messages.h"
#include "fileio/colour.h"
#include "fileio/cps.h"
#include "fileio/palette_file.h"
#include "fileio/vorn_file.h"

#include <memory>
#include <vector>

WWPalette::WWPalette(unsigned char* data)
{
    GetPal(data);
}

WWPalette::WWPalette(VornFile* file)
{
    // Zeroed first: what a short file does not deliver gives black components.
    unsigned char buffer[vorn::kPaletteSize] = {};
    file->Read(buffer, sizeof buffer);
    GetPal(buffer);
}

WWPalette::~WWPalette() = default;

SDL_Color* WWPalette::Colors()
{
    return colors.get();
}

void WWPalette::GetPal(unsigned char* data)
{
    // 6-bit intensities times 4, modulo 256: 63 gives 252; the two top bits are dropped.
    colors.reset(new SDL_Color[256]);
    for (int i = 0; i < 256; i++) {
        colors[i].r = vorn::WidenSixBit(data[3 * i], false);
        colors[i].g = vorn::WidenSixBit(data[3 * i + 1], false);
        colors[i].b = vorn::WidenSixBit(data[3 * i + 2], false);
        colors[i].unused = 0;
    }
}

WWPalette::WWPalette(const char* path)
{
    // The length counts in 16 bits: only the bytes the reader can use are read.
    const std::vector<unsigned char> image = ReadFileImage(path, 0xFFFF);

    unsigned char sixBit[vorn::kPaletteSize];
    // A CPS picture lends its palette. One without a palette is read as a palette file, as it
    // always was.
    if (vorn::ReadCpsPalette(image.data(), image.size(), sixBit) == vorn::CpsPalette::Palette) {
        GetPal(sixBit);
        return;
    }
    switch (
        vorn::DecodePaletteFile(image.data(), static_cast<unsigned int>(image.size()), sixBit)) {
    case vorn::PaletteFileStatus::TooShort:
        Error("Palette file %s is too short to hold a palette", path);
    case vorn::PaletteFileStatus::Damaged:
        Warning("Palette file %s is damaged", path);
        break;
    case vorn::PaletteFileStatus::Ok:
        break;
    }
    GetPal(sixBit);
}
