// The display: the SDL video mode under the caption "Vorn", the 320 x 200 8-bit back buffer
// into which all drawing goes, and its presentation on the screen, enlarged by the scaler.
#pragma once

#include <SDL.h>

#include <memory>

class ImageProc;
class WWPalette;

// Starts SDL's video subsystem (SDL_Init with SDL_INIT_VIDEO) for the engine. The driver that
// SDL_VIDEODRIVER names is used as it is; without it only drivers that show the picture on a
// display are tried (an X server, a frame buffer), never SDL's terminal drivers, which draw into
// standard output. When none starts, the engine's constructor ends the run with the reason. Once
// one has started, SDL_Quit runs at exit, also when an error ends the run.
void StartVideo();

class GFXEngine
{
public:
    GFXEngine(int width, int height, int depth, int flags);
    ~GFXEngine();
    GFXEngine(const GFXEngine&) = delete;
    GFXEngine& operator=(const GFXEngine&) = delete;

    // Destination rectangle first, source rectangle second; null means what it means to SDL.
    void BlitSurface(SDL_Surface* source, SDL_Rect* dstRect, SDL_Rect* srcRect);
    void BlitData(void* pixels, unsigned short width, unsigned short height, SDL_Rect* dstRect,
                  SDL_Rect* srcRect);
    void BlitDataWithTransparency(void* pixels, unsigned short width, unsigned short height,
                                  SDL_Rect* dstRect, SDL_Rect* srcRect);
    void GetActiveImage(void* dst); // the 64000 bytes of the back buffer
    void SetPalette(WWPalette* palette);
    void ClearScreen(unsigned int value);
    void Delay(unsigned int ms);
    void UpdateScreen();
    // True once the user has asked the run to end: the window's close button, or SIGINT or
    // SIGTERM, which SDL turns into a quit event. Reads SDL's quit events and no other input;
    // once true it stays true.
    bool QuitRequested();

private:
    SDL_Surface* screen;
    SDL_Surface* backBuffer;
    std::unique_ptr<ImageProc> scaler;
    bool quitRequested = false;
};
