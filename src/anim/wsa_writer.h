// Writing WSA files from whole pictures: every layout the loader reads.
#pragma once

#include "codec/encoder.h"

#include <string>
#include <vector>

namespace vorn
{

struct WsaWriteOptions
{
    unsigned int headerLength = 14;          // 14, 12, 10 or 8
    unsigned int xpos = 0;                   // 14- and 12-byte layouts only
    unsigned int ypos = 0;
    const unsigned char* palette = nullptr;  // 768 bytes of 6-bit colour to embed, or none
    bool loop = false;         // append the loop frame: the delta from the last picture to the first
    bool continuation = false; // pictures[0] is already on screen: frame 0 stores no data
    EncodeStyle style = EncodeStyle::Best;
};

// Encodes `pictures` (each width x height bytes) as a WSA file into `out`. Returns false, with
// `problem` set to a readable phrase, when the options or pictures cannot be written.
bool WriteWsa(const std::vector<std::vector<unsigned char>>& pictures, unsigned int width,
              unsigned int height, const WsaWriteOptions& options, std::vector<unsigned char>* out,
              std::string* problem);

} // namespace vorn
