#include "fileio/palette.h"

#include "fileio/vorn_file.h"

WWPalette::WWPalette(unsigned char* data)
{
    GetPal(data);
}

WWPalette::WWPalette(VornFile* file)
{
    // Zeroed first: what a short file does not deliver gives black components.
    unsigned char buffer[768] = {};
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
        colors[i].r = static_cast<Uint8>(data[3 * i] << 2);
        colors[i].g = static_cast<Uint8>(data[3 * i + 1] << 2);
        colors[i].b = static_cast<Uint8>(data[3 * i + 2] << 2);
        colors[i].unused = 0;
    }
}
