// Format-40 writers: the XOR delta that turns one picture into the next. Internal to the codec;
// the frame encoder in encoder.h chooses among them.
#pragma once

#include <vector>

namespace vorn {

// How a delta is laid out. The decoder accepts any layout; these knobs trade the delta's own size
// against how well format 80 compresses it afterwards.
struct Delta40Layout
{
    // A run of at most this many unchanged bytes between two changed ones is XORed with zeros
    // inside one XOR run rather than skipped (0: every unchanged byte is skipped).
    unsigned int foldGap = 0;
    // Runs of at least this many equal non-zero XOR values become an XOR fill.
    unsigned int minFill = 4;
    // Gaps of at least this many unchanged bytes take the three-byte long skip; shorter ones a
    // chain of one-byte skips.
    unsigned int minLongSkip = 128;
};

// The layout of the original tools: every unchanged byte skipped, fills from 4, long skips from
// 128.
constexpr Delta40Layout kOriginalLayout{0, 4, 128};

// Sets `change` to the `size` bytes of `prev` XOR `next`: what a delta from one to the other
// stores, zero where the pictures agree.
void XorPictures(const unsigned char* prev, const unsigned char* next, unsigned int size,
                 std::vector<unsigned char>* change);

// Appends the delta from `prev` to `next` (`size` bytes each), with its end command, to `out`.
void Encode40(const unsigned char* prev, const unsigned char* next, unsigned int size,
              const Delta40Layout& layout, std::vector<unsigned char>* out);

// The same from the pictures' XOR (see XorPictures), for callers that lay out one change
// several ways.
void Encode40Change(const unsigned char* change, unsigned int size, const Delta40Layout& layout,
                    std::vector<unsigned char>* out);

// Appends the shortest delta the format allows, with its end command, to `out`: the last resort
// for a picture whose other layouts do not fit the viewer's expansion buffer.
void Encode40Smallest(const unsigned char* prev, const unsigned char* next, unsigned int size,
                      std::vector<unsigned char>* out);

} // namespace vorn
