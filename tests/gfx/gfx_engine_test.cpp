// The engine on SDL's dummy video driver, whose 8-bit screen surface keeps its pixels and
// palette in memory where a test can read them.
#include "gfx/gfx_engine.h"

#include "fileio/palette.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Image = std::vector<unsigned char>;

// Gives each test its own SDL session. Engines are locals of the test bodies, so they are
// destroyed before TearDown shuts SDL down.
class Engine : public testing::Test
{
protected:
    void SetUp() override
    {
        // In this style the death-test child runs the test program anew instead of continuing from
        // a bare fork, so it goes through SetUp and starts its own SDL.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override { SDL_Quit(); }

    static Image ActiveImage(GFXEngine& engine)
    {
        // 320 x 200 bytes. The 0xEE filling makes bytes that GetActiveImage leaves unwritten stand
        // out.
        Image image(64000, 0xEE);
        engine.GetActiveImage(image.data());
        return image;
    }

    // Returns a copy, so a snapshot taken before a palette change can be compared with one taken
    // after it. The palette pointer is only there because the modes set here are 8-bit.
    static std::vector<SDL_Color> ScreenPalette()
    {
        const SDL_Palette* p = SDL_GetVideoSurface()->format->palette;
        return std::vector<SDL_Color>(p->colors, p->colors + p->ncolors);
    }
};

// Joins the SDL session to a case table, since TEST_P needs a fixture that is both a Test and a
// WithParamInterface.
template <class Case> class EngineWith : public Engine, public testing::WithParamInterface<Case>
{
};

// Works for any case type with a name member. GoogleTest needs these names to be unique within a
// suite and free of spaces and punctuation.
auto CaseName = [](const auto& info) { return std::string(info.param.name); };

// Leaves out the unused fourth byte. Comparisons are written as ASSERT_TRUE(a == b), because
// ASSERT_EQ would compare inside GoogleTest, where lookup doesn't find an operator from this
// unnamed namespace.
bool operator==(const SDL_Color& a, const SDL_Color& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

// 256 different colours, so that no two indices can stand for each other in a blit.
std::unique_ptr<WWPalette> DistinctPalette()
{
    unsigned char sixBit[768];
    for (int i = 0; i < 256; ++i) {
        // Red holds the low six bits of the index and green its top two, spread over 0, 20, 40 and
        // 60. Index 200 gives 8, 60 and 55, all within six bits.
        sixBit[3 * i] = i & 63;
        sixBit[3 * i + 1] = (i >> 6) * 20;
        sixBit[3 * i + 2] = 63 - (i & 63);
    }
    return std::make_unique<WWPalette>(sixBit);
}

// Neighbours differ by 7 along a row and by 13 down a column, modulo 256, so a picture shifted by
// one pixel or one row doesn't match.
unsigned char Pattern(int x, int y)
{
    return static_cast<unsigned char>(x * 7 + y * 13);
}

struct ModeCase
{
    const char* name;
    int width, height, scale;
};

using Presentation = EngineWith<ModeCase>;

// The scale is the width over 320, truncated; the height plays no part.
TEST_P(Presentation, SetsModeAndPresentsBackBufferEnlargedByWidthOver320)
{
    const ModeCase& c = GetParam();
    // Capturing has to start before the constructor, which is what prints the mode line.
    testing::internal::CaptureStderr();
    GFXEngine engine(c.width, c.height, 8, SDL_SWSURFACE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Video Mode Set to " +
                                                          std::to_string(c.width) + "x" +
                                                          std::to_string(c.height) + "x8\n");

    auto palette = DistinctPalette();
    // The palette goes to the screen before the blit, so that the back buffer has the same colours
    // by the time the picture is shown and the indices survive the way to the screen.
    engine.SetPalette(palette.get());
    Image picture(64000);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            picture[y * 320 + x] = Pattern(x, y);
        }
    }
    engine.BlitData(picture.data(), 320, 200, nullptr, nullptr);
    engine.UpdateScreen();

    SDL_Surface* screen = SDL_GetVideoSurface();
    ASSERT_EQ(screen->w, c.width);
    const auto* pixels = static_cast<const unsigned char*>(screen->pixels);
    // Mismatches are counted, because a failing expectation per pixel could print hundreds of
    // thousands of messages at 960 x 600.
    int wrong = 0;
    for (int y = 0; y < 200 * c.scale; ++y) {
        for (int x = 0; x < 320 * c.scale; ++x) {
            // Rows are stepped by the pitch, which can exceed the width. At width 639 the scale is
            // 1, so only the left 320 columns are compared.
            wrong += pixels[y * screen->pitch + x] != Pattern(x / c.scale, y / c.scale);
        }
    }
    EXPECT_EQ(wrong, 0);
    const auto shown = ScreenPalette();
    for (int i = 0; i < 256; ++i) {
        ASSERT_TRUE(shown[i] == palette->Colors()[i]) << "entry " << i;
    }
}

// 639 / 320 truncates to 1 and 640 / 320 is exactly 2, so these two sit on either side of the
// step.
INSTANTIATE_TEST_SUITE_P(Widths, Presentation,
                         testing::Values(ModeCase{"W320", 320, 200, 1},
                                         ModeCase{"W639", 639, 200, 1},
                                         ModeCase{"W640", 640, 400, 2},
                                         ModeCase{"W960", 960, 600, 3}),
                         CaseName);

TEST_F(Engine, ScaleFourEndsProcessWithAnErrorAtFirstUpdate)
{
    EXPECT_EXIT(
        {
            GFXEngine engine(1280, 800, 8, SDL_SWSURFACE);
            engine.UpdateScreen();
        },
        testing::ExitedWithCode(255),
        "^Video Mode Set to 1280x800x8\nERROR: Can't show the picture at scale 4: the scale "
        "must be 1, 2 or 3!\n$");
}

TEST_F(Engine, QuitEventIsReadAloneAndStaysRequested)
{
    // Only keeps the mode line out of the test's output; the text is dropped.
    testing::internal::CaptureStderr();
    GFXEngine engine(320, 200, 8, SDL_SWSURFACE);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(engine.QuitRequested());

    SDL_Event key = {};
    key.type = SDL_KEYDOWN;
    // The key press is queued ahead of the quit event, so the engine has to find the quit behind
    // another event without removing that one.
    ASSERT_EQ(SDL_PushEvent(&key), 0);
    EXPECT_FALSE(engine.QuitRequested());

    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 0);
    EXPECT_TRUE(engine.QuitRequested());
    EXPECT_TRUE(engine.QuitRequested());

    // The key press is still queued: no input but the quit request was taken.
    SDL_Event left;
    EXPECT_EQ(SDL_PeepEvents(&left, 1, SDL_PEEKEVENT, SDL_ALLEVENTS), 1);
    EXPECT_EQ(left.type, SDL_KEYDOWN);
}

struct RefusedCase
{
    const char* name;
    int width, height, flags;
};

using RefusedMode = EngineWith<RefusedCase>;

// Exactly one error line with the requested mode and a reason, and status -1.
TEST_P(RefusedMode, EndsProcessWithOneErrorLine)
{
    const RefusedCase& c = GetParam();
    // The reason may be any text on a single line. The anchors also exclude the usual mode line,
    // so a refused mode must not be announced as set.
    const std::string line = "^ERROR: Can't Set Video Mode to " + std::to_string(c.width) + "x" +
                             std::to_string(c.height) + "x8: [^\n]+!\n$";
    EXPECT_EXIT(GFXEngine(c.width, c.height, 8, c.flags), testing::ExitedWithCode(255), line);
}

// At one byte per pixel, 70000 exceeds a 16-bit pitch outright, while 65533 does so only after
// rounding up to a multiple of four, 65536. A width of 32000000 gives scale 100000, and -320 gives
// -1. A height of 65536 would be 0 in 16 bits.
INSTANTIATE_TEST_SUITE_P(Modes, RefusedMode,
                         testing::Values(RefusedCase{"SdlRefusesOpenGL", 320, 200, SDL_OPENGL},
                                         RefusedCase{"RowBeyond16BitPitch", 70000, 200, 0},
                                         RefusedCase{"RowRoundedPastPitch", 65533, 1, 0},
                                         RefusedCase{"HugeScale", 32000000, 20000000, 0},
                                         RefusedCase{"NegativeScale", -320, -200, 0},
                                         RefusedCase{"ZeroWidthOnly", 0, 200, 0},
                                         // SDL's own refusal: the engine lets 0 x 0 through
                                         RefusedCase{"ZeroScale", 0, 0, 0},
                                         RefusedCase{"TallerThan16Bit", 1, 65536, 0}),
                         CaseName);

TEST_F(Engine, WidestRowSdlAddressesIsAccepted)
{
    // 65532 is a multiple of four, so the row needs no padding and still fits a 16-bit pitch. The
    // scale would be 204, so this engine must not be asked to update the screen.
    GFXEngine engine(65532, 1, 8, SDL_SWSURFACE);
    EXPECT_EQ(SDL_GetVideoSurface()->w, 65532);
}

TEST_F(Engine, BackBufferStartsAtZeroAndClearsToValue)
{
    GFXEngine engine(320, 200, 8, SDL_SWSURFACE);
    EXPECT_EQ(ActiveImage(engine), Image(64000, 0));
    engine.ClearScreen(7);
    EXPECT_EQ(ActiveImage(engine), Image(64000, 7));
}

TEST_F(Engine, BlitDataPlacesBlockAtDestinationAndClipsAtScreenEdge)
{
    GFXEngine engine(320, 200, 8, SDL_SWSURFACE);
    engine.ClearScreen(1);
    unsigned char block[] = {10, 11, 12, //
                             13, 14, 15};
    // The destination's width and height are ignored by SDL's blit; the size comes from the block
    // or from the source rectangle.
    SDL_Rect inside = {10, 20, 0, 0};
    engine.BlitData(block, 3, 2, &inside, nullptr);
    // From (318, 199) only two columns and one row are left on the screen, so just 10 and 11 of
    // the block arrive.
    SDL_Rect corner = {318, 199, 0, 0};
    engine.BlitData(block, 3, 2, &corner, nullptr);
    SDL_Rect part = {1, 1, 2, 1}; // 14, 15
    SDL_Rect at = {100, 50, 0, 0};
    engine.BlitData(block, 3, 2, &at, &part);

    // Each entry is x, y and value. Everything else must keep the 1 from ClearScreen, so a stray
    // write anywhere fails the comparison.
    Image expected(64000, 1);
    const int placed[][3] = {{10, 20, 10},  {11, 20, 11}, {12, 20, 12},   {10, 21, 13},
                             {11, 21, 14},  {12, 21, 15}, {318, 199, 10}, {319, 199, 11},
                             {100, 50, 14}, {101, 50, 15}};
    for (const auto& p : placed) {
        expected[p[1] * 320 + p[0]] = static_cast<unsigned char>(p[2]);
    }
    EXPECT_EQ(ActiveImage(engine), expected);
    EXPECT_EQ(corner.w, 2); // SDL writes the clipped rectangle back
    EXPECT_EQ(corner.h, 1);
}

// On a fresh engine the back buffer still has SDL's default palette; the screen's new one comes
// with the blit, so every value but the key arrives as it is.
TEST_F(Engine, TransparentBlitLeavesZeroPixelsAloneAndCopiesTheOthers)
{
    GFXEngine engine(320, 200, 8, SDL_SWSURFACE);
    const auto palette = DistinctPalette();
    engine.SetPalette(palette.get());
    engine.ClearScreen(4);
    unsigned char block[] = {0, 1,   2,   3, //
                             0, 100, 200, 255};
    SDL_Rect at = {5, 5, 0, 0};
    engine.BlitDataWithTransparency(block, 4, 2, &at, nullptr);

    Image expected(64000, 4);
    // Builds the expected image by the rule itself: where the block holds 0, the 4 from
    // ClearScreen stays.
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            if (block[y * 4 + x] != 0) {
                expected[(5 + y) * 320 + 5 + x] = block[y * 4 + x];
            }
        }
    }
    EXPECT_EQ(ActiveImage(engine), expected);
}

struct PaletteCase
{
    const char* name;
    // A member pointer lets the same test body run through either blit; stored is the value
    // expected at the first pixel afterwards.
    void (GFXEngine::*blit)(void*, unsigned short, unsigned short, SDL_Rect*, SDL_Rect*);
    unsigned char stored;
};

using BlitPalette = EngineWith<PaletteCase>;

// The back buffer first takes SDL's default screen palette, in which 255 is white; then the
// screen palette becomes all black but white at 200. A white 200 blitted into a back buffer
// that receives the new palette stays 200; one that kept the default would become 255.
TEST_P(BlitPalette, BackBufferTakesScreenPaletteFromEveryBlit)
{
    GFXEngine engine(320, 200, 8, SDL_SWSURFACE);
    unsigned char zero = 0;
    SDL_Rect aside = {300, 100, 0, 0};
    // This first blit hands the default palette to the back buffer. It lands at (300, 100), away
    // from the pixel examined at the end.
    engine.BlitData(&zero, 1, 1, &aside, nullptr);
    unsigned char sixBit[768] = {};
    sixBit[3 * 200] = sixBit[3 * 200 + 1] = sixBit[3 * 200 + 2] = 63;
    WWPalette palette(sixBit);
    engine.SetPalette(&palette);

    unsigned char white = 200;
    (engine.*GetParam().blit)(&white, 1, 1, nullptr, nullptr);
    EXPECT_EQ(ActiveImage(engine)[0], GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Blits, BlitPalette,
                         testing::Values(PaletteCase{"BlitData", &GFXEngine::BlitData, 200},
                                         PaletteCase{"Transparent",
                                                     &GFXEngine::BlitDataWithTransparency, 200}),
                         CaseName);

TEST_F(Engine, SetPaletteWithNullChangesNothing)
{
    GFXEngine engine(320, 200, 8, SDL_SWSURFACE);
    const auto initial = ScreenPalette();
    engine.SetPalette(nullptr);
    const auto after = ScreenPalette();
    ASSERT_EQ(after.size(), initial.size());
    for (size_t i = 0; i < initial.size(); ++i) {
        ASSERT_TRUE(after[i] == initial[i]) << "entry " << i;
    }
}

} // namespace
