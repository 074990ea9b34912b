#include "gfx/pixel_scale.h"

#include <cstring>

namespace vorn {
namespace {

// A fixed factor lets the compiler unroll the inner loop for the display's scales.
template <unsigned int S> void WriteRow(const unsigned char* in, size_t width, unsigned char* out)
{
    for (size_t c = 0; c < width; c++)
        for (unsigned int k = 0; k < S; k++)
            *out++ = in[c];
}

void WriteRow(const unsigned char* in, size_t width, unsigned int scale, unsigned char* out)
{
    switch (scale) {
    case 1:
        std::memcpy(out, in, width);
        return;
    case 2:
        WriteRow<2>(in, width, out);
        return;
    case 3:
        WriteRow<3>(in, width, out);
        return;
    default:
        for (size_t c = 0; c < width; c++)
            std::memset(out + c * scale, in[c], scale);
    }
}

} // namespace

void ScalePixels(const unsigned char* src, size_t srcPitch, size_t width, size_t height,
                 unsigned int scale, unsigned char* dst, size_t dstPitch)
{
    const size_t rowBytes = width * scale;
    for (size_t r = 0; r < height; r++) {
        unsigned char* first = dst + r * scale * dstPitch;
        WriteRow(src + r * srcPitch, width, scale, first);
        for (unsigned int k = 1; k < scale; k++)
            std::memcpy(first + k * dstPitch, first, rowBytes);
    }
}

} // namespace vorn
