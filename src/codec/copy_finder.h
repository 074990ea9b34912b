// The exact copy search of the shortest-path format-80 writer: for every position of an input,
// the longest copy that an absolute command and a relative command can make there. Internal to
// the codec.
#pragma once

#include <vector>

namespace vorn {

// The copies at one position i. A length below kMinCopy means that there is no such copy (its
// length and offset are then 0).
struct Copies
{
    // The longest relative copy: the largest min(n, kMaxRelativeCopy) such that the n bytes at i
    // equal the n bytes at i - relOff, for a distance relOff from 1 to kMaxRelativeOffset. Of
    // the distances that give it, the smallest.
    unsigned int relLen = 0;
    unsigned int relOff = 0;
    // The longest absolute copy: the largest n, at most kMaxCount, such that the n bytes at i
    // equal the n bytes at absOff, for a source absOff before i and at most kMaxAbsoluteOffset.
    // Either copy may overlap the bytes it writes, as the decoder copies one byte at a time.
    unsigned int absLen = 0;
    unsigned int absOff = 0;
};

// Returns the copies at each of the `size` positions of `in`. The time and memory are linear in
// `size`, whatever the input repeats.
std::vector<Copies> FindCopies(const unsigned char* in, unsigned int size);

// The suffix array of `in`: the `size` positions, ordered by the bytes from each position to the
// end (a suffix that is a prefix of another comes first). Exposed for testing.
std::vector<unsigned int> SuffixArray(const unsigned char* in, unsigned int size);

} // namespace vorn
