// wsatool export, run as a program: exported GIFs and PNGs are read back and compared pixel for
// pixel and colour for colour with the frames the viewer plays; damaged, invalid and existing
// files are handled as promised; a batch converts a folder's worth and sums up.
#include "anim/wsa_fixtures.h"
#include "anim/wsa_writer.h"
#include "codec/generated_animations.h"
#include "image/image_read.h"
#include "image/image_write.h"
#include "inspect/palette.h"
#include "support/cps_fixture.h"
#include "support/named_case.h"
#include "support/pak_fixture.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "wsatool_program.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using vorn::IndexedImage;
using vorn::Rgb;
using vorn::fixtures::Bytes;

// The pictures an animation is meant to show. The tests encode them with Wsa, run the program on
// the result and hold what it writes against these same frames.
struct Pictures
{
    unsigned int width = 0, height = 0;
    // One palette index per pixel, row after row without padding: pixel (x, y) of frame f is
    // frames[f][y * width + x].
    std::vector<Bytes> frames;
};

// Keeps just the size and the frames of the generated animation. A test picks the kind of motion
// its export path needs, and a different seed where it needs several animations.
Pictures Generated(vorn::testing::AnimationKind kind, unsigned int w, unsigned int h,
                   unsigned int count, uint32_t seed = 1)
{
    const auto anim = vorn::testing::GenerateAnimation(kind, w, h, count, seed);
    return Pictures{anim.width, anim.height, anim.frames};
}

// Encodes `p` as the bytes of a WSA file. `layout` is the header length in bytes, which selects
// the file layout; a null `palette` makes a file without colours of its own, and `loop` adds the
// frame that leads from the last picture back to the first.
Bytes Wsa(const Pictures& p, const unsigned char* palette, unsigned int layout = 14,
          bool loop = false)
{
    vorn::WsaWriteOptions options;
    options.headerLength = layout;
    options.palette = palette;
    options.loop = loop;
    Bytes out;
    std::string problem;
    // A failed write is recorded but does not stop the test, since gtest's ASSERT macros need a
    // function returning void. The caller then goes on with whatever `out` holds.
    EXPECT_TRUE(vorn::WriteWsa(p.frames, p.width, p.height, options, &out, &problem)) << problem;
    return out;
}

// The viewer's colours: 6-bit values times 4.
std::vector<Rgb> Colours(const Bytes& sixBit, bool fullRange = false)
{
    // Just the pointer is passed, so `sixBit` must hold a full palette: 256 colours of three
    // bytes, 768 in all.
    return vorn::SixBitToRgb(sixBit.data(), fullRange);
}

// Images are compared by colour and not by index, so an exported file may number its colours
// differently from the animation and still pass.
bool SameColour(const Rgb& a, const Rgb& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

// `got` shows `picture` (width x height) enlarged by `scale` at (x0, y0), in `colours`.
void ExpectShows(const IndexedImage& got, const Bytes& picture, unsigned int width,
                 unsigned int height, unsigned int scale, const std::vector<Rgb>& colours,
                 const std::string& what, unsigned int x0 = 0, unsigned int y0 = 0)
{
    // The ASSERTs here return from this helper alone; the calling test runs on after a failure.
    // The size checks come first because the loops below index `got.pixels` without checking. They
    // ask for at least the enlarged size, not exactly it, so that one cell of a larger sheet can
    // be checked too.
    ASSERT_GE(got.width, x0 + width * scale) << what;
    ASSERT_GE(got.height, y0 + height * scale) << what;
    ASSERT_EQ(got.pixels.size(), size_t(got.width) * got.height) << what;
    int wrong = 0;
    for (unsigned int y = 0; y < height * scale; y++)
        for (unsigned int x = 0; x < width * scale; x++) {
            // Integer division undoes the enlargement: at scale 3 the output pixels 6, 7 and 8 of
            // a row all come from source column 2.
            const unsigned char want = picture[(y / scale) * width + x / scale];
            // The row stride is the whole image's width, while x0 and y0 shift to the cell being
            // checked. Only with x0 = y0 = 0 and an image of the picture's own enlarged size does
            // this match the plain layout.
            const unsigned char have = got.pixels[(y0 + y) * got.width + x0 + x];
            // An index past the end of the stored palette would make the lookup in the next line
            // read out of bounds. Exported palettes may be shorter than 256 entries, so this can
            // really happen with a wrong file.
            ASSERT_LT(have, got.palette.size()) << what;
            // `wrong` goes up for each differing pixel, but the first three alone are described,
            // which keeps a wholly wrong picture from flooding the log. The check after the loops
            // reports the full count.
            if (!SameColour(got.palette[have], colours[want]) && wrong++ < 3)
                ADD_FAILURE() << what << ": pixel " << x << "," << y << " has colour " << int(have)
                              << ", the frame has " << int(want);
        }
    EXPECT_EQ(wrong, 0) << what;
}

// Reads a GIF back as whole frames, each composited over those before it. On failure the test is
// marked failed and the frames may be missing, so callers assert the count before they index.
std::vector<IndexedImage> ReadGif(const std::string& path)
{
    std::vector<IndexedImage> frames;
    std::string problem;
    EXPECT_TRUE(vorn::ReadGif(path.c_str(), &frames, &problem)) << path << ": " << problem;
    return frames;
}

// Like ReadGif, this marks the test failed when the file cannot be read but still returns an
// image; ExpectShows then stops at its size checks if that image is empty.
IndexedImage ReadPng(const std::string& path)
{
    IndexedImage image;
    std::string problem;
    EXPECT_TRUE(vorn::ReadPng(path.c_str(), &image, &problem)) << path << ": " << problem;
    return image;
}

// The image descriptors of a GIF, as stored: where each frame's rectangle lies.
std::vector<GifImageDesc> StoredRectangles(const std::string& path)
{
    // Goes to giflib directly, because ReadGif returns composited frames and so hides how small
    // the stored rectangles are.
    std::vector<GifImageDesc> out;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    // DGifSlurp loads every image record at once, which is what fills ImageCount and SavedImages.
    // The null test must come first, as a file that failed to open has no handle to slurp.
    if (!gif || DGifSlurp(gif) != GIF_OK) {
        ADD_FAILURE() << "giflib cannot read " << path;
    } else {
        for (int i = 0; i < gif->ImageCount; i++)
            out.push_back(gif->SavedImages[i].ImageDesc);
    }
    // The handle needs closing after a failed slurp as well as after a good one, so this stands
    // outside the branches above.
    if (gif)
        DGifCloseFile(gif, &error);
    return out;
}

// The colours most tests embed in their files or pass with -p: 768 bytes of 6-bit values. Wrap it
// in Colours before comparing it with an exported palette.
const Bytes kPalette = vorn::fixtures::TestPalette();

// Follows one animation through the default export, through --delay with --once, and through the
// shortest delays, reading each GIF back.
TEST(WsatoolExport, GifHoldsEveryFrameInItsColoursWithTheDelayAndLoop)
{
    ScratchDir dir;
    const Pictures p = Generated(vorn::testing::AnimationKind::SparseMotion, 64, 40, 8);
    const std::string wsa = dir.Write("sprites.wsa", Wsa(p, kPalette.data()));

    const ProgramResult r = Wsatool({"export", wsa, "-o", dir.Path("out.gif")});
    // An ASSERT, as the rest of the test reads the file this run writes. Standard error goes into
    // the message because it says why the export failed.
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    const std::vector<IndexedImage> frames = ReadGif(dir.Path("out.gif"));
    ASSERT_EQ(frames.size(), p.frames.size());
    for (size_t i = 0; i < frames.size(); i++) {
        ExpectShows(frames[i], p.frames[i], p.width, p.height, 1, Colours(kPalette),
                    "frame " + std::to_string(i));
        // Without --delay a frame lasts 100 ms.
        EXPECT_EQ(frames[i].delayMs, 100u);
    }
    const Bytes bytes = ScratchDir::Read(dir.Path("out.gif"));
    // The loop is stored as a GIF application extension whose identifier is plain text, so
    // searching the raw bytes finds it. The same search must come up empty for the --once export
    // further down.
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("NETSCAPE2.0"), std::string::npos) << "no loop extension";

    ASSERT_EQ(
        Wsatool({"export", wsa, "-o", dir.Path("once.gif"), "--delay", "250", "--once"}).exitStatus,
        0);
    const std::vector<IndexedImage> once = ReadGif(dir.Path("once.gif"));
    ASSERT_EQ(once.size(), p.frames.size());
    // GIF counts delays in hundredths of a second, so 250 ms is stored as 25 and reads back
    // without rounding.
    EXPECT_EQ(once[3].delayMs, 250u);
    const Bytes onceBytes = ScratchDir::Read(dir.Path("once.gif"));
    EXPECT_EQ(std::string(onceBytes.begin(), onceBytes.end()).find("NETSCAPE2.0"),
              std::string::npos);

    // A hundredth of a second is written as asked, with a warning that it plays slower where
    // most look at GIFs; PNG frames have no delay to warn of.
    const std::string warning = "wsatool: --delay 10: warning: browsers and most players show a "
                                "GIF frame of 10 ms for 100 ms; 20 ms is the shortest they keep\n";
    const ProgramResult quick =
        Wsatool({"export", wsa, "-o", dir.Path("quick.gif"), "--delay", "10"});
    EXPECT_EQ(quick.exitStatus, 0);
    EXPECT_EQ(quick.err, warning);
    // The warning changes nothing in the file: 10 ms is stored as one hundredth and is read back
    // as 10, not raised to 20.
    EXPECT_EQ(ReadGif(dir.Path("quick.gif"))[0].delayMs, 10u);
    // Two runs that must stay silent: a GIF at exactly 20 ms, the lowest delay without a warning,
    // and a PNG sequence at 10 ms.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-o", dir.Path("twenty.gif"), "--delay", "20"},
          std::vector<std::string>{"-o", dir.Path("f%d.png"), "--delay", "10"}}) {
        std::vector<std::string> all = {"export", wsa};
        all.insert(all.end(), args.begin(), args.end());
        const ProgramResult r = Wsatool(all);
        // args[1] is the output path, which tells the two runs apart in a failure message.
        EXPECT_EQ(r.exitStatus, 0) << args[1];
        EXPECT_EQ(r.err, "") << args[1];
    }
}

// Enlarged frames are remade from the rows each delta reached: every frame of small scattered
// changes must still show whole, in GIFs and PNG frames alike.
TEST(WsatoolExport, EnlargedFramesOfScatteredChangesShowEveryFrame)
{
    for (const auto kind : {vorn::testing::AnimationKind::SparseMotion,
                            vorn::testing::AnimationKind::ScatteredRuns}) {
        // A fresh folder for each kind, since both rounds write the same names and an existing
        // output is refused without --force.
        ScratchDir dir;
        const Pictures p = Generated(kind, 96, 60, 10);
        const std::string wsa = dir.Write("scattered.wsa", Wsa(p, kPalette.data()));
        // Scale 3 turns the 96 x 60 frames into 288 x 180. The PNG run below uses scale 2, giving
        // 192 x 120, so the row bookkeeping is tried with two different factors.
        ASSERT_EQ(Wsatool({"export", wsa, "-o", dir.Path("out.gif"), "--scale", "3"}).exitStatus,
                  0);
        ASSERT_EQ(Wsatool({"export", wsa, "-o", dir.Path("f%d.png"), "--scale", "2"}).exitStatus,
                  0);
        const std::vector<IndexedImage> frames = ReadGif(dir.Path("out.gif"));
        ASSERT_EQ(frames.size(), p.frames.size());
        for (size_t i = 0; i < frames.size(); i++) {
            const std::string what = "frame " + std::to_string(i);
            ExpectShows(frames[i], p.frames[i], p.width, p.height, 3, Colours(kPalette),
                        "GIF " + what);
            ExpectShows(ReadPng(dir.Path("f" + std::to_string(i) + ".png")), p.frames[i], p.width,
                        p.height, 2, Colours(kPalette), "PNG " + what);
        }
    }
}

TEST(WsatoolExport, GifFramesStoreOnlyTheRectangleThatChanged)
{
    // A whole screen in which frame k lights a 3 x 2 block at (10k, 5k); nothing else moves.
    Pictures p{320, 200, {}};
    // The background index 7 lies outside the block values 1 to 5, so all six pixels of a new
    // block differ from what was there and the changed rectangle is exactly 3 x 2.
    Bytes picture(320 * 200, 7);
    p.frames.push_back(picture);
    for (unsigned int k = 1; k < 6; k++) {
        // For k = 2 this sets columns 20 to 22 of rows 10 and 11. Earlier blocks stay lit, so a
        // rectangle covering more than the newest block would mean the export compared with the
        // wrong frame.
        for (unsigned int y = 0; y < 2; y++)
            for (unsigned int x = 0; x < 3; x++)
                picture[(5 * k + y) * 320 + 10 * k + x] = static_cast<unsigned char>(k);
        // push_back copies the picture as it stands, so later changes to `picture` leave the
        // stored frames alone.
        p.frames.push_back(picture);
    }
    ScratchDir dir;
    const std::string wsa = dir.Write("sparse.wsa", Wsa(p, kPalette.data()));
    ASSERT_EQ(Wsatool({"export", wsa, "-o", dir.Path("sparse.gif")}).exitStatus, 0);

    const std::vector<GifImageDesc> rects = StoredRectangles(dir.Path("sparse.gif"));
    ASSERT_EQ(rects.size(), 6u);
    // The first frame has nothing before it to differ from, so it is stored as the whole screen.
    EXPECT_EQ(rects[0].Width, 320);
    EXPECT_EQ(rects[0].Height, 200);
    for (int k = 1; k < 6; k++) {
        // For k = 3 the stored rectangle must sit at (30, 15).
        EXPECT_EQ(rects[k].Left, 10 * k);
        EXPECT_EQ(rects[k].Top, 5 * k);
        EXPECT_EQ(rects[k].Width, 3);
        EXPECT_EQ(rects[k].Height, 2);
    }
    const std::vector<IndexedImage> frames = ReadGif(dir.Path("sparse.gif"));
    ASSERT_EQ(frames.size(), 6u);
    // The last frame shows all five blocks, though its own rectangle holds one. It comes out right
    // only if the small rectangles build up on each other.
    ExpectShows(frames[5], p.frames[5], 320, 200, 1, Colours(kPalette), "last frame");
}

// In a GIF a transparent pixel lets the canvas beneath show through, so drawing index 0 cannot
// clear a pixel that already has a colour. The area must first be cleared, or the picture redrawn;
// the frames below need that in several places.
TEST(WsatoolExport, TransparentGifShowsPixelsThatTurnZeroAsTransparent)
{
    // Pixels turn 0 in every frame, inside and outside the rectangle of the frame before.
    Pictures p{6, 4, {}};
    // Six pixels per row, four rows. The 0 pixels of the third row are transparent from the start.
    p.frames.push_back(
        Bytes{1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 0, 0, 3, 3, 0, 0, 4, 4, 4, 4, 4, 4});
    // Pixels (1, 0) and (5, 3) turn 0, so the changes span columns 1 to 5 of all four rows.
    p.frames.push_back(
        Bytes{1, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 0, 0, 3, 3, 0, 0, 4, 4, 4, 4, 4, 0});
    // Pixels (2, 1) and (3, 1) turn 0, both inside the rectangle that changed in the frame before.
    p.frames.push_back(
        Bytes{1, 0, 1, 1, 1, 1, 2, 2, 0, 0, 2, 2, 0, 0, 3, 3, 0, 0, 4, 4, 4, 4, 4, 0});
    // The rest of the top row turns 0, which lies outside the two pixels changed just before. At
    // the same time (0, 2) goes from 0 to 5 and (5, 3) from 0 to 9, so transparent pixels also get
    // colours again.
    p.frames.push_back(
        Bytes{0, 0, 0, 0, 0, 0, 2, 2, 0, 0, 2, 2, 5, 0, 3, 3, 0, 0, 4, 4, 4, 4, 4, 9});
    ScratchDir dir;
    const std::string wsa = dir.Write("holes.wsa", Wsa(p, kPalette.data()));
    ASSERT_EQ(Wsatool({"export", wsa, "-o", dir.Path("holes.gif"), "--transparent"}).exitStatus, 0);
    const std::vector<IndexedImage> frames = ReadGif(dir.Path("holes.gif"));
    ASSERT_EQ(frames.size(), p.frames.size());
    // The reader composites like a browser; a transparent pixel shows the background, index 0.
    for (size_t i = 0; i < frames.size(); i++)
        EXPECT_EQ(frames[i].pixels, p.frames[i]) << "frame " << i;
}

// One set of options for exporting the same five-frame animation as a PNG sequence, with what the
// files must then be like.
struct PngCase
{
    const char* name;
    std::vector<std::string> options;
    unsigned int scale;
    // Whether the expected colours are stretched to the full 0 to 255 range instead of being the
    // 6-bit values times 4.
    bool fullRange;
    // The palette index the PNG marks as transparent, or -1 when it marks none.
    int transparent;
    std::vector<unsigned int> frames; // the frames written, by number
};

class WsatoolExportPng : public testing::TestWithParam<PngCase>
{
};

TEST_P(WsatoolExportPng, EachFrameIsAnIndexedPngWithThePalette)
{
    const PngCase& c = GetParam();
    ScratchDir dir;
    // Five frames, and a stored loop frame in each case, so the cases without --loop-frame also
    // prove that it is not exported unasked.
    const Pictures p = Generated(vorn::testing::AnimationKind::Noise, 24, 10, 5);
    const std::string wsa = dir.Write("noise.wsa", Wsa(p, kPalette.data(), 14, true));
    std::vector<std::string> args = {"export", wsa, "-o", dir.Path("f%03d.png")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProgramResult r = Wsatool(args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;

    // The input lies in the output folder, so it belongs to the expected listing.
    std::vector<std::string> names = {"noise.wsa"};
    for (unsigned int n : c.frames) {
        char name[16];
        // `name` has room to spare: "f005.png" takes nine bytes with its terminator.
        std::snprintf(name, sizeof name, "f%03u.png", n);
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    // Comparing the whole listing catches a file too many as well as a missing one. A frame
    // outside --range or a leftover temporary file would fail here.
    EXPECT_EQ(ScratchDir::Names(dir.Path()), names);
    for (unsigned int n : c.frames) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03u.png", n);
        const IndexedImage image = ReadPng(dir.Path(name));
        EXPECT_EQ(image.width, p.width * c.scale);
        EXPECT_EQ(image.height, p.height * c.scale);
        // The palette ends after the highest index the frame shows (or the transparent one).
        const Bytes& shown = p.frames[n % p.frames.size()];
        // If the highest index shown is 200, the palette has 201 entries, 0 to 200. With
        // --transparent the marked index is 0, which never raises that number.
        EXPECT_EQ(image.palette.size(), *std::max_element(shown.begin(), shown.end()) + 1u);
        EXPECT_EQ(image.transparent, c.transparent);
        // The loop frame leads back to the first picture.
        const Bytes& want = p.frames[n % p.frames.size()];
        ExpectShows(image, want, p.width, p.height, c.scale, Colours(kPalette, c.fullRange), name);
    }
}

// The range case expects f002.png and f003.png: files keep the numbers of their frames and do not
// start again at 0. The last case gets a sixth file, number 5, for the loop frame.
INSTANTIATE_TEST_SUITE_P(
    Cases, WsatoolExportPng,
    testing::Values(
        PngCase{"Plain", {}, 1, false, -1, {0, 1, 2, 3, 4}},
        PngCase{"ScaledFullRangeTransparent",
                {"--scale", "3", "--full-range", "--transparent"},
                3,
                true,
                0,
                {0, 1, 2, 3, 4}},
        PngCase{"RangeKeepsFrameNumbers", {"--range", "2:3"}, 1, false, -1, {2, 3}},
        PngCase{"LoopFrameOnlyWhenAsked", {"--loop-frame"}, 1, false, -1, {0, 1, 2, 3, 4, 5}}),
    CaseName());

// --loop-frame takes the loop frame the file stores in every layout, also where the viewer
// does not play it; a cut-short one is applied as far as it decodes, one that ends before it
// begins is left out, and both make the export's status 1.
enum class LoopEnd
{
    Intact,
    PastTheFile,   // three bytes after the end of the file
    BeforeItBegins // one byte before the loop frame's first
};

// A layout and a state of the loop frame's end, with the result of the run that asks for the loop
// frame. The run without the option must succeed in all of them.
struct LoopExportCase
{
    const char* name;
    unsigned int layout;
    LoopEnd end;
    int status;
    // Five ordinary frames plus the loop frame make 6. It is 5 where the loop frame is left out.
    size_t frames; // written with --loop-frame
    // Text that standard error must contain in the --loop-frame run.
    const char* note;
};
VORN_PRINT_CASE_BY_NAME(LoopExportCase)

class WsatoolExportLoop : public testing::TestWithParam<LoopExportCase>
{
};

TEST_P(WsatoolExportLoop, TheStoredLoopFrameIsExportedWhenAsked)
{
    const LoopExportCase& c = GetParam();
    ScratchDir dir;
    const Pictures p = Generated(vorn::testing::AnimationKind::Noise, 24, 10, 5);
    // The files of the other layout, 8, are written without a palette. The tests pass the same
    // colours with -p, so one expected palette fits every case.
    const bool embedded = c.layout == 14 || c.layout == 10;
    Bytes file = Wsa(p, embedded ? kPalette.data() : nullptr, c.layout, true);
    // The last table entry, ending the loop frame, lies just before the palette or the frames.
    const size_t last = c.layout + 4 * (p.frames.size() + 1);
    // Reads a little-endian 32-bit entry. The top byte is cast before the shift because a set high
    // bit would not fit the signed int it otherwise becomes.
    auto entry = [&](size_t at) {
        return file[at] | file[at + 1] << 8 | file[at + 2] << 16 |
               static_cast<uint32_t>(file[at + 3]) << 24;
    };
    // The entry before the last one is where the loop frame begins. One less than that makes the
    // frame end before its start, while adding 3 to the true end points beyond the last byte of
    // the file.
    const uint32_t changed = c.end == LoopEnd::Intact        ? entry(last)
                             : c.end == LoopEnd::PastTheFile ? entry(last) + 3
                                                             : entry(last - 4) - 1;
    // Stores the value back in the same little-endian order that `entry` reads, lowest byte first.
    for (int k = 0; k < 4; k++)
        file[last + k] = static_cast<unsigned char>(changed >> (8 * k));
    const std::string wsa = dir.Write("loop.wsa", file);
    const std::string pal = dir.Write("colours.pal", kPalette);

    // Damage to the loop frame's end must not matter when the loop frame is not asked for: status
    // 0 and the five ordinary frames, in the damaged cases too.
    const ProgramResult plain = Wsatool({"export", wsa, "-o", dir.Path("plain.gif"), "-p", pal});
    EXPECT_EQ(plain.exitStatus, 0) << plain.err;
    EXPECT_EQ(ReadGif(dir.Path("plain.gif")).size(), p.frames.size());

    const ProgramResult r =
        Wsatool({"export", wsa, "-o", dir.Path("loop.gif"), "-p", pal, "--loop-frame"});
    EXPECT_EQ(r.exitStatus, c.status) << r.err;
    EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
    const std::vector<IndexedImage> frames = ReadGif(dir.Path("loop.gif"));
    ASSERT_EQ(frames.size(), c.frames);
    // Runs over the five ordinary pictures and not over c.frames, as these must be exact in every
    // case whatever became of the loop frame.
    for (size_t i = 0; i < p.frames.size(); i++)
        ExpectShows(frames[i], p.frames[i], p.width, p.height, 1, Colours(kPalette),
                    "frame " + std::to_string(i));
    // Applied whole, the loop frame turns the last picture back into the first. A cut-short one is
    // counted above but its pixels are not compared, since it decodes only in part.
    if (c.status == 0)
        ExpectShows(frames.back(), p.frames[0], p.width, p.height, 1, Colours(kPalette),
                    "the loop frame");
}

INSTANTIATE_TEST_SUITE_P(Cases, WsatoolExportLoop,
                         testing::Values(LoopExportCase{"Header14", 14, LoopEnd::Intact, 0, 6, ""},
                                         LoopExportCase{"Header10", 10, LoopEnd::Intact, 0, 6, ""},
                                         LoopExportCase{"Header8", 8, LoopEnd::Intact, 0, 6, ""},
                                         LoopExportCase{"Header8CutShort", 8, LoopEnd::PastTheFile,
                                                        1, 6, "its loop frame is cut short"},
                                         LoopExportCase{"Header10EndsBeforeItBegins", 10,
                                                        LoopEnd::BeforeItBegins, 1, 5,
                                                        "its loop frame is left out"}),
                         CaseName());

// A file cut short exports nothing, unless --salvage: then the frames wholly in the file come
// out exactly, the first cut one as far as it decodes, and the exit status is 1.
struct SalvageCase
{
    const char* name;
    int cutInFrame; // the file ends this many bytes into this frame (-1: whole)
    // How many of the cut frame's bytes stay in the file. With 0 the file ends just before the
    // frame begins.
    size_t intoFrame;
    // Counted from frame 0, although the test exports with --range 1: and so expects files f1 up
    // to f(written - 1).
    size_t written; // frames written with --salvage
    int status;
};
VORN_PRINT_CASE_BY_NAME(SalvageCase)

class WsatoolExportSalvage : public testing::TestWithParam<SalvageCase>
{
};

// Runs the same file twice: without --salvage, where a cut file must be refused with nothing
// written, and with it, where the remaining frames must appear.
TEST_P(WsatoolExportSalvage, WritesTheFramesThatRemain)
{
    const SalvageCase& c = GetParam();
    ScratchDir dir;
    const Pictures p = Generated(vorn::testing::AnimationKind::Noise, 24, 10, 5);
    Bytes file = Wsa(p, kPalette.data(), 10);
    vorn::WsaHeader h;
    std::string problem;
    // The header is parsed before the cut, while the file is still whole, because the offsets are
    // needed to place the cut.
    ASSERT_TRUE(vorn::ParseWsaHeader(file.data(), file.size(), &h, &problem)) << problem;
    if (c.cutInFrame >= 0)
        file.resize(h.offsets[c.cutInFrame] + c.intoFrame);
    const std::string wsa = dir.Write("cut.wsa", file);

    // Uses its own name pattern, so in the case of a whole file these frames cannot be taken for
    // those of the --salvage run.
    const ProgramResult plain = Wsatool({"export", wsa, "-o", dir.Path("plain-%d.png")});
    EXPECT_EQ(plain.exitStatus, c.cutInFrame >= 0 ? 1 : 0) << plain.err;
    if (c.cutInFrame >= 0) {
        EXPECT_NE(plain.err.find("not a valid WSA file"), std::string::npos) << plain.err;
        EXPECT_EQ(ScratchDir::Names(dir.Path()), std::vector<std::string>{"cut.wsa"});
    }

    // The range starts at 1, yet each frame is stored as a change to the one before. Frame 0
    // therefore has to be decoded though it is not written, or frame 1 would come out wrong.
    const ProgramResult r =
        Wsatool({"export", wsa, "-o", dir.Path("f%d.png"), "--salvage", "--range", "1:"});
    EXPECT_EQ(r.exitStatus, c.status) << r.err;
    // Compares two truth values: the message must appear for a cut file and must be absent for a
    // whole one, even though --salvage was given.
    EXPECT_EQ(r.err.find("is cut short") != std::string::npos, c.cutInFrame >= 0) << r.err;
    for (size_t i = 1; i < c.written; i++) {
        const std::string name = dir.Path("f" + std::to_string(i) + ".png");
        ASSERT_TRUE(std::filesystem::exists(name)) << name << "\n" << r.err;
        const IndexedImage image = ReadPng(name);
        // The cut frame must exist and be a readable PNG, but its pixels are not checked; only
        // those before it are known to be whole.
        if (c.cutInFrame < 0 || i < static_cast<size_t>(c.cutInFrame))
            ExpectShows(image, p.frames[i], p.width, p.height, 1, Colours(kPalette),
                        "frame " + std::to_string(i));
    }
    // The number after the last expected one must have no file. For CutWhereFrame3Begins that is
    // f3.png, since none of that frame's bytes remain.
    EXPECT_FALSE(std::filesystem::exists(dir.Path("f" + std::to_string(c.written) + ".png")));
}

// One byte of a frame is enough for it to be written: CutInsideTheLastFrame keeps frames 0 to 3
// whole and one byte of frame 4, which makes five. With no byte left of frame 3, the count stays
// at three.
INSTANTIATE_TEST_SUITE_P(Cases, WsatoolExportSalvage,
                         testing::Values(SalvageCase{"Whole", -1, 0, 5, 0},
                                         SalvageCase{"CutInsideFrame3", 3, 7, 4, 1},
                                         SalvageCase{"CutWhereFrame3Begins", 3, 0, 3, 1},
                                         SalvageCase{"CutInsideTheLastFrame", 4, 1, 5, 1}),
                         CaseName());

// The loop frame is exported only with --loop-frame: when it is a file's only frame, and when
// it is the frame a file is cut in, the messages say so.
TEST(WsatoolExport, ALoopFrameLeftOutIsNamedWhenItIsTheOnlyFrameOrTheCutOne)
{
    ScratchDir dir;
    const Pictures p = Generated(vorn::testing::AnimationKind::Noise, 24, 10, 4);
    // One frame in a header that counts none: its data is the loop frame.
    Pictures one = p;
    one.frames.resize(1);
    Bytes only = Wsa(one, nullptr);
    // The frame count is the 16-bit value at the start of the header. Clearing both bytes leaves
    // the data and the table as they were, so the single frame becomes the one that follows the
    // last counted frame.
    only[0] = only[1] = 0;
    const std::string onlyLoop = dir.Write("only.wsa", only);
    ProgramResult r = Wsatool({"export", onlyLoop, "-o", dir.Path("only.gif")});
    EXPECT_EQ(r.exitStatus, 1);
    // The message has to point to --loop-frame, because that option alone makes this file
    // exportable, as the next run shows.
    EXPECT_TRUE(Contains(r.err, onlyLoop + ": has no frames to export but its loop frame, which "
                                           "is exported only when asked for (--loop-frame)"))
        << r.err;
    r = Wsatool({"export", onlyLoop, "-o", dir.Path("only.gif"), "--loop-frame"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(ReadGif(dir.Path("only.gif")).size(), 1u);
    // Cut where that loop frame begins, there is none to ask for.
    vorn::WsaHeader onlyHeader;
    std::string why;
    ASSERT_TRUE(vorn::ParseWsaHeader(only.data(), only.size(), &onlyHeader, &why)) << why;
    // offsets[0] is where the only frame begins, so the file keeps its header and table and loses
    // all picture data.
    only.resize(onlyHeader.offsets[0]);
    const std::string onlyCut = dir.Write("only-cut.wsa", only);
    // The first round repeats --salvage, which changes nothing, and the second adds --loop-frame.
    // Both must fail alike.
    for (const char* loopFrame : {"--salvage", "--loop-frame"}) {
        r = Wsatool({"export", onlyCut, "-o", dir.Path("cut.gif"), "--salvage", loopFrame});
        EXPECT_EQ(r.exitStatus, 1);
        // The line break right after "export" matters: it rules out the longer message above,
        // which would suggest --loop-frame for a frame that is not there.
        EXPECT_TRUE(Contains(r.err, onlyCut + ": has no frames to export\n")) << r.err;
    }

    // Cut inside the loop frame of the 14-byte layout, which the viewer plays.
    Bytes file = Wsa(p, kPalette.data(), 14, true);
    vorn::WsaHeader h;
    std::string problem;
    ASSERT_TRUE(vorn::ParseWsaHeader(file.data(), file.size(), &h, &problem)) << problem;
    // With four frames, offsets[4] is where the loop frame begins. One byte of it stays, so frames
    // 0 to 3 are whole and the loop frame is the cut one.
    file.resize(h.offsets[4] + 1);
    const std::string cut = dir.Write("cut.wsa", file);
    r = Wsatool({"info", cut});
    // The hint given by info names both options, since --salvage alone would leave out the very
    // frame that is cut.
    EXPECT_TRUE(Contains(r.out, "(export --salvage --loop-frame writes what remains)")) << r.out;
    r = Wsatool({"export", cut, "-o", dir.Path("a%d.png"), "--salvage"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(Contains(r.err, "; salvaging frames 0 to 3; its loop frame is left out, as always "
                                "without --loop-frame\n"))
        << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir.Path("a3.png")));
    // Frame 4 is the number the loop frame would get. It must be missing here and present in the
    // run below, which adds --loop-frame.
    EXPECT_FALSE(std::filesystem::exists(dir.Path("a4.png")));
    r = Wsatool({"export", cut, "-o", dir.Path("b%d.png"), "--salvage", "--loop-frame"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(Contains(r.err, "; salvaging frames 0 to 3 and frame 4 as far as it decodes\n"))
        << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir.Path("b4.png")));
}

// --base sets the screen an animation continues: its frame rectangle starts as the base's
// pixels at the animation's position, as the viewer's frame buffer starts as the screen.
class WsatoolExportBase : public testing::Test
{
protected:
    // A screen of 4 x 2 blocks, none 0 and each unlike its neighbours, that compresses well.
    static Bytes Screen()
    {
        Bytes s(320 * 200);
        // Pixel (10, 20) lies in block column 10 / 4 = 2 and block row 20 / 2 = 10, so it gets (2
        // + 30) % 251 + 1 = 33; the block to its right has 34 and the one below 36. Adding 1 after
        // the remainder keeps the values in 1 to 251, so colour 0 can only mean that the screen
        // was not used.
        for (size_t i = 0; i < s.size(); i++)
            s[i] = static_cast<unsigned char>((i % 320 / 4 + 3 * (i / 320 / 2)) % 251 + 1);
        return s;
    }
    // The w x h rectangle of `screen` at (x, y).
    static Bytes Cut(const Bytes& screen, unsigned int x, unsigned int y, unsigned int w,
                     unsigned int h)
    {
        Bytes out(size_t{w} * h);
        for (unsigned int r = 0; r < h; r++)
            for (unsigned int c = 0; c < w; c++)
                out[r * w + c] = screen[(y + r) * 320 + x + c];
        return out;
    }
    // A continuation at (10, 20) of 8 x 4 pixels: frame 0 stores nothing, frame 1 XORs
    // pixels 3 and 4 with 7.
    std::string Continuation()
    {
        // Because frame 0 is empty, it shows the starting screen unchanged. Frame 1 shows whether
        // the XOR is applied to that screen rather than to zeros.
        vorn::fixtures::WsaFile f = vorn::fixtures::Animation(
            14, 8, 4, {{}, vorn::fixtures::XorFrame(3, 2, 7)}, nullptr, true);
        f.xpos = 10;
        f.ypos = 20;
        return dir.Write("over.wsa", f.Build());
    }
    // Writes an indexed PNG in kPalette's colours into the test's folder and returns its path,
    // ready to be given to --base.
    std::string IndexedPng(const std::string& name, unsigned int w, unsigned int h,
                           const Bytes& pixels)
    {
        Bytes png;
        std::string problem;
        EXPECT_TRUE(vorn::WritePng(&png, w, h, pixels.data(), Colours(kPalette), {}, &problem))
            << problem;
        return dir.Write(name, png);
    }
    // Exports `wsa` over `base` as f0.png, f1.png, ... and returns the frames' indices as
    // colours of kPalette (the export's palette is the animation's).
    std::vector<IndexedImage> Export(const std::string& wsa, const std::string& base)
    {
        // --force is needed because tests call this in a loop, and each call writes f0.png and
        // f1.png again.
        const ProgramResult r =
            Wsatool({"export", wsa, "-o", dir.Path("f%d.png"), "--force", "--base", base});
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        // Reads exactly two files, so it fits Continuation and other animations of two or more
        // frames.
        return {ReadPng(dir.Path("f0.png")), ReadPng(dir.Path("f1.png"))};
    }

    // gtest builds a new fixture for each test, so no test sees another's files.
    ScratchDir dir;
};

TEST_F(WsatoolExportBase, AnIndexedPngScreenFillsTheFrameRectangle)
{
    const Bytes screen = Screen();
    const std::string png = IndexedPng("base.png", 320, 200, screen);
    // The same picture as an archive's member. It is then addressed as the archive's path, a colon
    // and the member's name.
    const std::string archive = dir.Write("png.pak", Pak({{"BASE.PNG", ScratchDir::Read(png)}}));
    for (const std::string& base : {png, archive + ":BASE.PNG"}) {
        const std::vector<IndexedImage> frames = Export(Continuation(), base);
        ASSERT_EQ(frames.size(), 2u);
        Bytes changed = Cut(screen, 10, 20, 8, 4);
        ExpectShows(frames[0], changed, 8, 4, 1, Colours(kPalette), base + ", frame 0");
        // Screen pixels 13 and 14 of row 20 are both 34, and 34 ^ 7 = 37. Without the base these
        // two would be 7 and all the others 0.
        changed[3] ^= 7;
        changed[4] ^= 7;
        ExpectShows(frames[1], changed, 8, 4, 1, Colours(kPalette), base + ", frame 1");
    }
}

TEST_F(WsatoolExportBase, AWsaFilesLastFrameIsTheScreen)
{
    // A full-screen animation of the 8-byte layout (no position) whose second picture is the
    // screen; the first one differs everywhere.
    const Bytes screen = Screen();
    Bytes other = screen;
    for (unsigned char& p : other)
        p = static_cast<unsigned char>(p + 1);
    const std::string base =
        dir.Write("base.wsa", Wsa(Pictures{320, 200, {other, screen}}, nullptr, 8));
    const std::vector<IndexedImage> frames = Export(Continuation(), base);
    ASSERT_EQ(frames.size(), 2u);
    // The picture is cut out at (10, 20), which is the continuation's position; the base file
    // itself has no position to add.
    ExpectShows(frames[0], Cut(screen, 10, 20, 8, 4), 8, 4, 1, Colours(kPalette), "frame 0");
}

// A CPS picture is a screen in any of its methods, with a palette or without (its colours are
// not used), as a file or as an archive's member.
TEST_F(WsatoolExportBase, ACpsPictureIsTheScreen)
{
    const Bytes screen = Screen();
    // The same screen in three encodings, of which the last also carries a palette. The expected
    // colours stay those of kPalette in each case.
    const struct
    {
        const char* name;
        Bytes cps;
    } cases[] = {
        {"stored", Cps(0, screen)},
        {"format3", Cps(3, Literal3(screen), {}, CpsSize::Whole)},
        {"format80", Cps(4, Format80(screen), CpsTestPalette())},
    };
    const std::string wsa = Continuation();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.Write(std::string(c.name) + ".cps", c.cps);
        // The wanted picture is the second member, so taking the archive's first one would fail.
        // It is stored as BACK.CPS and asked for as back.cps below, so the name must match
        // whatever its case.
        const std::string archive = dir.Write(
            std::string(c.name) + ".pak", Pak({{"OTHER.PAL", Bytes(768, 1)}, {"BACK.CPS", c.cps}}));
        for (const std::string& base : {file, archive + ":back.cps"}) {
            const std::vector<IndexedImage> frames = Export(wsa, base);
            ExpectShows(frames[0], Cut(screen, 10, 20, 8, 4), 8, 4, 1, Colours(kPalette),
                        base + ", frame 0");
        }
    }
}

TEST_F(WsatoolExportBase, ADamagedCpsPictureIsUsedAsFarAsItDecodesWithAWarning)
{
    // Stored, cut after 21 rows: the animation at row 20 gets its first row from the picture
    // and the rest from colour 0.
    const Bytes screen = Screen();
    Bytes cps = Cps(0, screen);
    // 10 bytes of header and 21 rows of 320 pixels leave 6730 bytes. The last row kept is row 20,
    // which is the animation's top row.
    cps.resize(10 + 21 * 320);
    const std::string base = dir.Write("cut.cps", cps);
    const ProgramResult r =
        Wsatool({"export", Continuation(), "-o", dir.Path("f%d.png"), "--base", base});
    // A damaged base is a warning and not a failure: the status stays 0.
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.err.find(base + ": warning: the picture is damaged"), std::string::npos) << r.err;
    // 8 x 4 pixels of colour 0, of which the first eight are then replaced by the row that
    // survived.
    Bytes expected(32, 0);
    const Bytes row = Cut(screen, 10, 20, 8, 1);
    std::copy(row.begin(), row.end(), expected.begin());
    ExpectShows(ReadPng(dir.Path("f0.png")), expected, 8, 4, 1, Colours(kPalette), "frame 0");
}

TEST_F(WsatoolExportBase, ALayoutWithoutAPositionTakesTheScreensTopLeftCorner)
{
    const Bytes screen = Screen();
    const std::string png = IndexedPng("base.png", 320, 200, screen);
    for (const unsigned int layout : {10u, 8u}) {
        SCOPED_TRACE(layout);
        const std::string wsa = dir.Write(
            "corner.wsa",
            vorn::fixtures::Animation(layout, 8, 4, {{}, vorn::fixtures::XorFrame(3, 2, 7)})
                .Build());
        // Both layouts write the same names, hence --force. The colours come from -p, so that the
        // result can be compared in kPalette.
        const ProgramResult r = Wsatool({"export", wsa, "-o", dir.Path("f%d.png"), "--force",
                                         "--base", png, "-p", dir.Write("p.pal", kPalette)});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        ExpectShows(ReadPng(dir.Path("f0.png")), Cut(screen, 0, 0, 8, 4), 8, 4, 1,
                    Colours(kPalette), "frame 0");
    }
}

// A pipe gives its bytes once, though the picture's kind is told from them before it is decoded.
TEST_F(WsatoolExportBase, APngBaseMayComeThroughAPipe)
{
    const Bytes screen = Screen();
    const std::string png = IndexedPng("base.png", 320, 200, screen);
    // With sh -c the first argument after the command text is $0, here the program; $1 is the
    // picture, $2 the animation and $3 the output pattern. Passing them this way spares quoting
    // the paths in the command. A pipeline's status is that of its last command, so it is the
    // program's own.
    const ProgramResult r = RunProgram(
        {"/bin/sh", "-c", "cat \"$1\" | \"$0\" export \"$2\" -o \"$3\" --base /dev/stdin", kWsatool,
         png, Continuation(), dir.Path("f%d.png")},
        {}, 60);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    ExpectShows(ReadPng(dir.Path("f0.png")), Cut(screen, 10, 20, 8, 4), 8, 4, 1, Colours(kPalette),
                "frame 0");
}

TEST_F(WsatoolExportBase, WithoutABaseTheScreenIsColourZero)
{
    const ProgramResult r = Wsatool({"export", Continuation(), "-o", dir.Path("f%d.png")});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    // Frame 0 stores nothing, so with no screen given all its 8 x 4 pixels stay 0.
    ExpectShows(ReadPng(dir.Path("f0.png")), Bytes(32, 0), 8, 4, 1, Colours(kPalette), "frame 0");
}

TEST_F(WsatoolExportBase, APictureThatIsNotAScreenIsRefused)
{
    const std::string wsa = Continuation();
    // Three ways to fail: a readable picture of the wrong size, a file of no known kind and a file
    // that does not exist.
    const struct
    {
        std::string base;
        const char* problem;
    } cases[] = {
        {IndexedPng("small.png", 32, 20, Bytes(640, 1)),
         "a base picture is the 320 x 200 screen, not 32 x 20"},
        {dir.Write("text.txt", Bytes{'h', 'i'}),
         "it is neither an indexed PNG, a CPS picture nor a WSA file"},
        {dir.Path("missing.png"), "cannot be read"},
    };
    for (const auto& c : cases) {
        const ProgramResult r =
            Wsatool({"export", wsa, "-o", dir.Path("out.gif"), "--base", c.base});
        EXPECT_EQ(r.exitStatus, 1) << c.base;
        // The message starts with the base's path and not the animation's, so the user can see
        // which of the two inputs is at fault.
        EXPECT_NE(r.err.find(c.base + ": " + c.problem), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.Path("out.gif")));
    }
}

TEST(WsatoolExport, SheetPlacesTheFramesInRowsOfTheGivenColumns)
{
    ScratchDir dir;
    const Pictures p = Generated(vorn::testing::AnimationKind::Flat, 5, 3, 5);
    const std::string wsa = dir.Write("flat.wsa", Wsa(p, kPalette.data()));
    // Five frames in three columns need two rows. A cell is 5 * 2 = 10 pixels wide and 3 * 2 = 6
    // high, so the sheet is 30 x 12.
    ASSERT_EQ(Wsatool({"export", wsa, "-o", dir.Path("sheet.png"), "--sheet", "--columns", "3",
                       "--scale", "2"})
                  .exitStatus,
              0);
    const IndexedImage sheet = ReadPng(dir.Path("sheet.png"));
    EXPECT_EQ(sheet.width, 3 * 5 * 2u);
    EXPECT_EQ(sheet.height, 2 * 3 * 2u);
    // Cells fill a row from left to right before the next begins: frame 4 is in column 4 % 3 = 1
    // and row 4 / 3 = 1, at (10, 6).
    for (unsigned int n = 0; n < 5; n++)
        ExpectShows(sheet, p.frames[n], 5, 3, 2, Colours(kPalette), "cell " + std::to_string(n),
                    (n % 3) * 10, (n / 3) * 6);
    // The cell after the last frame is colour 0.
    ExpectShows(sheet, Bytes(15, 0), 5, 3, 2, Colours(kPalette), "empty cell", 20, 6);
}

TEST(WsatoolExport, DefaultSheetLaysTheFramesSideBySideUpTo16384Pixels)
{
    // The limit counts enlarged pixels. Seven cells of 5 fit in one row; cells of 320 fit 16384 /
    // 320 = 51 times, leaving 9 of 60 for a second row; at scale 8 a cell is 2560 wide, 6 fit, and
    // 13 frames take three rows.
    struct Case
    {
        unsigned int width, scale, frames, columns, rows;
    } cases[] = {{5, 1, 7, 7, 1}, {320, 1, 60, 51, 2}, {320, 8, 13, 6, 3}};
    for (const Case& c : cases) {
        ScratchDir dir;
        const Pictures p = Generated(vorn::testing::AnimationKind::Flat, c.width, 2, c.frames);
        const std::string wsa = dir.Write("flat.wsa", Wsa(p, kPalette.data()));
        ASSERT_EQ(Wsatool({"export", wsa, "-o", dir.Path("sheet.png"), "--sheet", "--scale",
                           std::to_string(c.scale)})
                      .exitStatus,
                  0);
        const IndexedImage sheet = ReadPng(dir.Path("sheet.png"));
        const unsigned int w = c.width * c.scale, h = 2 * c.scale;
        EXPECT_EQ(sheet.width, w * c.columns) << w;
        EXPECT_EQ(sheet.height, h * c.rows) << w;
        for (unsigned int n = 0; n < c.frames; n++)
            ExpectShows(sheet, p.frames[n], c.width, 2, c.scale, Colours(kPalette),
                        "cell " + std::to_string(n), (n % c.columns) * w, (n / c.columns) * h);
    }
}

TEST(WsatoolExport, EveryEncodingOptionGivesTheSameFramesAndNoneIsLargerThanFast)
{
    ScratchDir dir;
    const Pictures p = Generated(vorn::testing::AnimationKind::SparseMotion, 80, 50, 6);
    const std::string wsa = dir.Write("sprites.wsa", Wsa(p, kPalette.data()));
    for (const char* out : {"a.gif", "a.png"}) {
        // The empty fourth argument is a placeholder: args[3] is filled in for each run, so its
        // position in this list must not change.
        std::vector<std::string> base = {"export", wsa, "-o", ""};
        if (std::string(out) == "a.png")
            base.push_back("--sheet");
        std::vector<std::vector<std::string>> variants = {{}, {"--transparent"}};
        // Maximum effort is tried only where the build offers it.
        if (std::string(out) == "a.png" && vorn::PngMaxEffortAvailable())
            variants.push_back({"--png-effort", "max"});
        for (const std::vector<std::string>& v : variants) {
            // sizes[0] is the file written without --fast and sizes[1] the one with it. A 0 means
            // that there was no such run.
            size_t sizes[2] = {};
            for (int fast = 0; fast < 2; fast++) {
                // --fast together with --png-effort max is a usage error, so this variant has no
                // fast run and sizes[1] stays 0.
                if (fast && !v.empty() && v[0] == "--png-effort")
                    continue;
                std::vector<std::string> args = base;
                args[3] = dir.Path(std::to_string(fast) + out);
                args.insert(args.end(), v.begin(), v.end());
                if (fast)
                    args.push_back("--fast");
                // The variants write to the same two names per format, one after another.
                args.push_back("--force");
                const ProgramResult r = Wsatool(args);
                ASSERT_EQ(r.exitStatus, 0) << r.err;
                sizes[fast] = ScratchDir::Read(args[3]).size();
                if (std::string(out) == "a.gif") {
                    const std::vector<IndexedImage> frames = ReadGif(args[3]);
                    ASSERT_EQ(frames.size(), p.frames.size());
                    for (size_t i = 0; i < frames.size(); i++)
                        ExpectShows(frames[i], p.frames[i], p.width, p.height, 1, Colours(kPalette),
                                    args[3] + " frame " + std::to_string(i));
                } else {
                    const IndexedImage sheet = ReadPng(args[3]);
                    // The six frames of 80 pixels fit side by side in one row of 480, so the cell
                    // of frame n starts at n * 80.
                    for (unsigned int n = 0; n < p.frames.size(); n++)
                        ExpectShows(sheet, p.frames[n], p.width, p.height, 1, Colours(kPalette),
                                    args[3] + " cell " + std::to_string(n), n * p.width, 0);
                }
            }
            // The order of size matters only between two real files. For the maximum effort there
            // is no fast file, and comparing with 0 would always fail.
            if (sizes[1] != 0) {
                EXPECT_LE(sizes[0], sizes[1]) << out << (v.empty() ? "" : " " + v[0]);
            }
        }
    }
}

// With fewer files than threads, the threads left encode a PNG sequence's frames a batch at a
// time. The files must be those one thread writes: frames that change nothing, where a batch
// ends too, and frames kept by --skip-existing included, as the first frame chooses the filter
// of the rest at the normal effort and every frame its own at the maximum.
TEST(WsatoolExport, APngSequenceIsTheSameOnOneThreadAndOnMany)
{
    ScratchDir dir;
    Pictures p = Generated(vorn::testing::AnimationKind::SparseMotion, 40, 30, 24);
    // Going upwards, each copy takes a predecessor that may itself be a copy, so frames 15, 16 and
    // 17 all equal frame 14. That puts a run of equal frames across the border between the batches
    // 0 to 15 and 16 to 23.
    for (size_t n : {7, 15, 16, 17}) // eight threads take sixteen frames a batch
        p.frames[n] = p.frames[n - 1];
    const std::string wsa = dir.Write("s.wsa", Wsa(p, kPalette.data()));
    std::vector<const char*> efforts = {"normal"};
    if (vorn::PngMaxEffortAvailable())
        efforts.push_back("max");
    for (const char* effort : efforts) {
        // The output folder and the number of threads are all that differ between runs.
        // --skip-existing makes a rerun fill in the missing files and keep the others.
        auto run = [&](const std::string& out, const char* jobs) {
            const ProgramResult r = Wsatool({"export", wsa, "--format", "png", "--png-effort",
                                             effort, "-j", jobs, "--skip-existing", "-o", out});
            EXPECT_EQ(r.exitStatus, 0) << r.err;
        };
        const std::string one = dir.Path(std::string(effort) + "-1/");
        const std::string many = dir.Path(std::string(effort) + "-8/");
        // The files of one thread are the reference. They are written once for each effort and not
        // touched again.
        run(one, "1");
        const std::vector<std::string> names = ScratchDir::Names(one);
        ASSERT_EQ(names.size(), p.frames.size());
        // A whole run, then reruns after removing frames: the first (which chooses for the
        // rest), frames that the one after repeats, and frames after a kept one it repeats.
        for (const std::vector<int>& removed : {std::vector<int>{}, {0, 16}, {3, 6, 8, 15}}) {
            // names[n] is the file of frame n, as the listing is in order of the numbers. The
            // first round removes nothing, so its run writes the whole sequence.
            for (int n : removed)
                std::filesystem::remove(many + names[n]);
            run(many, "8");
            EXPECT_EQ(ScratchDir::Names(many), names);
            for (const std::string& name : names)
                EXPECT_EQ(ScratchDir::Read(many + name), ScratchDir::Read(one + name))
                    << effort << " " << name << " after removing " << removed.size();
        }
    }
}

TEST(WsatoolExport, DamagedFileExitsOneAndStillExportsTheFramesThatDecode)
{
    using namespace vorn::fixtures;
    ScratchDir dir;
    // Frame 1 promises a literal of five bytes and the file ends after two.
    const std::string wsa = dir.Write(
        "damaged.wsa",
        Animation(14, 8, 4, {XorFrame(0, 32, 5), XorFrame(3, 2, 7), Bytes{0x85, 1, 2}}).Build());
    // Damage inside a frame does not stop the export as a bad header or table does: the status is
    // 1, but the GIF is still written.
    const ProgramResult r = Wsatool({"export", wsa, "-o", dir.Path("d.gif")});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("wsatool: " + wsa + ": frame 2 is damaged: "), std::string::npos) << r.err;
    const std::vector<IndexedImage> frames = ReadGif(dir.Path("d.gif"));
    // Frame 2 changes nothing before its damage: the GIF stores frame 1 once for both, and
    // wsatool reads back all three.
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[2].delayMs, 100u);
    // What the damaged frame could not decode leaves the picture as it was, so it shows the frame
    // before it.
    EXPECT_EQ(frames[2].pixels, frames[1].pixels);
    Bytes frame0(32, 5), frame1 = frame0;
    // The first frame XORs 5 into an empty screen, which gives 5 everywhere. The second XORs 7
    // into pixels 3 and 4, and 5 ^ 7 = 2.
    frame1[3] = frame1[4] = 5 ^ 7;
    unsigned char sixBit[768];
    // The file has no palette and none is given, so the colours expected are those of the VGA
    // default.
    vorn::VgaDefaultPalette(sixBit);
    ExpectShows(frames[0], frame0, 8, 4, 1, Colours(Bytes(sixBit, sixBit + 768)), "frame 0");
    ExpectShows(frames[1], frame1, 8, 4, 1, Colours(Bytes(sixBit, sixBit + 768)), "frame 1");
}

TEST(WsatoolExport, PngFramesThatCallForAFilterReadBackExactly)
{
    // Ramps along the rows compress best under the Sub filter, which the first frame chooses
    // for all of them.
    ScratchDir dir;
    Pictures p{40, 6, {}};
    for (unsigned int f = 0; f < 3; f++) {
        Bytes frame(p.width * p.height);
        for (unsigned int y = 0; y < p.height; y++)
            for (unsigned int x = 0; x < p.width; x++)
                frame[y * p.width + x] = static_cast<unsigned char>(f * 7 + y * 11 + (1 + y) * x);
        p.frames.push_back(frame);
    }
    const std::string wsa = dir.Write("ramps.wsa", Wsa(p, kPalette.data()));
    ASSERT_EQ(Wsatool({"export", wsa, "-o", dir.Path("f%d.png")}).exitStatus, 0);
    for (unsigned int n = 0; n < 3; n++) {
        const std::string name = "f" + std::to_string(n) + ".png";
        ExpectShows(ReadPng(dir.Path(name)), p.frames[n], p.width, p.height, 1, Colours(kPalette),
                    name);
    }
}

TEST(WsatoolExport, AGifMadeBackIntoAWsaKeepsEveryFrameEqualOnesInARowIncluded)
{
    ScratchDir dir;
    Pictures p = Generated(vorn::testing::AnimationKind::SparseMotion, 40, 30, 5);
    // Puts two more copies of frame 1 behind it, so frames 1, 2 and 3 are equal and the animation
    // has seven frames.
    p.frames.insert(p.frames.begin() + 2, 2, p.frames[1]);
    const std::string wsa = dir.Write("held.wsa", Wsa(p, kPalette.data()));
    ASSERT_EQ(Wsatool({"export", wsa, "-o", dir.Path("a.gif")}).exitStatus, 0);
    // The way back: the GIF is the input of make. Equal frames change nothing and could get lost
    // either in the GIF or in the new WSA.
    const ProgramResult made = Wsatool({"make", "-o", dir.Path("back.wsa"), dir.Path("a.gif")});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    ASSERT_EQ(
        Wsatool({"export", dir.Path("back.wsa"), "-o", dir.Path("b.gif"), "--fast"}).exitStatus, 0);
    const std::vector<IndexedImage> frames = ReadGif(dir.Path("b.gif"));
    // Seven again. If the equal frames had been merged on the way, five would be left.
    ASSERT_EQ(frames.size(), p.frames.size());
    for (size_t i = 0; i < frames.size(); i++)
        ExpectShows(frames[i], p.frames[i], p.width, p.height, 1, Colours(kPalette),
                    "frame " + std::to_string(i));
}

TEST(WsatoolExport, InvalidFileIsRefusedAndNothingIsWritten)
{
    ScratchDir dir;
    Bytes truncated = Wsa(Generated(vorn::testing::AnimationKind::Flat, 8, 8, 3), nullptr);
    // The header takes 14 bytes, so 20 bytes end within the second entry of the frame table. No
    // frame can be located, which makes the file invalid rather than damaged.
    truncated.resize(20);
    const std::string wsa = dir.Write("short.wsa", truncated);
    // Into a file, or into folders that do not exist yet: none is left behind.
    for (const std::string& out : {dir.Path("f%d.png"), dir.Path("new/sub/")}) {
        const ProgramResult r = Wsatool({"export", wsa, "-o", out});
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_NE(r.err.find("wsatool: " + wsa + ": not a valid WSA file: "), std::string::npos)
            << r.err;
        // The listing shows folders as well, so a `new` folder made before the input was checked
        // would fail here.
        EXPECT_EQ(ScratchDir::Names(dir.Path()), std::vector<std::string>{"short.wsa"});
    }
}

TEST(WsatoolExport, ExistingOutputIsLeftUntouchedWithoutForce)
{
    ScratchDir dir;
    const Pictures p = Generated(vorn::testing::AnimationKind::Flat, 8, 8, 3);
    const std::string wsa = dir.Write("flat.wsa", Wsa(p, kPalette.data()));
    // Content that no export would produce, so any write to the file shows.
    const Bytes mine = {'m', 'i', 'n', 'e'};
    const std::string gif = dir.Write("out.gif", mine);

    const ProgramResult r = Wsatool({"export", wsa, "-o", gif});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("wsatool: " + gif + ": "), std::string::npos) << r.err;
    EXPECT_EQ(ScratchDir::Read(gif), mine);

    // One existing frame of a sequence stops the whole sequence before anything is written.
    const std::string second = dir.Write("f001.png", mine);
    EXPECT_EQ(Wsatool({"export", wsa, "-o", dir.Path("f%03d.png")}).exitStatus, 1);
    EXPECT_EQ(ScratchDir::Read(second), mine);
    EXPECT_EQ(ScratchDir::Names(dir.Path()),
              (std::vector<std::string>{"f001.png", "flat.wsa", "out.gif"}));

    // --force replaces, and leaves no temporary file behind.
    ASSERT_EQ(Wsatool({"export", wsa, "-o", gif, "--force"}).exitStatus, 0);
    // Three frames read back prove that the four bytes were really replaced.
    EXPECT_EQ(ReadGif(gif).size(), 3u);
    EXPECT_EQ(ScratchDir::Names(dir.Path()),
              (std::vector<std::string>{"f001.png", "flat.wsa", "out.gif"}));
}

TEST(WsatoolExport, BatchConvertsEachFileIntoTheFolderAndSumsUp)
{
    using namespace vorn::fixtures;
    ScratchDir dir;
    // The inputs are gathered once and every form converts the same list: three good files, one
    // refused and one damaged.
    std::vector<std::string> args = {"export"};
    std::vector<Pictures> pictures;
    for (uint32_t seed = 1; seed <= 3; seed++) {
        pictures.push_back(Generated(vorn::testing::AnimationKind::SparseMotion, 32, 20, 4, seed));
        args.push_back(dir.Write("anim" + std::to_string(seed) + ".wsa",
                                 Wsa(pictures.back(), kPalette.data())));
    }
    // Three bytes are too few for a header, so this file is refused. The next one has a valid
    // header but a frame that promises more data than it has, so it counts as damaged.
    args.push_back(dir.Write("broken.wsa", Bytes{1, 2, 3}));
    args.push_back(dir.Write("damaged.wsa",
                             Animation(14, 8, 4, {XorFrame(0, 32, 5), Bytes{0x85, 1, 2}}).Build()));

    struct Form
    {
        const char* format;
        std::vector<std::string> firstFiles; // what anim1.wsa becomes
    };
    for (const Form& form :
         {Form{"gif", {"anim1.gif"}}, Form{"sheet", {"anim1.png"}},
          Form{"png", {"anim1-000.png", "anim1-001.png", "anim1-002.png", "anim1-003.png"}}}) {
        // The slash at the end makes the output a folder. Each form has its own, so no run meets
        // the files of another.
        const std::string out = dir.Path(std::string("out-") + form.format) + "/";
        std::vector<std::string> run = args;
        run.insert(run.end(), {"-o", out, "--format", form.format, "-j", "3"});
        const ProgramResult r = Wsatool(run);
        // One bad input is enough for status 1, though the good files are converted.
        EXPECT_EQ(r.exitStatus, 1) << form.format;
        // Each of the five inputs is counted once: 3 + 1 + 1.
        EXPECT_EQ(r.out, "3 converted, 1 damaged, 1 refused\n") << form.format;
        // Standard error is a pipe here: messages, but no progress bar.
        EXPECT_EQ(r.err.find('\r'), std::string::npos);
        EXPECT_NE(r.err.find("broken.wsa: not a valid WSA file"), std::string::npos) << r.err;

        const std::vector<std::string> listing = ScratchDir::Names(out);
        for (const std::string& name : form.firstFiles)
            EXPECT_NE(std::find(listing.begin(), listing.end(), name), listing.end())
                << name << " missing for " << form.format;
        // rfind with position 0 tests whether the name starts with the text. The refused file must
        // leave nothing in the folder.
        EXPECT_EQ(std::count_if(listing.begin(), listing.end(),
                                [](const std::string& n) { return n.rfind("broken", 0) == 0; }),
                  0);
    }
    const std::vector<IndexedImage> frames = ReadGif(dir.Path("out-gif/anim2.gif"));
    ASSERT_EQ(frames.size(), 4u);
    // pictures[1] belongs to anim2, as the seeds count from 1. With three threads at work, this
    // shows that a file's name and its content stay together.
    ExpectShows(frames[3], pictures[1].frames[3], 32, 20, 1, Colours(kPalette), "anim2 frame 3");
}

// A file with or without colours of its own plus the options given, and which palette must win.
// With both flags false, the expected colours are the embedded ones.
struct PaletteCase
{
    const char* name;
    bool embedded;                    // the file has kPalette
    std::vector<std::string> options; // "PAL" stands for a palette file of other colours
    bool expectOther;                 // colours from the palette file
    bool expectVga;                   // the VGA default and its warning
};

class WsatoolExportPalette : public testing::TestWithParam<PaletteCase>
{
};

TEST_P(WsatoolExportPalette, ColoursComeFromTheFileThenMinusPThenTheVgaDefault)
{
    const PaletteCase& c = GetParam();
    ScratchDir dir;
    Bytes other(768);
    for (size_t i = 0; i < other.size(); i++)
        other[i] = static_cast<unsigned char>(63 - i % 64);
    const std::string pal = dir.Write("other.pal", other);
    const Pictures p = Generated(vorn::testing::AnimationKind::Noise, 16, 8, 2);
    // The 14-byte layout carries the palette; the file without one is written in the 12-byte
    // layout.
    const std::string wsa =
        dir.Write("a.wsa", Wsa(p, c.embedded ? kPalette.data() : nullptr, c.embedded ? 14 : 12));
    std::vector<std::string> args = {"export", wsa, "-o", dir.Path("a.gif")};
    for (const std::string& o : c.options)
        args.push_back(o == "PAL" ? pal : o);
    const ProgramResult r = Wsatool(args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    // The warning must appear exactly when the default is used: present without any palette,
    // absent in all other cases.
    EXPECT_EQ(r.err.find("VGA default palette") != std::string::npos, c.expectVga) << r.err;

    unsigned char vga[768];
    vorn::VgaDefaultPalette(vga);
    // The conditional yields a temporary copy, and binding it to a const reference keeps that copy
    // alive to the end of the test.
    const Bytes& colours = c.expectVga ? Bytes(vga, vga + 768) : c.expectOther ? other : kPalette;
    const std::vector<IndexedImage> frames = ReadGif(dir.Path("a.gif"));
    ASSERT_EQ(frames.size(), 2u);
    ExpectShows(frames[1], p.frames[1], 16, 8, 1, Colours(colours), "frame 1");
}

// The order of precedence: the file's own palette beats -p unless --palette-override is given,
// then comes -p, then the VGA default.
INSTANTIATE_TEST_SUITE_P(
    Cases, WsatoolExportPalette,
    testing::Values(
        PaletteCase{"Embedded", true, {}, false, false},
        PaletteCase{"EmbeddedBeatsMinusP", true, {"-p", "PAL"}, false, false},
        PaletteCase{"OverrideForcesMinusP", true, {"-p", "PAL", "--palette-override"}, true, false},
        PaletteCase{"MinusPWhenTheFileHasNone", false, {"-p", "PAL"}, true, false},
        PaletteCase{"VgaDefaultWithAWarning", false, {}, false, true}),
    CaseName());

TEST(WsatoolExport, VgaDefaultPaletteHasTheWellKnownColours)
{
    unsigned char p[768];
    vorn::VgaDefaultPalette(p);
    struct Entry
    {
        int index, r, g, b;
    };
    // EGA colours (brown at 6), the grey ramp, the first entries of three hue rings, the last
    // ring's last hue and the black tail.
    for (const Entry& e : {Entry{0, 0, 0, 0},     Entry{1, 0, 0, 42},    Entry{6, 42, 21, 0},
                           Entry{7, 42, 42, 42},  Entry{8, 21, 21, 21},  Entry{12, 63, 21, 21},
                           Entry{15, 63, 63, 63}, Entry{16, 0, 0, 0},    Entry{23, 24, 24, 24},
                           Entry{31, 63, 63, 63}, Entry{32, 0, 0, 63},   Entry{36, 63, 0, 63},
                           Entry{40, 63, 0, 0},   Entry{44, 63, 63, 0},  Entry{48, 0, 63, 0},
                           Entry{52, 0, 63, 63},  Entry{56, 31, 31, 63}, Entry{80, 45, 45, 63},
                           Entry{104, 0, 0, 28},  Entry{176, 0, 0, 16},  Entry{247, 11, 12, 16},
                           Entry{248, 0, 0, 0},   Entry{255, 0, 0, 0}}) {
        // Entries are three consecutive 6-bit bytes, red first: colour 6 is at bytes 18 to 20 and
        // must hold 42, 21, 0.
        EXPECT_EQ(p[3 * e.index], e.r) << "colour " << e.index;
        EXPECT_EQ(p[3 * e.index + 1], e.g) << "colour " << e.index;
        EXPECT_EQ(p[3 * e.index + 2], e.b) << "colour " << e.index;
    }
}

TEST(WsatoolExport, FullRangeMakesWhite255WhereTheViewerGives252)
{
    const Bytes white(768, 63);
    // All entries are equal, so which one is looked at makes no difference. 63 * 4 = 252.
    EXPECT_EQ(vorn::SixBitToRgb(white.data(), false)[9].r, 252);
    // The full range repeats the top two bits at the bottom: (63 << 2) | (63 >> 4) = 252 | 3 =
    // 255.
    EXPECT_EQ(vorn::SixBitToRgb(white.data(), true)[9].r, 255);
    const Bytes mid(768, 32);
    // A value in the middle tells this from merely adding 3: 128 | 2 = 130.
    EXPECT_EQ(vorn::SixBitToRgb(mid.data(), true)[0].g, (32 << 2) | (32 >> 4));
}

TEST(WsatoolExport, UsageErrorsGiveStatusTwoAndWriteNothing)
{
    ScratchDir dir;
    const std::string wsa =
        dir.Write("a.wsa", Wsa(Generated(vorn::testing::AnimationKind::Flat, 4, 4, 2), nullptr));
    // A path without an extension; the cases append what they need, so all outputs would land in
    // the watched folder.
    const std::string o = dir.Path("o");
    // Each entry is the command line after the word export, and each breaks one rule. The input
    // file itself is valid, so a failure can only come from the arguments.
    const std::vector<std::vector<std::string>> cases = {
        {wsa},                                                      // no -o
        {"-o", o + ".gif"},                                         // no input
        {wsa, "-o", o + ".gif", "--bogus"},                         // unknown option
        {wsa, "-o", o + ".gif", "--scale", "9"},                    // scale above 8
        {wsa, "-o", o + ".gif", "--scale", "0"},                    //
        {wsa, "-o", o + ".gif", "--delay", "5"},                    // below 10 ms
        {wsa, "-o", o + ".gif", "-j", "0"},                         //
        {wsa, "-o", o + ".gif", "--range", "5:2"},                  // backwards
        {wsa, "-o", o + ".gif", "--range", "x"},                    //
        {wsa, "-o", o + "%d/f.png"},                                // a frame number in a folder
        {wsa, "-o", o + ".gif", "--force", "--skip-existing"},      // replace and keep
        {wsa, "-o", o + ".gif", "--sheet"},                         // a sheet is a PNG
        {wsa, "-o", o + ".bmp"},                                    // unknown form
        {wsa, "-o", o + "%s.png"},                                  // not a frame number
        {wsa, "-o", o + "%d%d.png"},                                // two frame numbers
        {wsa, "-o", o + "%%.png"},                                  // no frame number
        {wsa, "-o", o + "%d.gif"},                                  // a pattern names PNGs
        {wsa, "-o", o + ".gif", "--palette-override"},              // nothing to override with
        {wsa, wsa, "-o", o + ".gif"},                               // several files need a folder
        {wsa, "-o", o + ".gif", "--format", "png"},                 // the name says GIF
        {wsa, "-o"},                                                // -o without its value
        {wsa, "-o", o + ".png", "--sheet", "--png-effort", "high"}, // normal or max
        {wsa, "-o", o + ".png", "--sheet", "--fast", "--png-effort", "max"}, // contradiction
    };
    for (const std::vector<std::string>& c : cases) {
        std::vector<std::string> args = {"export"};
        args.insert(args.end(), c.begin(), c.end());
        const ProgramResult r = Wsatool(args);
        std::string line;
        for (const std::string& a : c)
            line += " " + a;
        // Status 2 sets a wrong command line apart from status 1, which stands for trouble with
        // the files.
        EXPECT_EQ(r.exitStatus, 2) << line << "\n" << r.err;
        EXPECT_NE(r.err.find("Usage: wsatool export"), std::string::npos) << line;
    }
    // Checked once after all the cases: had one of them written something, it would still be
    // there.
    EXPECT_EQ(ScratchDir::Names(dir.Path()), std::vector<std::string>{"a.wsa"});

    // Help that was asked for is a success and goes to standard output, while the usage text after
    // an error goes to standard error.
    const ProgramResult help = Wsatool({"export", "--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.out.rfind("Usage: wsatool export", 0), 0u);
}

} // namespace
