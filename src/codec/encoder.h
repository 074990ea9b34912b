// Encoders for formats 40 and 80, the inverse of the decoders in compression.h, and the frame
// encoder that combines them the way WSA frames store a picture: a format-40 delta from the
// previous picture, compressed with format 80.
#pragma once

#include "codec/limits.h"

#include <cstddef>
#include <vector>

namespace vorn {

enum class EncodeStyle
{
    // Per frame, the most promising of several format-40 layouts (short gaps of unchanged bytes
    // folded into XOR runs, fills only for longer runs, or long gaps as chains of one-byte
    // skips), compressed by a shortest-path format-80 parse; never larger than Original.
    Best,
    // The original tools: every unchanged byte skipped (long skips from 128), XOR fills from 4
    // equal values; then at each position the longest earlier match, fills from 65 bytes.
    // Kept as the baseline for comparison.
    Original,
};

struct EncodedFrame
{
    std::vector<unsigned char> data; // the format-80 stream, ending with its end command
    unsigned int deltaSize = 0;      // bytes of the format-40 delta it expands to
};

// Compresses `size` bytes into a format-80 stream with its end command: the original greedy
// parse, or the shortest stream the Best style finds. Its absolute copies address 64 KiB, so
// for more than 65536 bytes the result is empty (no stream).
std::vector<unsigned char> Encode80(const unsigned char* in, unsigned int size, EncodeStyle style);

// Encodes the change from `prev` to `next` (both `size` bytes). The stream decodes with the
// bounded decoders given kMaxFrameDelta bytes for the delta and `size` for the picture.
// Returns false, leaving `out` empty, when the delta does not fit kMaxFrameDelta bytes: in the
// Best style when not even the shortest delta the format allows fits, in the Original style
// when its own layout does not.
bool EncodeFrame(const unsigned char* prev, const unsigned char* next, unsigned int size,
                 EncodeStyle style, EncodedFrame* out);

} // namespace vorn
