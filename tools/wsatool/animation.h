// A WSA file as wsatool sees it: read whole, checked by the loader the viewer uses, and played
// frame by frame through the viewer's frame decoder.
#pragma once

#include "anim/wsa_format.h"

#include <functional>
#include <string>
#include <vector>

namespace wsatool {

struct Animation
{
    std::vector<unsigned char> data; // the whole file
    vorn::WsaHeader header;
};

// Reads and checks the file at `path`. False, with `problem` set to the phrase that follows
// "FILE: " in a diagnostic ("cannot be read: ..." or "not a valid WSA file: ..."), and
// `invalid` telling the two apart.
bool LoadAnimation(const char* path, Animation* out, bool* invalid, std::string* problem);

struct PlayedFrame
{
    unsigned int index = 0;
    bool empty = false;           // the frame stores no data
    size_t compressedSize = 0;    // bytes of frame data in the file
    vorn::FrameResult result;     // damage and expanded delta size
    const unsigned char* picture; // width x height bytes: the frame buffer after this frame
};

// Applies frames 0 to `count` - 1 (at most PlayableFrames()) in order to a frame buffer that
// starts all 0, as the viewer's does, and calls `visit` after each. `visit` returns false to
// stop early.
void PlayFrames(const Animation& animation, unsigned int count,
                const std::function<bool(const PlayedFrame&)>& visit);

} // namespace wsatool
