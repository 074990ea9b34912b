#include "gfx/gfx_engine.h"

#include "driver/messages.h"
#include "fileio/palette.h"
#include "gfx/image_proc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kBackWidth = 320;
constexpr int kBackHeight = 200;
constexpr size_t kBackBytes = kBackWidth * kBackHeight;

using SurfacePtr = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

// SDL 1.2's drivers that show a picture, in SDL's own order; those it was built without fail to
// start like those without a display. Not GGI: without a display of its own it may draw into
// the terminal, as aalib and caca do.
const char* const kDisplayDrivers[] = {"x11", "dga", "fbcon", "directfb", "svgalib"};

int OnlyQuit(const SDL_Event* event)
{
    return event->type == SDL_QUIT;
}

// Why StartVideo found no driver, for the engine's error.
std::string videoProblem;

// Starts video on the driver SDL_VIDEODRIVER names. SDL 1.2's X11 driver connects to the
// display twice: once to see that it answers, closing that connection, and at once again to use
// it. An X server that has no other client resets when that first connection closes (Xvfb and
// Xorg do unless started with -noreset, and xvfb-run starts Xvfb so), and refuses connections
// while it resets; SDL then reports "Couldn't open X11 display" although the display is there,
// in about 1 of 6 runs on an otherwise idle Xvfb. A driver that fails other than by not being
// available is therefore tried again, after a pause.
bool StartDriver()
{
    constexpr int kAttempts = 10;
    for (int attempt = 1;; attempt++) {
        if (SDL_Init(SDL_INIT_VIDEO) == 0) {
            return true;
        }
        if (attempt == kAttempts || std::strcmp(SDL_GetError(), "No available video device") == 0) {
            return false;
        }
        SDL_Delay(50);
    }
}

std::string NoDisplay()
{
    const char* display = std::getenv("DISPLAY");
    const std::string where = display == nullptr || *display == '\0'
                                  ? std::string("DISPLAY is not set")
                                  : "DISPLAY=" + std::string(display) + " does not answer";
    return "there is no display (" + where +
           "); run with SDL_VIDEODRIVER=dummy to play without one, or use scripts/play, which "
           "also writes a GIF preview";
}

// SDL 1.2 keeps a surface's pitch in 16 bits, rounded up to a multiple of 4, and the sizes of
// its rectangles in 16 bits too. A mode beyond that corrupts memory inside SDL instead of
// failing, so it is refused before SDL sees it. Returns the reason, or null for a usable mode.
// Negative and zero sides are left to SDL, which refuses them with its own reason ("Invalid
// width or height"), and 0 x 0 is its request for the current display size; the scaler then
// ends the run at the first update, as it does for every scale other than 1, 2 and 3.
const char* ModeRefusal(int width, int height, int depth)
{
    if (depth < 1 || depth > 32) {
        return "depth must be 1 to 32 bits per pixel";
    }
    const long long pitch = (static_cast<long long>(width) * ((depth + 7) / 8) + 3) / 4 * 4;
    if (pitch > 65535) {
        return "a row that wide does not fit SDL's 16-bit pitch";
    }
    if (height > 65535) {
        return "a height above 65535 does not fit SDL's 16-bit sizes";
    }
    return nullptr;
}

// Every palette of the display is a copy of all the screen palette's entries.
void CopyScreenPalette(SDL_Surface* screen, SDL_Surface* target)
{
    const SDL_Palette* master = screen->format->palette;
    if (master != nullptr) {
        SDL_SetColors(target, master->colors, 0, master->ncolors);
    }
}

// Lays a surface over the caller's packed 8-bit pixels; nothing is copied.
SurfacePtr Wrap(void* pixels, unsigned short width, unsigned short height)
{
    return SurfacePtr(SDL_CreateRGBSurfaceFrom(pixels, width, height, 8, width, 0, 0, 0, 0),
                      SDL_FreeSurface);
}

} // namespace

void StartVideo()
{
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    bool started = false;
    if (asked != nullptr && *asked != '\0') {
        started = StartDriver();
        if (!started) {
            videoProblem = SDL_GetError();
        }
    } else {
        for (const char* driver : kDisplayDrivers) {
            setenv("SDL_VIDEODRIVER", driver, 1);
            started = StartDriver();
            unsetenv("SDL_VIDEODRIVER");
            if (started) {
                break;
            }
        }
        if (!started) {
            videoProblem = NoDisplay();
        }
    }
    // A run that ends on an error once video is up gives the display back as it found it: SDL
    // restores a full-screen mode only in SDL_Quit, which a second call leaves alone.
    if (started) {
        std::atexit(SDL_Quit);
    }
}

GFXEngine::GFXEngine(int width, int height, int depth, int flags)
    : screen(nullptr), backBuffer(nullptr), scaler(new ImageProc)
{
    // The height plays no part: the screen is always opened at the same factor both ways.
    scaler->SetScale(static_cast<unsigned char>(width / kBackWidth));
    SDL_WM_SetCaption("Vorn", "Vorn");

    if (const char* refusal = ModeRefusal(width, height, depth)) {
        Error("Can't Set Video Mode to %dx%dx%d: %s", width, height, depth, refusal);
    }
    // Without video SDL_SetVideoMode would start it itself, on any driver, terminals included.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        Error("Can't Set Video Mode to %dx%dx%d: %s", width, height, depth,
              videoProblem.empty() ? "video was not started" : videoProblem.c_str());
    }
    // No input but the quit request is read, so nothing else is queued: a full queue would have
    // no room left for it. A filter, not SDL_EventState, which empties the queue, quit included.
    SDL_SetEventFilter(OnlyQuit);
    screen = SDL_SetVideoMode(width, height, depth, flags);
    backBuffer = SDL_CreateRGBSurface(SDL_SWSURFACE, kBackWidth, kBackHeight, depth, 0, 0, 0, 0);
    if (screen == nullptr) {
        Error("Can't Set Video Mode to %dx%dx%d: %s", width, height, depth, SDL_GetError());
    }
    // Every drawing operation goes into the back buffer; without one nothing could be shown.
    if (backBuffer == nullptr) {
        Error("Can't create the back buffer: %s", SDL_GetError());
    }
    Debug("Video Mode Set to %dx%dx%d", width, height, depth);
}

GFXEngine::~GFXEngine()
{
    SDL_FreeSurface(backBuffer);
    // SDL leaves its display surface alone here; it goes with SDL_Quit.
    SDL_FreeSurface(screen);
}

void GFXEngine::BlitSurface(SDL_Surface* source, SDL_Rect* dstRect, SDL_Rect* srcRect)
{
    if (source == nullptr) {
        return;
    }
    // With one palette on both sides SDL's 8-bit blit carries pixel values over unchanged.
    CopyScreenPalette(screen, source);
    CopyScreenPalette(screen, backBuffer);
    SDL_UpperBlit(source, srcRect, backBuffer, dstRect);
}

void GFXEngine::BlitData(void* pixels, unsigned short width, unsigned short height,
                         SDL_Rect* dstRect, SDL_Rect* srcRect)
{
    SurfacePtr wrapper = Wrap(pixels, width, height);
    BlitSurface(wrapper.get(), dstRect, srcRect);
}

void GFXEngine::BlitDataWithTransparency(void* pixels, unsigned short width, unsigned short height,
                                         SDL_Rect* dstRect, SDL_Rect* srcRect)
{
    SurfacePtr wrapper = Wrap(pixels, width, height);
    if (!wrapper) {
        return;
    }
    // Both sides get the screen palette, as in every blit, so that the values other than the key
    // arrive unchanged instead of remapped to the back buffer's older colours.
    SDL_SetColorKey(wrapper.get(), SDL_SRCCOLORKEY | SDL_RLEACCEL, 0);
    BlitSurface(wrapper.get(), dstRect, srcRect);
}

void GFXEngine::GetActiveImage(void* dst)
{
    SDL_LockSurface(backBuffer);
    // At depths below 8 the back buffer holds fewer than 64000 bytes.
    const size_t held = static_cast<size_t>(backBuffer->pitch) * backBuffer->h;
    memcpy(dst, backBuffer->pixels, std::min(kBackBytes, held));
    SDL_UnlockSurface(backBuffer);
}

void GFXEngine::SetPalette(WWPalette* palette)
{
    if (palette == nullptr || screen->format->palette == nullptr) {
        return;
    }
    SDL_SetColors(screen, palette->Colors(), 0, screen->format->palette->ncolors);
}

void GFXEngine::ClearScreen(unsigned int value)
{
    SDL_FillRect(backBuffer, nullptr, value);
}

void GFXEngine::Delay(unsigned int ms)
{
    SDL_Delay(ms);
}

bool GFXEngine::QuitRequested()
{
    SDL_PumpEvents();
    SDL_Event event;
    if (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_QUITMASK) > 0) {
        quitRequested = true;
    }
    return quitRequested;
}

void GFXEngine::UpdateScreen()
{
    SurfacePtr enlarged(scaler->Scale(backBuffer), SDL_FreeSurface);
    // Without an enlarged copy there is nothing new to show; the screen stays as it was.
    if (!enlarged) {
        return;
    }
    SDL_UpperBlit(enlarged.get(), nullptr, screen, nullptr);
    enlarged.reset();
    SDL_Flip(screen);
}
