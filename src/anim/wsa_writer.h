// Writing WSA files from whole pictures: every layout the loader reads.
#pragma once

#include "codec/encoder.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vorn {

struct WsaWriteOptions
{
    unsigned int headerLength = 14; // 14, 12, 10 or 8
    unsigned int xpos = 0;          // 14- and 12-byte (up to 255) layouts only
    unsigned int ypos = 0;
    const unsigned char* palette = nullptr; // 768 bytes of 6-bit colour to embed (14, 10)
    // Append the loop frame, the delta from the last picture to the first (every layout stores
    // one; the viewer plays it in the 14-byte layout only).
    bool loop = false;
    bool continuation = false; // pictures[0] is already on screen: frame 0 stores no data
    EncodeStyle style = EncodeStyle::Best;
    // Calls encode(i) once for every frame i below `count`. Each frame is encoded from the two
    // pictures it lies between and shares nothing else, so a caller may run the calls in any
    // order and on several threads at once; when this is empty, one after another. The file is
    // the same either way. encode(i) is false when frame i cannot be encoded: no file is written
    // then, and the calls not yet made may be left out.
    std::function<void(size_t count, const std::function<bool(size_t)>& encode)> forEachFrame;
};

// Encodes `pictures` (each width x height bytes) as a WSA file into `out`: frame i is the delta
// from picture i - 1 (an all-zero picture before the first) to picture i, and the header's delta
// field is 37 above the largest expanded delta. Returns false, with `problem` set to a readable
// phrase and `out` empty, when the options or pictures cannot be written: no pictures or more
// than 65535, a frame size outside 1 x 1 to 320 x 200, pictures of another size, a position off
// the screen or one the layout cannot hold, a palette in the 12- or 8-byte layout, or a change
// that needs more than a 64000-byte delta. Every file it writes reads back through
// ParseWsaHeader as the layout it was written in.
bool WriteWsa(const std::vector<std::vector<unsigned char>>& pictures, unsigned int width,
              unsigned int height, const WsaWriteOptions& options, std::vector<unsigned char>* out,
              std::string* problem);

} // namespace vorn
