// The 256-colour table in SDL 1.2's SDL_Color layout, built from a 6-bit palette: 768 bytes,
// red, green, blue for each colour index, intensities 0 to 63, each multiplied by 4.
#pragma once

#include <SDL.h>

#include <memory>

class VornFile;

class WWPalette
{
public:
    explicit WWPalette(unsigned char* data); // the 768 bytes at data
    explicit WWPalette(VornFile* file);      // the next 768 bytes of an open file
    explicit WWPalette(const char* path);    // a palette file (palette_file.h) or a CPS picture
    ~WWPalette();
    WWPalette(const WWPalette&) = delete;
    WWPalette& operator=(const WWPalette&) = delete;

    SDL_Color* Colors();
    void GetPal(unsigned char* data);

private:
    std::unique_ptr<SDL_Color[]> colors;
};
