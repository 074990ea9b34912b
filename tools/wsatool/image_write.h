// Writing indexed images: PNG files with a palette, and animated GIF files.
#pragma once

#include "image_read.h"

#include <memory>
#include <string>
#include <vector>

namespace wsatool {

// Both write the encoded file into a byte buffer (see output.h for putting it in place).

// An 8-bit indexed PNG of `width` x `height` pixels (rows of exactly `width` bytes) with the
// 256 colours of `palette`; index `transparent` is fully transparent when it is 0 to 255.
bool WritePng(std::vector<unsigned char>* out, unsigned int width, unsigned int height,
              const unsigned char* pixels, const std::vector<Rgb>& palette, int transparent,
              std::string* problem);

// An animated GIF with one global palette, built frame by frame. Each frame after the first
// stores only the rectangle that differs from what a viewer shows at that moment. With
// `transparentZero`, index 0 is transparent: a pixel that turns 0 can then only be cleared by
// having the frame before it restored to the background (index 0) when it has been shown, so
// each frame is held back until the next one tells how it must be disposed of.
class GifWriter
{
public:
    GifWriter();
    ~GifWriter();
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    // `loopForever` adds the loop extension; without it a viewer plays the frames once.
    bool Begin(std::vector<unsigned char>* out, unsigned int width, unsigned int height,
               const std::vector<Rgb>& palette, bool loopForever, bool transparentZero,
               std::string* problem);
    // A whole picture of width x height bytes, shown for `delayMs` (in steps of 10 ms).
    bool AddFrame(const unsigned char* pixels, unsigned int delayMs, std::string* problem);
    bool Finish(std::string* problem);

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace wsatool
