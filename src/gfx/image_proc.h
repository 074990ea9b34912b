// Integer enlargement of an 8-bit surface by pixel replication, by 1, 2 or 3.
#pragma once

#include <SDL.h>

class ImageProc
{
public:
    ImageProc();
    void SetScale(unsigned char scale);
    // A new surface for the caller to free, or null when SDL cannot make it or it would not fit
    // SDL's 16-bit sizes (scale 2 and 3 enlarge 8-bit surfaces only). Any scale other than 1, 2
    // or 3 shuts SDL down and ends the process through Error, saying which scales work.
    SDL_Surface* Scale(SDL_Surface* source);

private:
    unsigned char scale;
};
