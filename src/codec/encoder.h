// Encoders for formats 40 and 80, the inverse of the decoders in compression.h, and the frame
// encoder that combines them the way WSA frames store a picture: a format-40 delta from the
// previous picture, compressed with format 80.
#pragma once

#include <cstddef>
#include <vector>

namespace vorn {

// The largest format-40 delta a frame may expand to: the viewer expands every frame into a
// buffer of one 320 x 200 screen.
constexpr unsigned int kMaxFrameDelta = 64000;

enum class EncodeStyle
{
    Best,     // smallest output the encoder can find
    Original, // the greedy style of the original tools, kept as a baseline for comparison
};

struct EncodedFrame
{
    std::vector<unsigned char> data; // the format-80 stream, ending with its end command
    unsigned int deltaSize = 0;      // bytes of the format-40 delta it expands to
};

// Compresses `size` bytes (at most 65536) into a format-80 stream with its end command: the
// original greedy parse, or the shortest stream the Best style finds.
std::vector<unsigned char> Encode80(const unsigned char* in, unsigned int size, EncodeStyle style);

// Encodes the change from `prev` to `next` (both `size` bytes). Returns false, leaving `out`
// empty, when no format-40 delta for it fits kMaxFrameDelta bytes.
bool EncodeFrame(const unsigned char* prev, const unsigned char* next, unsigned int size,
                 EncodeStyle style, EncodedFrame* out);

} // namespace vorn
