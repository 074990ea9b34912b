// Plays animations written by WriteWsa on SDL's dummy video driver, which gives a real 8-bit
// palettized screen, and after every frame compares the screen's pixels and palette with the
// picture that was encoded.
#include "anim/wsa_image.h"
#include "fileio/palette_file.h"
#include "support/named_case.h"

#include "anim/wsa_fixtures.h"
#include "anim/wsa_writer.h"
#include "fileio/palette.h"
#include "gfx/gfx_engine.h"
#include "support/scratch_dir.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using Picture = std::vector<unsigned char>;

enum class PaletteSource
{
    None,       // the screen keeps SDL's colours
    Embedded,   // in the animation file
    Raw,        // a 768-byte palette file, as "-p" loads it
    Compressed, // a compressed palette file, as "-p" loads it
};

struct PlayCase
{
    const char* name;
    unsigned int headerLength;
    unsigned int width, height, xpos, ypos;
    PaletteSource palette;
    bool loop;
    bool continuation;       // frame 0 stores no data: the picture is already on screen
    unsigned int background; // the back buffer's pixels before SetupAnimation
    int scale;
};

VORN_PRINT_CASE_BY_NAME(PlayCase)

constexpr unsigned int kFrames = 3;

// Distinct pictures of diagonal bands that move from frame to frame, in runs of 4 pixels so that
// even a whole screen's change fits one frame's delta.
Picture Draw(unsigned int frame, unsigned int width, unsigned int height)
{
    Picture pic(width * height);
    for (unsigned int y = 0; y < height; y++)
        for (unsigned int x = 0; x < width; x++)
            pic[y * width + x] = static_cast<unsigned char>(1 + (x / 4 + y / 2 + 3 * frame) % 200);
    return pic;
}

// What the 320 x 200 back buffer holds after `frame`: the background, and under the animation
// the background XOR the encoded picture (every delta is an XOR, applied to the screen that was
// under the animation). A picture that is already on screen is not stored in frame 0.
std::vector<unsigned char> ExpectedScreen(const PlayCase& c, const std::vector<Picture>& pictures,
                                          unsigned int frame)
{
    std::vector<unsigned char> screen(320 * 200, static_cast<unsigned char>(c.background));
    const Picture& pic = pictures[frame % pictures.size()];
    for (unsigned int r = 0; r < c.height && c.ypos + r < 200; r++)
        for (unsigned int col = 0; col < c.width && c.xpos + col < 320; col++) {
            unsigned char v = pic[r * c.width + col];
            if (c.continuation)
                v ^= pictures[0][r * c.width + col];
            screen[(c.ypos + r) * 320 + c.xpos + col] ^= v;
        }
    return screen;
}

// Compares the screen surface with the back buffer `expected`, enlarged by `scale`.
testing::AssertionResult ScreenShows(const std::vector<unsigned char>& expected, int scale)
{
    SDL_Surface* screen = SDL_GetVideoSurface();
    if (!screen || screen->format->BitsPerPixel != 8)
        return testing::AssertionFailure() << "no 8-bit screen";
    if (screen->w != 320 * scale || screen->h != 200 * scale)
        return testing::AssertionFailure() << "screen is " << screen->w << " x " << screen->h;
    SDL_LockSurface(screen);
    const auto* pixels = static_cast<const unsigned char*>(screen->pixels);
    for (int y = 0; y < screen->h; y++)
        for (int x = 0; x < screen->w; x++) {
            const unsigned int got = pixels[y * screen->pitch + x];
            const unsigned int want = expected[(y / scale) * 320 + x / scale];
            if (got != want) {
                SDL_UnlockSurface(screen);
                return testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << got << ", expected " << want;
            }
        }
    SDL_UnlockSurface(screen);
    return testing::AssertionSuccess();
}

std::vector<SDL_Color> ScreenPalette()
{
    const SDL_Palette* p = SDL_GetVideoSurface()->format->palette;
    return std::vector<SDL_Color>(p->colors, p->colors + p->ncolors);
}

testing::AssertionResult PaletteIs(const std::vector<SDL_Color>& expected)
{
    const std::vector<SDL_Color> got = ScreenPalette();
    if (got.size() != expected.size())
        return testing::AssertionFailure() << got.size() << " colours";
    for (size_t i = 0; i < got.size(); i++)
        if (got[i].r != expected[i].r || got[i].g != expected[i].g || got[i].b != expected[i].b)
            return testing::AssertionFailure()
                   << "colour " << i << " is " << int(got[i].r) << "," << int(got[i].g) << ","
                   << int(got[i].b) << ", expected " << int(expected[i].r) << ","
                   << int(expected[i].g) << "," << int(expected[i].b);
    return testing::AssertionSuccess();
}

class PlayTest : public testing::TestWithParam<PlayCase>
{
protected:
    void SetUp() override { SDL_Init(SDL_INIT_VIDEO); }
    void TearDown() override { SDL_Quit(); }
};

TEST_P(PlayTest, EveryFrameShowsItsPictureInTheFileColours)
{
    const PlayCase& c = GetParam();
    const ScratchDir dir("wsa_image_test");
    const std::vector<unsigned char> six = vorn::fixtures::TestPalette();

    std::vector<Picture> pictures;
    for (unsigned int f = 0; f < kFrames; f++)
        pictures.push_back(Draw(f, c.width, c.height));
    // The writer refuses what the viewer must still cope with: a position off the screen and a
    // last table entry in a short header. Such files are made by changing a written one.
    const bool fits = c.xpos + c.width <= 320 && c.ypos + c.height <= 200;
    const bool loops = c.loop && c.headerLength == 14; // only this layout plays a loop frame
    vorn::WsaWriteOptions options;
    options.headerLength = c.headerLength;
    options.xpos = fits ? c.xpos : 0;
    options.ypos = fits ? c.ypos : 0;
    options.palette = c.palette == PaletteSource::Embedded ? six.data() : nullptr;
    options.loop = loops;
    options.continuation = c.continuation;
    std::vector<unsigned char> file;
    std::string problem;
    ASSERT_TRUE(vorn::WriteWsa(pictures, c.width, c.height, options, &file, &problem)) << problem;
    if (!fits && c.headerLength == 14) {
        file[2] = c.xpos & 0xFF, file[3] = static_cast<unsigned char>(c.xpos >> 8);
        file[4] = c.ypos & 0xFF, file[5] = static_cast<unsigned char>(c.ypos >> 8);
    } else if (!fits) {
        ASSERT_EQ(c.headerLength, 12u);
        file[6] = static_cast<unsigned char>(c.xpos), file[7] = static_cast<unsigned char>(c.ypos);
    }
    if (c.loop && !loops) {
        const size_t last = c.headerLength + 4 * (kFrames + 1);
        file[last] = static_cast<unsigned char>(file.size() & 0xFF);
        file[last + 1] = static_cast<unsigned char>(file.size() >> 8);
    }
    const std::string path = dir.Write("anim.wsa", file);
    const std::string raw = dir.Write("raw.pal", six);
    const std::string compressed = dir.Write("compressed.pal", vorn::EncodePaletteFile(six.data()));

    testing::internal::CaptureStderr();
    auto image = std::make_unique<WSAImage>(path.c_str());
    auto engine =
        std::make_unique<GFXEngine>(320 * c.scale, 200 * c.scale, 8, SDL_HWSURFACE | SDL_DOUBLEBUF);
    std::vector<SDL_Color> colours = ScreenPalette();
    engine->ClearScreen(c.background);
    image->SetupAnimation(engine.get());
    EXPECT_EQ(image->HasPalette(), c.palette == PaletteSource::Embedded);

    std::unique_ptr<WWPalette> external;
    if (c.palette == PaletteSource::Raw)
        external = std::make_unique<WWPalette>(raw.c_str());
    if (c.palette == PaletteSource::Compressed)
        external = std::make_unique<WWPalette>(compressed.c_str());
    engine->SetPalette(external.get());
    if (c.palette != PaletteSource::None)
        for (unsigned int i = 0; i < 256; i++)
            colours[i] = {static_cast<Uint8>(six[3 * i] * 4),
                          static_cast<Uint8>(six[3 * i + 1] * 4),
                          static_cast<Uint8>(six[3 * i + 2] * 4), 0};

    const unsigned int played = kFrames + (loops ? 1 : 0);
    for (unsigned int f = 0; f < played; f++) {
        image->Animate(f, f + 1);
        EXPECT_TRUE(ScreenShows(ExpectedScreen(c, pictures, f), c.scale)) << "frame " << f;
        EXPECT_TRUE(PaletteIs(colours)) << "frame " << f;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("WARNING"), std::string::npos) << err;
    EXPECT_EQ(err.find("Looping WSA") != std::string::npos, loops) << err;

    image.reset();
    engine.reset();
}

// clang-format off
const PlayCase kPlayCases[] = {
    // name                              hdr   w    h    x    y  palette                      loop   cont.  bg scale
    {"FullScreenEmbeddedPaletteScale1",  14, 320, 200,   0,   0, PaletteSource::Embedded,   false, false, 0, 1},
    {"OffOriginLoopFrameScale2",         14,  48,  30, 100,  60, PaletteSource::Embedded,   true,  false, 0, 2},
    {"DrawnOverWhatIsOnScreen",          14,  40,  20,  30,  40, PaletteSource::Embedded,   false, false, 9, 1},
    {"FrameWithoutDataChangesNothing",   14,  40,  20,  30,  40, PaletteSource::Embedded,   false, true,  9, 1},
    {"ShortHeaderNoPaletteScale3",       12,  32,  24, 200, 150, PaletteSource::None,       false, false, 0, 3},
    {"ShortHeaderRawPaletteFile",        12,  64,  40,  10,   5, PaletteSource::Raw,        false, false, 0, 1},
    {"ShortHeaderCompressedPaletteFile", 12,  64,  40, 250, 100, PaletteSource::Compressed, false, false, 0, 2},
    {"ShortHeaderLastEntryDoesNotLoop",  12,  16,  16,  10,  10, PaletteSource::None,       true,  false, 0, 1},
    {"ClippedAtTheScreenEdges",          12,  60,  40, 250, 180, PaletteSource::None,       false, false, 5, 1},
    {"PositionFarBeyondTheScreen",       14,  50,  10, 40000, 3, PaletteSource::Embedded,   false, false, 5, 1},
    {"TenByteHeaderAtTheOrigin",         10,  30,  20,   0,   0, PaletteSource::Embedded,   false, false, 0, 2},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Layouts, PlayTest, testing::ValuesIn(kPlayCases), CaseName());

class Playback : public testing::Test
{
protected:
    void SetUp() override { SDL_Init(SDL_INIT_VIDEO); }
    void TearDown() override { SDL_Quit(); }
};

// A frame of no pixels is blitted like any other: the blit of nothing still gives the back
// buffer the file's colours, without which every update would remap its pixels to them (black
// 0 would become 1, the first black entry, in a palette whose colour 0 is white).
TEST_F(Playback, ZeroAreaFrameBringsTheFileColoursToTheBackBuffer)
{
    const struct
    {
        unsigned int width, height;
    } sizes[] = {{0, 0}, {8, 0}, {0, 4}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        const ScratchDir dir("wsa_image_test");
        const vorn::fixtures::WsaFile f = vorn::fixtures::Animation(
            14, size.width, size.height, {vorn::fixtures::Literal80(vorn::fixtures::kEnd40)},
            nullptr, true);
        std::vector<unsigned char> file = f.Build();
        std::fill(file.begin() + f.TableEnd(), file.begin() + f.DataStart(), 0);
        std::fill(file.begin() + f.TableEnd(), file.begin() + f.TableEnd() + 3, 63);
        const std::string path = dir.Write("empty.wsa", file);

        testing::internal::CaptureStderr();
        {
            WSAImage image(path.c_str());
            GFXEngine engine(320, 200, 8, SDL_SWSURFACE);
            image.SetupAnimation(&engine);
            image.Animate(0, 1);
            EXPECT_TRUE(ScreenShows(std::vector<unsigned char>(320 * 200, 0), 1));
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("WARNING"), std::string::npos) << err;
    }
}

// 65,535 counted frames and a loop frame: one more than 16 bits count. Frame 0 paints the
// 4 x 2 rectangle with 1, frame 1 with 2, and the frames after it change nothing.
TEST(ManyFrames, LoopingFileOf65535FramesPlaysFromItsFirstFrame)
{
    SDL_Init(SDL_INIT_VIDEO);
    const ScratchDir dir("wsa_image_test");
    std::vector<Picture> pictures(vorn::kMaxFrames, Picture(8, 2));
    pictures[0] = Picture(8, 1);
    vorn::WsaWriteOptions options;
    options.loop = true;
    std::vector<unsigned char> file;
    std::string problem;
    ASSERT_TRUE(vorn::WriteWsa(pictures, 4, 2, options, &file, &problem)) << problem;
    const std::string path = dir.Write("many.wsa", file);

    testing::internal::CaptureStderr();
    auto image = std::make_unique<WSAImage>(path.c_str());
    auto engine = std::make_unique<GFXEngine>(320, 200, 8, SDL_HWSURFACE | SDL_DOUBLEBUF);
    image->SetupAnimation(engine.get());
    EXPECT_EQ(image->GetNumFrames(), 65536u);
    image->Animate(0, 2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.substr(0, 18), "NumFrames = 65535\n");
    EXPECT_NE(err.find("Looping WSA\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("WARNING"), std::string::npos) << err;

    std::vector<unsigned char> back(320 * 200);
    engine->GetActiveImage(back.data());
    for (unsigned int y = 0; y < 2; y++)
        for (unsigned int x = 0; x < 4; x++)
            EXPECT_EQ(back[y * 320 + x], 2) << x << ", " << y;
    EXPECT_EQ(back[4], 0);

    image.reset();
    engine.reset();
    SDL_Quit();
}

// A quit request that is waiting when playback starts ends it before the first frame.
TEST(QuitRequest, AnimateShowsNoFrameOnceTheUserAskedToEnd)
{
    SDL_Init(SDL_INIT_VIDEO);
    const ScratchDir dir("wsa_image_test");
    std::vector<unsigned char> file;
    std::string problem;
    ASSERT_TRUE(vorn::WriteWsa({Picture(8, 5), Picture(8, 6)}, 4, 2, {}, &file, &problem))
        << problem;
    const std::string path = dir.Write("anim.wsa", file);

    testing::internal::CaptureStderr();
    auto image = std::make_unique<WSAImage>(path.c_str());
    auto engine = std::make_unique<GFXEngine>(320, 200, 8, SDL_HWSURFACE | SDL_DOUBLEBUF);
    image->SetupAnimation(engine.get());
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 0);
    image->Animate(0, 2);
    testing::internal::GetCapturedStderr();

    std::vector<unsigned char> back(320 * 200, 0xEE);
    engine->GetActiveImage(back.data());
    EXPECT_EQ(back, std::vector<unsigned char>(320 * 200, 0));
    EXPECT_TRUE(engine->QuitRequested());

    image.reset();
    engine.reset();
    SDL_Quit();
}

} // namespace
