// The viewer's animation: loaded whole from a WSA file, attached to the display, played frame
// by frame.
#pragma once

#include "anim/player.h"
#include "anim/wsa_format.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class GFXEngine;
class WWPalette;

class WSAImage
{
public:
    // Loads the file and reports its header in debug lines. A file that cannot be played, or
    // that is too large to load, ends the process through Error with a message naming the file
    // and the fault.
    explicit WSAImage(const char* path);
    ~WSAImage();
    WSAImage(const WSAImage&) = delete;
    WSAImage& operator=(const WSAImage&) = delete;

    void SetupAnimation(GFXEngine* engine);
    void DecodeFrame(unsigned short frame);
    // Shows frames firstFrame to lastFrame - 1, each for 100 ms; returns early, between frames,
    // once the engine reports that the user asked the run to end.
    void Animate(int firstFrame, int lastFrame);
    bool HasPalette();
    // The frames Animate can show: the header's count, plus one for a loop frame.
    size_t GetNumFrames() const { return numFrames; }

private:
    // The viewer's view of the header, as the rest of the class uses it.
    bool longHeader = false;
    // Playable frames, a loop frame included: one more than a 16-bit count holds.
    size_t numFrames = 0;
    unsigned short xpos = 0;
    unsigned short ypos = 0;
    unsigned short width = 0;
    unsigned short height = 0;
    unsigned short delta = 0;
    // The header as read and checked by wsa_format; its offsets are the frame offset table
    // (header count + 2 entries, palette adjustment applied), which FrameData reads.
    vorn::WsaHeader format;
    // Declared so that destruction releases the buffers in the order frame buffer (the
    // player's), screenCopy, fileData, format's table; the destructor releases the palette
    // before all of them.
    std::unique_ptr<WWPalette> palette;
    GFXEngine* engine = nullptr; // borrowed from SetupAnimation on
    size_t delivered = 0;        // bytes the reads gave; set while fileData is read
    std::vector<unsigned char> fileData;
    std::vector<unsigned char> screenCopy;
    std::unique_ptr<vorn::Player> player; // the frame buffer; made by SetupAnimation
    bool looping = false;
};
