// Loading and playing one WSA animation. The file layouts, the checks a file must pass and the
// frame decoding live in wsa_format.cpp; this file turns their results into the viewer's
// messages and drives the display.
#include "anim/wsa_image.h"

#include "driver/messages.h"
#include "fileio/palette.h"
#include "fileio/vorn_file.h"
#include "gfx/gfx_engine.h"

#include <algorithm>
#include <string>

namespace {

constexpr unsigned int kFrameDelay = 100; // milliseconds each frame stays on screen

} // namespace

WSAImage::WSAImage(const char* path) : fileData(ReadFileImage(path, 0xFFFFFFFF, &delivered))
{
    // A file that shrank while it was read: its missing tail would be parsed as zeros.
    if (delivered < fileData.size())
        Error("%s is not a valid WSA file: only %zu of its %zu bytes could be read", path,
              delivered, fileData.size());
    std::string problem;
    if (!vorn::ParseWsaHeader(fileData.data(), fileData.size(), &format, &problem))
        Error("%s is not a valid WSA file: %s", path, problem.c_str());

    longHeader = format.headerLength == 14;
    width = static_cast<unsigned short>(format.width);
    height = static_cast<unsigned short>(format.height);
    xpos = static_cast<unsigned short>(format.xpos);
    ypos = static_cast<unsigned short>(format.ypos);
    delta = static_cast<unsigned short>(format.delta);
    numFrames = format.numFrames;

    for (const std::string& line : vorn::HeaderDebugLines(format))
        Debug("%s", line.c_str());

    if (format.hasPalette)
        palette.reset(new WWPalette(fileData.data() + format.paletteOffset));
    screenCopy.assign(vorn::kScreenSize, 0);

    looping = format.looping;
    if (looping)
        numFrames++;
}

WSAImage::~WSAImage()
{
    // The palette goes first; the buffers follow in the reverse of their declaration.
    palette.reset();
}

void WSAImage::SetupAnimation(GFXEngine* gfx)
{
    engine = gfx;
    engine->SetPalette(palette.get());
    engine->GetActiveImage(screenCopy.data());

    // The frame buffer starts as the screen under the animation.
    player.reset(new vorn::Player(format, fileData.data(), screenCopy.data()));
}

void WSAImage::DecodeFrame(unsigned short frame)
{
    // The decoders are bounded by the frame's own bytes, so nothing they do can reach into its
    // neighbours.
    if (player->Apply(frame).result.damaged)
        Warning("Frame %u is damaged", frame);
}

void WSAImage::Animate(int firstFrame, int lastFrame)
{
    // SDL positions are signed 16-bit; a position at or past the screen's edge shows nothing
    // wherever it lies, so it is held at the edge rather than wrapped onto the screen.
    SDL_Rect rectangle;
    rectangle.x = static_cast<Sint16>(std::min<unsigned int>(xpos, vorn::kScreenWidth));
    rectangle.y = static_cast<Sint16>(std::min<unsigned int>(ypos, vorn::kScreenHeight));
    rectangle.w = width;
    rectangle.h = height;

    // At most 65536 frames: the count fits an int.
    const int frames = static_cast<int>(numFrames);
    if (lastFrame > frames) {
        Warning("Lastframe requested (%d) exceeds maximum frame number", lastFrame);
        lastFrame = frames;
    }
    for (int i = std::max(firstFrame, 0); i < lastFrame; i++) {
        // A request to end the run is honoured between frames.
        if (engine->QuitRequested())
            return;
        DecodeFrame(static_cast<unsigned short>(i));
        // Also for a frame of no pixels: the blit is what gives the back buffer the screen's
        // colours, and without them the update would remap every pixel.
        engine->BlitData(player->FrameBuffer(), width, height, &rectangle, nullptr);
        engine->UpdateScreen();
        engine->Delay(kFrameDelay);
    }
}

bool WSAImage::HasPalette()
{
    return palette != nullptr;
}
