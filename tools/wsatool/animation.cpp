#include "animation.h"

#include "fileio/palette_file.h"

#include <algorithm>

namespace wsatool {

bool LoadAnimation(const char* path, Animation* out, bool* invalid, std::string* problem)
{
    std::string why;
    *invalid = false;
    if (!ReadWholeFile(path, &out->data, &why)) {
        *problem = "cannot be read: " + why;
        return false;
    }
    if (!vorn::ParseWsaHeader(out->data.data(), out->data.size(), &out->header, &why)) {
        *invalid = true;
        *problem = "not a valid WSA file: " + why;
        return false;
    }
    return true;
}

void PlayFrames(const Animation& animation, unsigned int count,
                const std::function<bool(const PlayedFrame&)>& visit)
{
    const vorn::WsaHeader& header = animation.header;
    const unsigned int frameSize = header.width * header.height;
    std::vector<unsigned char> frameBuffer(frameSize, 0);
    count = std::min(count, header.PlayableFrames());
    for (unsigned int i = 0; i < count; i++) {
        PlayedFrame frame;
        frame.index = i;
        const vorn::FrameSpan span = vorn::FrameData(header, i);
        frame.empty = span.empty;
        if (!span.empty) {
            frame.compressedSize = span.end - span.begin;
            frame.result = vorn::ApplyFrameData(animation.data.data() + span.begin,
                                                static_cast<unsigned int>(frame.compressedSize),
                                                frameBuffer.data(), frameSize);
        }
        frame.picture = frameBuffer.data();
        if (!visit(frame))
            return;
    }
}

} // namespace wsatool
