#include "gfx/image_proc.h"

#include <cstdlib>
#include <cstring>

namespace {

// SDL 1.2 keeps a surface's pitch in 16 bits and rounds it up to a multiple of 4, and its
// rectangles are 16 bits wide: an 8-bit target must not be wider than this.
constexpr int kMaxTargetWidth = 65532;
constexpr int kMaxTargetHeight = 65535;

// Writes every pixel of a source row S times into the first target row, then repeats that row
// S - 1 times below it. Rows are addressed through each surface's own pitch.
template <int S>
void Replicate(const Uint8* src, int srcPitch, int w, int h, Uint8* dst, int dstPitch)
{
    const size_t rowBytes = static_cast<size_t>(w) * S;
    for (int r = 0; r < h; ++r) {
        const Uint8* in = src + static_cast<size_t>(r) * srcPitch;
        Uint8* first = dst + static_cast<size_t>(r) * S * dstPitch;
        Uint8* out = first;
        for (int c = 0; c < w; ++c) {
            const Uint8 v = in[c];
            for (int k = 0; k < S; ++k) {
                *out++ = v;
            }
        }
        for (int k = 1; k < S; ++k) {
            memcpy(first + static_cast<size_t>(k) * dstPitch, first, rowBytes);
        }
    }
}

} // namespace

ImageProc::ImageProc() : scale(1) {}

void ImageProc::SetScale(unsigned char newScale)
{
    scale = newScale;
}

SDL_Surface* ImageProc::Scale(SDL_Surface* source)
{
    if (scale != 1 && scale != 2 && scale != 3) {
        SDL_Quit();
        exit(-1);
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
    if (scale == 2) {
        Replicate<2>(src, source->pitch, w, h, dst, target->pitch);
    } else {
        Replicate<3>(src, source->pitch, w, h, dst, target->pitch);
    }
    SDL_UnlockSurface(target);
    SDL_UnlockSurface(source);
    SDL_SetColors(target, palette->colors, 0, palette->ncolors);
    return target;
}
