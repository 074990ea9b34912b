// Format-80 writers. Internal to the codec; encoder.h has the public entry.
#pragma once

#include <vector>

namespace vorn {

// Appends the greedy stream of the original tools, with its end command, to `out`: at each
// position the longest earlier match, a fill only for a run of 65 bytes or more, else a literal.
void Encode80Greedy(const unsigned char* in, unsigned int size, std::vector<unsigned char>* out);

// The same parse with a shallower search that passes quickly over input where it finds no
// match: a quick estimate of how well an input compresses, for choosing among inputs.
void Encode80Quick(const unsigned char* in, unsigned int size, std::vector<unsigned char>* out);

// Appends the shortest stream found by a shortest-path parse over every fill, every literal run
// and the longest copies a bounded hash-chain search finds, with its end command, to `out`.
void Encode80Optimal(const unsigned char* in, unsigned int size, std::vector<unsigned char>* out);

// How many earlier positions with the same first three bytes Encode80Optimal tries by default.
constexpr unsigned int kOptimalDepth = 64;

// The same parse trying up to `searchDepth` earlier positions (and stopping at matches of as
// many bytes, or 128, whichever is more): deeper finds more, and takes longer.
void Encode80Optimal(const unsigned char* in, unsigned int size, unsigned int searchDepth,
                     std::vector<unsigned char>* out);

} // namespace vorn
