// The viewer's animation: loaded whole from a WSA file, attached to the display, played frame
// by frame.
#pragma once

#include "anim/wsa_format.h"

#include <cstdint>
#include <memory>
#include <vector>

class GFXEngine;
class WWPalette;

// The viewer's only exception type, thrown as a pointer to a new object.
class WSAError
{
};

class WSAImage
{
public:
    // Loads the file and reports its header in debug lines. A file that cannot be played ends
    // the process through Error with a message naming the file and the fault.
    explicit WSAImage(const char* path);
    ~WSAImage();
    WSAImage(const WSAImage&) = delete;
    WSAImage& operator=(const WSAImage&) = delete;

    void SetupAnimation(GFXEngine* engine);
    void DecodeFrame(unsigned short frame);
    void Animate(int firstFrame, int lastFrame);
    bool HasPalette();

private:
    bool longHeader = false;
    unsigned short numFrames = 0;
    unsigned short xpos = 0;
    unsigned short ypos = 0;
    unsigned short width = 0;
    unsigned short height = 0;
    unsigned short delta = 0;
    std::vector<uint32_t> frameOffsets;
    std::unique_ptr<WWPalette> palette;
    GFXEngine* engine = nullptr;
    std::vector<unsigned char> fileData;
    std::vector<unsigned char> screenCopy;
    std::vector<unsigned char> frameBuffer;
    bool looping = false;
};
