// A WSA file as wsatool sees it: read whole and checked by the loader the viewer uses; played
// through vorn::Player.
#pragma once

#include "anim/wsa_format.h"

#include <string>
#include <vector>

namespace vorn {

struct Animation
{
    std::vector<unsigned char> data; // the whole file
    vorn::WsaHeader header;
};

// How the problem of a file that is not a valid WSA file begins.
constexpr char kInvalidPrefix[] = "not a valid WSA file: ";

// Reads and checks the file at `path` (a file, or ARCHIVE:MEMBER). False, with `problem` set to
// the phrase that follows "FILE: " in a diagnostic ("cannot be read: ..." or "not a valid WSA
// file: ..."), and `invalid` telling the two apart.
bool LoadAnimation(const char* path, Animation* out, bool* invalid, std::string* problem);

// Checks the bytes of a file already read, which `out` takes over. False, with `problem` set to
// "not a valid WSA file: ...", when they cannot be played.
bool ParseAnimation(std::vector<unsigned char> data, Animation* out, std::string* problem);

// After LoadAnimation found the file invalid: reads its header again as a file cut short, so
// that the frames before the cut can be shown. True when that worked and the file is cut
// (header.truncated); false leaves the animation's header as it was.
bool SalvageAnimation(Animation* animation);

// What a salvaged animation still holds: the frames whose data lies wholly in the file, and
// whether the first cut frame has some of its data there to decode as far as it goes.
struct Salvage
{
    unsigned int intact = 0;
    bool partial = false;

    unsigned int Frames() const { return intact + (partial ? 1 : 0); }
};
Salvage WhatRemains(const vorn::WsaHeader& header);

} // namespace vorn
