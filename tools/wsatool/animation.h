// A WSA file as wsatool sees it: read whole and checked by the loader the viewer uses; played
// through vorn::Player.
#pragma once

#include "anim/wsa_format.h"

#include <string>
#include <vector>

namespace wsatool {

struct Animation
{
    std::vector<unsigned char> data; // the whole file
    vorn::WsaHeader header;
};

// Reads and checks the file at `path` (a file, or ARCHIVE:MEMBER). False, with `problem` set to
// the phrase that follows "FILE: " in a diagnostic ("cannot be read: ..." or "not a valid WSA
// file: ..."), and `invalid` telling the two apart.
bool LoadAnimation(const char* path, Animation* out, bool* invalid, std::string* problem);

// Checks the bytes of a file already read, which `out` takes over. False, with `problem` set to
// "not a valid WSA file: ...", when they cannot be played.
bool ParseAnimation(std::vector<unsigned char> data, Animation* out, std::string* problem);

} // namespace wsatool
