/*
 * Both public overloads hand over to one template, which widens each source row once and then
 * duplicates the finished target row, so the per-pixel work doesn't grow with the block's height.
 * Source and target must not overlap, since rows are moved with memcpy.
 */
#include "gfx/pixel_scale.h"

#include <algorithm>
#include <cstring>

namespace vorn {
namespace {

// A fixed factor lets the compiler unroll the inner loop for the display's scales.
template <unsigned int S, typename Pixel> void WriteRow(const Pixel* in, size_t width, Pixel* out)
{
    for (size_t c = 0; c < width; c++)
        for (unsigned int k = 0; k < S; k++)
            *out++ = in[c];
}

template <typename Pixel>
void WriteRow(const Pixel* in, size_t width, unsigned int scale, Pixel* out)
{
    switch (scale) {
    case 1:
        std::memcpy(out, in, width * sizeof(Pixel));
        return;
    case 2:
        WriteRow<2>(in, width, out);
        return;
    case 3:
        WriteRow<3>(in, width, out);
        return;
    default:
        // Pixel c starts at out[c * scale]: at scale 4, pixel 2 fills out[8] to out[11].
        for (size_t c = 0; c < width; c++)
            std::fill_n(out + c * scale, scale, in[c]);
    }
}

// Pitches count pixels.
template <typename Pixel>
void Scale(const Pixel* src, size_t srcPitch, size_t width, size_t height, unsigned int scale,
           Pixel* dst, size_t dstPitch)
{
    // In bytes for memcpy, unlike the pitches; padding beyond the enlarged width stays untouched.
    const size_t rowBytes = width * scale * sizeof(Pixel);
    for (size_t r = 0; r < height; r++) {
        Pixel* first = dst + r * scale * dstPitch;
        WriteRow(src + r * srcPitch, width, scale, first);
        // Starts at 1 because row 0 is already written; scale 1 copies nothing here.
        for (unsigned int k = 1; k < scale; k++)
            std::memcpy(first + k * dstPitch, first, rowBytes);
    }
}

} // namespace

void ScalePixels(const unsigned char* src, size_t srcPitch, size_t width, size_t height,
                 unsigned int scale, unsigned char* dst, size_t dstPitch)
{
    // One-byte pixels make the byte pitches pixel counts too.
    Scale(src, srcPitch, width, height, scale, dst, dstPitch);
}

void ScalePixels(const uint32_t* src, size_t srcPitch, size_t width, size_t height,
                 unsigned int scale, uint32_t* dst, size_t dstPitch)
{
    Scale(src, srcPitch, width, height, scale, dst, dstPitch);
}

} // namespace vorn
