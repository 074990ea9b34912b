/*
 * Checks that ImageProc enlarges an 8-bit surface by 1, 2 or 3, and how it answers sources and
 * scales it can't serve. Each test builds a source surface, runs it through a fresh ImageProc and
 * inspects the surface that comes back, or its absence. An unsuitable source yields null, whereas
 * a scale outside the range ends the process and is therefore tried in a child. Source and result
 * are freed separately, so the result must be a surface of its own even at scale 1.
 */
#include "gfx/image_proc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using SurfacePtr = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

class Scaler : public testing::Test
{
protected:
    void SetUp() override
    {
        // Makes the death-test child run the program anew, so it sets up SDL and the video mode
        // for itself.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        // Scale 1 converts to the display's format, which needs a mode.
        ASSERT_NE(SDL_SetVideoMode(320, 200, 8, SDL_SWSURFACE), nullptr) << SDL_GetError();
    }
    void TearDown() override { SDL_Quit(); }

    static SurfacePtr Make(int w, int h, int depth = 8)
    {
        return SurfacePtr(SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, depth, 0, 0, 0, 0),
                          SDL_FreeSurface);
    }

    // The ImageProc is gone when this returns, while the surface lives on: the caller owns it and
    // frees it through the pointer. A null result needs no special handling, as the pointer then
    // frees nothing.
    static SurfacePtr Scaled(unsigned char scale, SDL_Surface* source)
    {
        ImageProc proc;
        proc.SetScale(scale);
        return SurfacePtr(proc.Scale(source), SDL_FreeSurface);
    }

    // Goes by the pitch rather than the width, because rows can end in padding.
    static const Uint8* Row(const SDL_Surface* s, int y)
    {
        return static_cast<const Uint8*>(s->pixels) + y * s->pitch;
    }
};

class Replication : public Scaler, public testing::WithParamInterface<int>
{
};

// A 5 x 3 source: its rows are padded to 8 bytes, and the targets' rows to 12 and 16, so the
// replication must step through each surface by its own pitch.
TEST_P(Replication, EveryTargetPixelHoldsSourcePixelAtQuotientAndPaletteIsCopied)
{
    const int s = GetParam();
    SurfacePtr source = Make(5, 3);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->pitch, 8);
    SDL_Color colors[256];
    for (int i = 0; i < 256; ++i) {
        // The three components follow different formulas, so swapped channels or shifted entries
        // show up.
        colors[i] = {Uint8(i), Uint8(255 - i), Uint8(i * 3), 0};
    }
    SDL_SetColors(source.get(), colors, 0, 256);
    SDL_SetColors(SDL_GetVideoSurface(), colors, 0, 256); // scale 1 keeps values unchanged
    auto* pixels = static_cast<Uint8*>(source->pixels);
    // Fills the padding too. The 24 values run from 1 to 254 without repeating, so a padding byte
    // taken for a pixel can't pass as the right one.
    for (int i = 0; i < source->pitch * 3; ++i) {
        pixels[i] = static_cast<Uint8>(i * 11 + 1);
    }
    const std::vector<Uint8> before(pixels, pixels + source->pitch * 3);

    SurfacePtr target = Scaled(static_cast<unsigned char>(s), source.get());
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(target->w, 5 * s);
    ASSERT_EQ(target->h, 3 * s);
    ASSERT_EQ(target->format->BitsPerPixel, 8);
    for (int y = 0; y < 3 * s; ++y) {
        for (int x = 0; x < 5 * s; ++x) {
            // At scale 3, target column 7 must hold source column 7 / 3 = 2, and rows work the
            // same way.
            ASSERT_EQ(Row(target.get(), y)[x], Row(source.get(), y / s)[x / s])
                << "at " << x << "," << y;
        }
    }
    const SDL_Palette* p = target->format->palette;
    ASSERT_EQ(p->ncolors, 256);
    for (int i = 0; i < 256; ++i) {
        ASSERT_TRUE(p->colors[i].r == colors[i].r && p->colors[i].g == colors[i].g &&
                    p->colors[i].b == colors[i].b)
            << "entry " << i;
    }
    // The snapshot includes the padding, so any write into the source's memory is caught.
    EXPECT_EQ(std::vector<Uint8>(pixels, pixels + source->pitch * 3), before);
}

INSTANTIATE_TEST_SUITE_P(Scales, Replication, testing::Values(1, 2, 3),
                         [](const auto& info) { return "x" + std::to_string(info.param); });

struct LimitCase
{
    const char* name;
    int width, height, depth, scale;
    // Whether a surface is expected back; false stands for a null result, not for the end of the
    // process.
    bool made;
};

class Limits : public Scaler, public testing::WithParamInterface<LimitCase>
{
};

// A target side beyond 16 bits would wrap to a small surface that the replication then
// overruns; it is not made, and neither is one from a source that is not 8-bit. The sources
// lie over packed pixels, as the back buffer's are.
TEST_P(Limits, TargetOnlyMadeWhenItFitsSdlSizes)
{
    const LimitCase& c = GetParam();
    // SDL uses this memory in place and doesn't free it. The vector is declared before the surface
    // so that it is destroyed after it.
    std::vector<Uint8> pixels(static_cast<size_t>(c.width) * c.height * (c.depth / 8));
    SurfacePtr source(SDL_CreateRGBSurfaceFrom(pixels.data(), c.width, c.height, c.depth,
                                               c.width * (c.depth / 8), 0, 0, 0, 0),
                      SDL_FreeSurface);
    ASSERT_NE(source, nullptr);
    SurfacePtr target = Scaled(static_cast<unsigned char>(c.scale), source.get());
    EXPECT_EQ(target != nullptr, c.made);
    if (target) {
        EXPECT_EQ(target->w, c.width * c.scale);
        EXPECT_EQ(target->h, c.height * c.scale);
    }
}

// 5461 * 3 = 16383 fits. 32768 * 2 = 65536 would be 0 in 16 bits, and 21846 * 3 = 65538 would be
// 2, a tiny surface for a very long row.
INSTANTIATE_TEST_SUITE_P(Sizes, Limits,
                         testing::Values(LimitCase{"Wide", 5461, 2, 8, 3, true},
                                         LimitCase{"WidthWrapsTo0", 32768, 1, 8, 2, false},
                                         LimitCase{"WidthWrapsTo2", 21846, 1, 8, 3, false},
                                         LimitCase{"HeightWrapsTo0", 1, 32768, 8, 2, false},
                                         LimitCase{"SixteenBit", 4, 4, 16, 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Scaler, NullSourceGivesNull)
{
    // Scale 1 converts the surface and scale 2 replicates pixels, so null is tried on both ways
    // through.
    EXPECT_EQ(Scaled(1, nullptr), nullptr);
    EXPECT_EQ(Scaled(2, nullptr), nullptr);
}

class BadScale : public Scaler, public testing::WithParamInterface<int>
{
};

TEST_P(BadScale, EndsProcessWithStatusMinusOneAndOneErrorLine)
{
    // An ordinary full-size source, so that only the scale can be the reason for the error.
    SurfacePtr source = Make(320, 200);
    EXPECT_EXIT(Scaled(static_cast<unsigned char>(GetParam()), source.get()),
                testing::ExitedWithCode(255),
                "^ERROR: Can't show the picture at scale " + std::to_string(GetParam()) +
                    ": the scale must be 1, 2 or 3!\n$");
}

// 0 and 4 lie just outside the accepted range, and 255 is the largest value an unsigned char
// holds.
INSTANTIATE_TEST_SUITE_P(Scales, BadScale, testing::Values(0, 4, 255),
                         [](const auto& info) { return "x" + std::to_string(info.param); });

} // namespace
