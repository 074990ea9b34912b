// Loading and playing one WSA animation. The file layouts, the checks a file must pass and the
// frame decoding live in wsa_format.cpp; this file turns their results into the viewer's
// messages and drives the display.
#include "anim/wsa_image.h"

#include "driver/messages.h"
#include "fileio/palette.h"
#include "fileio/vorn_file.h"
#include "gfx/gfx_engine.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr unsigned int kFrameDelay = 100; // milliseconds each frame stays on screen

// Reads the whole file. A failed allocation, of the file object or of the file's image, is the
// one failure the viewer reports by throwing.
std::vector<unsigned char> ReadFile(const char* path)
{
    try {
        std::unique_ptr<VornFile> file(new VornFile(path, FILE_READ));
        std::vector<unsigned char> data(file->FileSize());
        // Read takes an int count: files beyond 2 GB are read in pieces.
        for (size_t done = 0; done < data.size();) {
            const size_t piece = std::min<size_t>(data.size() - done, INT_MAX);
            file->Read(data.data() + done, static_cast<int>(piece));
            done += piece;
        }
        return data;
    } catch (const std::bad_alloc&) {
        throw new WSAError;
    }
}

} // namespace

WSAImage::WSAImage(const char* path) : fileData(ReadFile(path))
{
    std::string problem;
    if (!vorn::ParseWsaHeader(fileData.data(), fileData.size(), &format, &problem))
        Error("%s is not a valid WSA file: %s", path, problem.c_str());

    longHeader = format.headerLength == 14;
    width = static_cast<unsigned short>(format.width);
    height = static_cast<unsigned short>(format.height);
    xpos = static_cast<unsigned short>(format.xpos);
    ypos = static_cast<unsigned short>(format.ypos);
    delta = static_cast<unsigned short>(format.delta);
    numFrames = static_cast<unsigned short>(format.numFrames);

    Debug("NumFrames = %u", format.numFrames);
    Debug("Width = %u", format.width);
    Debug("Height = %u", format.height);
    Debug("Xpos = %u", format.xpos);
    Debug("Ypos = %u", format.ypos);
    Debug("Delta = %u", format.delta);
    if (format.foundByTrying)
        Debug("Header: %u bytes", format.headerLength);

    if (format.hasPalette)
        palette.reset(new WWPalette(fileData.data() + format.paletteOffset));
    screenCopy.assign(vorn::kScreenSize, 0);

    looping = format.looping;
    if (looping) {
        numFrames = static_cast<unsigned short>(numFrames + 1);
        Debug("Looping WSA");
    }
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

    // The frame buffer starts as the screen under the animation. Where the rectangle reaches
    // beyond the screen there is nothing under it: those pixels start as 0.
    frameBuffer.assign(static_cast<size_t>(width) * height, 0);
    const unsigned int rows =
        ypos < vorn::kScreenHeight ? std::min<unsigned int>(height, vorn::kScreenHeight - ypos) : 0;
    const unsigned int columns =
        xpos < vorn::kScreenWidth ? std::min<unsigned int>(width, vorn::kScreenWidth - xpos) : 0;
    for (unsigned int r = 0; r < rows && columns > 0; r++)
        std::memcpy(&frameBuffer[static_cast<size_t>(r) * width],
                    &screenCopy[(ypos + r) * vorn::kScreenWidth + xpos], columns);
}

void WSAImage::DecodeFrame(unsigned short frame)
{
    if (frame >= format.PlayableFrames())
        return;
    const vorn::FrameSpan span = vorn::FrameData(format, frame);
    if (span.empty)
        return;

    // The frame's bytes alone, so that nothing the decoders do can reach into its neighbours.
    const std::vector<unsigned char> copy(fileData.begin() + span.begin,
                                          fileData.begin() + span.end);
    const vorn::FrameResult result =
        vorn::ApplyFrameData(copy.data(), static_cast<unsigned int>(copy.size()),
                             frameBuffer.data(), static_cast<unsigned int>(frameBuffer.size()));
    if (result.damaged)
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

    if (lastFrame > numFrames) {
        Warning("Lastframe requested (%d) exceeds maximum frame number", lastFrame);
        lastFrame = numFrames;
    }
    for (int i = std::max(firstFrame, 0); i < lastFrame; i++) {
        DecodeFrame(static_cast<unsigned short>(i));
        if (!frameBuffer.empty())
            engine->BlitData(frameBuffer.data(), width, height, &rectangle, nullptr);
        engine->UpdateScreen();
        engine->Delay(kFrameDelay);
    }
}

bool WSAImage::HasPalette()
{
    return palette != nullptr;
}
