/*
 * Holds a WSA animation as its raw bytes plus the header parsed from them, and recovers what it
 * can from a file cut short. LoadAnimation reads the input and hands the bytes to ParseAnimation.
 * When that refuses them, SalvageAnimation can parse the same bytes again, and WhatRemains counts
 * the frames left to show.
 */
#include "inspect/animation.h"

#include "archive/input.h"
#include "inspect/contents.h"

#include <utility>

namespace vorn {

bool LoadAnimation(const char* path, Animation* out, bool* invalid, std::string* problem)
{
    std::string why;
    std::vector<unsigned char> data;
    *invalid = false;
    if (!ReadKeptInput(path, vorn::kMaxFileSize, &data, &why)) {
        *problem = "cannot be read: " + why;
        return false;
    }
    *invalid = !ParseAnimation(std::move(data), out, problem);
    // Archives are looked into only when they are files (a pipe is read once, by the command):
    // one that comes through a pipe is not taken for a broken animation.
    if (*invalid && IsStream(path)) {
        const Contents contents = Identify(out->data.data(), out->data.size());
        if (contents.kind == Holds::Archive)
            *problem = "it reads as a " + contents.description +
                       ", whose animations are taken from a pipe only when named (" + path +
                       ":MEMBER)";
    }
    return !*invalid;
}

bool ParseAnimation(std::vector<unsigned char> data, Animation* out, std::string* problem)
{
    // Moved in before the check, so that refused bytes stay with `out`: LoadAnimation identifies
    // them and SalvageAnimation parses them again.
    out->data = std::move(data);
    std::string why;
    if (!vorn::ParseWsaHeader(out->data.data(), out->data.size(), &out->header, &why)) {
        *problem = kInvalidPrefix + why;
        return false;
    }
    return true;
}

bool SalvageAnimation(Animation* animation)
{
    vorn::WsaHeader header;
    std::string unused;
    if (!vorn::SalvageWsaHeader(animation->data.data(), animation->data.size(), &header, &unused) ||
        !header.truncated)
        return false;
    animation->header = std::move(header);
    return true;
}

Salvage WhatRemains(const vorn::WsaHeader& header)
{
    Salvage s;
    s.intact = vorn::IntactFrames(header);
    if (s.intact < header.PlayableFrames()) {
        // The count of intact frames is also the index, from 0, of the first cut one: with 5
        // intact of 12, frame 5 is looked at, and any bytes it has make Frames() 6.
        const vorn::FrameSpan cut = vorn::FrameData(header, s.intact);
        s.partial = cut.end > cut.begin;
    }
    return s;
}

} // namespace vorn
