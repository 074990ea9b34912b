#include "gfx/image_proc.h"

#include "driver/messages.h"
#include "gfx/pixel_scale.h"

#include <cstring>

namespace {

// SDL 1.2 keeps a surface's pitch in 16 bits and rounds it up to a multiple of 4, and its
// rectangles are 16 bits wide: an 8-bit target must not be wider than this.
constexpr int kMaxTargetWidth = 65532;
constexpr int kMaxTargetHeight = 65535;

} // namespace

ImageProc::ImageProc() : scale(1) {}

void ImageProc::SetScale(unsigned char newScale)
{
    scale = newScale;
}

SDL_Surface* ImageProc::Scale(SDL_Surface* source)
{
    if (scale != 1 && scale != 2 && scale != 3) {
        Error("Can't show the picture at scale %u: the scale must be 1, 2 or 3", scale);
    }
    if (source == nullptr) {
        return nullptr;
    }
    if (scale == 1) {
        return SDL_DisplayFormat(source);
    }

    // Replication is byte by byte: only 8-bit surfaces, whose every pixel is one byte.
    SDL_Palette* palette = source->format->palette;
    if (source->format->BitsPerPixel != 8 || palette == nullptr) {
        return nullptr;
    }
    const int w = source->w;
    const int h = source->h;
    const int targetW = w * scale;
    const int targetH = h * scale;
    if (targetW > kMaxTargetWidth || targetH > kMaxTargetHeight) {
        return nullptr;
    }

    SDL_Surface* target = SDL_CreateRGBSurface(SDL_SWSURFACE, targetW, targetH, 8, 0, 0, 0, 0);
    if (target == nullptr) {
        return nullptr;
    }
    SDL_LockSurface(target);
    SDL_LockSurface(source);
    const Uint8* src = static_cast<const Uint8*>(source->pixels);
    Uint8* dst = static_cast<Uint8*>(target->pixels);
    vorn::ScalePixels(src, source->pitch, w, h, scale, dst, target->pitch);
    SDL_UnlockSurface(target);
    SDL_UnlockSurface(source);
    SDL_SetColors(target, palette->colors, 0, palette->ncolors);
    return target;
}
