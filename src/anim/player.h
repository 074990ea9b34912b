// Playing a WSA animation without a display: the frame buffer the deltas build up, the 320 x 200
// screen it is shown on, and seeking to any frame. The viewer, wsatool and the web page all play
// frames through this class.
#pragma once

#include "anim/wsa_format.h"

#include <cstddef>
#include <vector>

namespace vorn {

// What applying one frame did.
struct FrameReport
{
    bool empty = false;        // the frame stores no data and changed nothing
    size_t compressedSize = 0; // bytes of frame data in the file
    FrameResult result;        // damage and the size of the expanded delta

    // The frame left every pixel as it was, known without looking at the pixels: it stores no
    // data, or its delta's commands XORed no byte (an empty delta, one of skips only, or no
    // bytes at all: damaged data that expands to nothing is read over zeros, which change
    // nothing).
    bool Unchanged() const { return empty || result.changedBegin == result.changedEnd; }
};

class Player
{
public:
    static constexpr size_t kNoFrame = static_cast<size_t>(-1);

    // Plays the file whose bytes are `data` (they must outlive the player) and whose checked
    // header is `header`. `screen`, when given, is the 320 x 200 picture under the animation
    // (64000 bytes); the frame buffer starts as its rectangle at the animation's position, with
    // 0 where the rectangle reaches beyond the screen. Without it the screen starts all 0.
    Player(const WsaHeader& header, const unsigned char* data,
           const unsigned char* screen = nullptr);

    size_t FrameCount() const { return header.PlayableFrames(); }
    const WsaHeader& Header() const { return header; }

    // Applies frame `frame`'s delta to the frame buffer as it stands, whatever was shown
    // before, and makes it the current frame. A damaged frame is applied as far as it decodes.
    // An index at or past FrameCount() changes nothing.
    FrameReport Apply(size_t frame);

    // Brings the frame buffer to the picture after frames 0 to `frame` (below FrameCount()):
    // forward by applying the frames after the current one, backward by applying each frame
    // between again, since a format-40 delta applied twice restores what it changed (also where
    // a frame is damaged: the same commands are applied again). Returns the reports of the
    // frames applied, in order.
    std::vector<FrameReport> Seek(size_t frame);

    // Back to the first content, before any frame.
    void Rewind();

    // The frame shown last, or kNoFrame before any.
    size_t Current() const { return current; }

    const unsigned char* FrameBuffer() const { return frameBuffer.data(); }
    unsigned char* FrameBuffer() { return frameBuffer.data(); }
    size_t FrameSize() const { return frameBuffer.size(); }

    // The 320 x 200 screen: the first screen with the frame buffer placed at the animation's
    // position, the part beyond the screen's edges dropped.
    const unsigned char* Screen();

private:
    void FillFromBase();

    WsaHeader header;
    const unsigned char* data;
    std::vector<unsigned char> base; // the screen before the first frame
    std::vector<unsigned char> frameBuffer;
    std::vector<unsigned char> screen;
    size_t current = kNoFrame;
};

} // namespace vorn
