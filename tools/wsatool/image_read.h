// Reading indexed images: PNG files with a palette and (animated) GIF files.
#pragma once

#include "fileio/colour.h"

#include <string>
#include <vector>

namespace wsatool {

using vorn::Rgb;

struct IndexedImage
{
    unsigned int width = 0;
    unsigned int height = 0;
    std::vector<unsigned char> pixels; // width x height palette indices, row 0 first
    std::vector<Rgb> palette;          // the image's colours, as many as it declares (<= 256)
    int transparent = -1;              // the transparent index, or -1
    unsigned int delayMs = 0;          // GIF frames: the frame's delay
};

// An indexed (palette) PNG. False, with `problem` a readable phrase, for anything else.
bool ReadPng(const char* path, IndexedImage* out, std::string* problem);

// Every frame of a GIF, each composited into a whole picture of the logical screen's size.
bool ReadGif(const char* path, std::vector<IndexedImage>* frames, std::string* problem);

} // namespace wsatool
