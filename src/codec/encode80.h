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

// Appends the shortest stream of fills, literal runs and the longest copies at each position
// (an exact search, see copy_finder.h), with its end command, to `out`: a shortest-path parse.
void Encode80Optimal(const unsigned char* in, unsigned int size, std::vector<unsigned char>* out);

} // namespace vorn
