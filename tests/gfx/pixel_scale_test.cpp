#include "gfx/pixel_scale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A 3 x 2 picture of distinct pixels, read back from a destination wider than the result (so
// the pitch counts) at every scale the page and the exports use.
template <typename Pixel> void CheckBlocks(const std::vector<Pixel>& picture)
{
    for (unsigned int scale = 1; scale <= 5; scale++) {
        const size_t pitch = 3 * scale + 2;
        std::vector<Pixel> out(pitch * 2 * scale, Pixel(7));
        vorn::ScalePixels(picture.data(), 3, 3, 2, scale, out.data(), pitch);
        for (size_t y = 0; y < 2 * scale; y++)
            for (size_t x = 0; x < pitch; x++)
                EXPECT_EQ(out[y * pitch + x],
                          x < 3 * scale ? picture[(y / scale) * 3 + x / scale] : Pixel(7))
                    << "scale " << scale << " at " << x << ", " << y;
    }
}

TEST(ScalePixels, EightBitPixelsBecomeBlocksAndLeaveThePitchPaddingAlone)
{
    CheckBlocks<unsigned char>({1, 2, 3, 4, 5, 6});
}

TEST(ScalePixels, ThirtyTwoBitPixelsBecomeBlocksWhole)
{
    CheckBlocks<uint32_t>({0xff000001, 0x00ff0002, 0x0000ff03, 0x80808004, 0xffffffff, 0x01020306});
}

} // namespace
