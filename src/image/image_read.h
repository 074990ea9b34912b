// Reading indexed images: PNG files with a palette and (animated) GIF files.
#pragma once

#include "fileio/colour.h"

#include <string>
#include <vector>

namespace vorn {

struct IndexedImage
{
    unsigned int width = 0;
    unsigned int height = 0;
    std::vector<unsigned char> pixels; // width x height palette indices, row 0 first
    std::vector<Rgb> palette;          // the image's colours, as many as it declares (<= 256)
    int transparent = -1;              // the transparent index, or -1
    unsigned int delayMs = 0;          // GIF frames: the frame's delay
    // GIF frames read with `painted`: 0 where no image has painted the pixel, or disposal
    // cleared it (the GIF shows nothing there; `pixels` holds its background entry), 1
    // elsewhere; empty when every pixel is painted.
    std::vector<unsigned char> painted;
};

// True when `bytes` begin with the PNG signature.
bool IsPng(const unsigned char* bytes, size_t size);

// The problem ReadPng gives for a PNG that is not indexed.
inline constexpr char kNotIndexed[] = "it is not an indexed (palette) image";

// An indexed (palette) PNG. False, with `problem` a readable phrase, for anything else.
bool ReadPng(const char* path, IndexedImage* out, std::string* problem);

struct RgbaImage
{
    unsigned int width = 0;
    unsigned int height = 0;
    std::vector<unsigned char> pixels; // red, green, blue, alpha for each pixel, row 0 first
};

// Any PNG, by the colour of each pixel: palette, grey or truecolour, with or without alpha.
bool ReadPngColours(const char* path, RgbaImage* out, std::string* problem);

// The names of the application extensions that wsatool's GIFs carry and ReadGif understands
// (11 bytes each): the index each colour-table entry had, the frames an image stands for, and
// the pixels written with a twin of the transparent entry.
constexpr char kGifIndexExtension[] = "VORNINDX1.0";
constexpr char kGifHoldExtension[] = "VORNHOLD1.0";
constexpr char kGifTwinExtension[] = "VORNTWIN1.0";

// Every frame of a GIF, each composited into a whole picture of the logical screen's size;
// with `painted`, each frame's IndexedImage::painted too.
bool ReadGif(const char* path, std::vector<IndexedImage>* frames, std::string* problem,
             bool painted = false);

} // namespace vorn
