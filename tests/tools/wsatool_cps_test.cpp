// CPS pictures in wsatool, run as a program: info describes them and judges their bodies,
// export writes the picture as an indexed PNG in its own colours or -p's, and a CPS with a
// palette serves as -p for an animation.
#include "anim/wsa_fixtures.h"
#include "image/image_read.h"
#include "support/cps_fixture.h"
#include "support/pak_fixture.h"
#include "support/scratch_dir.h"
#include "wsatool_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// 320 x 200 indices, 64000 bytes, shared by the tests below and never changed.
const Bytes kPicture = CpsTestPicture();

// Uses EXPECT and not ASSERT because ASSERT needs a function that returns void. After a failed
// read the image goes back as it is, and the size checks of ExpectPicture catch it.
vorn::IndexedImage ReadBack(const std::string& path)
{
    vorn::IndexedImage image;
    std::string problem;
    EXPECT_TRUE(vorn::ReadPng(path.c_str(), &image, &problem)) << path << ": " << problem;
    return image;
}

// The PNG holds the picture's pixels in the 6-bit colours given, widened as the viewer does.
void ExpectPicture(const vorn::IndexedImage& image, const Bytes& pixels, const Bytes& six)
{
    // A failed ASSERT here leaves this helper only; the test that called it carries on.
    ASSERT_EQ(image.width, 320u);
    ASSERT_EQ(image.height, 200u);
    // Compared inside EXPECT_TRUE so that a mismatch does not print pixel values.
    EXPECT_TRUE(image.pixels == pixels);
    ASSERT_EQ(image.palette.size(), 256u);
    // `six` holds three bytes per colour, so entry i begins at 3 * i and 768 bytes are needed. The
    // widest value, 63, becomes 252 and not 255.
    for (size_t i = 0; i < 256; i++) {
        EXPECT_EQ(image.palette[i].r, six[3 * i] * 4) << i;
        EXPECT_EQ(image.palette[i].b, six[3 * i + 2] * 4) << i;
    }
}

TEST(WsatoolCps, InfoDescribesEachMethodAndJudgesTheBody)
{
    ScratchDir dir;
    // One file for each packing method, then one whose body is too short. In that body 0x83 copies
    // the three bytes after it and 0x80 ends the data, so it gives 3 pixels of 64000.
    const struct
    {
        const char* name;
        Bytes file;
        const char* picture;
        const char* verdict;
    } cases[] = {
        {"stored.cps", Cps(0, kPicture), "CPS picture, stored", "ok"},
        {"three.cps", Cps(3, Literal3(kPicture), CpsTestPalette(), CpsSize::Whole),
         "CPS picture, format 3, palette", "ok"},
        {"eighty.cps", Cps(4, Format80(kPicture), CpsTestPalette()),
         "CPS picture, format 80, palette", "ok"},
        {"short.cps", Cps(4, {0x83, 1, 2, 3, 0x80}), "CPS picture, format 80", "damaged"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.Write(c.name, c.file);
        const ProgramResult r = Wsatool({"info", path});
        // Damaged counts as a failure for the exit status, although the picture is still described
        // in full.
        EXPECT_EQ(r.exitStatus, std::string(c.verdict) == "ok" ? 0 : 1) << c.name;
        EXPECT_TRUE(Contains(r.out, path + ": " + c.verdict + "\n")) << r.out;
        EXPECT_TRUE(Contains(r.out, std::string("  picture    ") + c.picture + "\n")) << r.out;
        EXPECT_TRUE(Contains(r.out, "  size       320 x 200\n")) << r.out;
    }
    // Reads files the loop above left in the folder, the damaged one first, so item 0 is short.cps
    // and item 1 three.cps.
    const ProgramResult r =
        Wsatool({"info", "--json", dir.Path("short.cps"), dir.Path("three.cps")});
    const Json doc = ParseJson(r.out);
    ASSERT_EQ(doc.items.size(), 2u);
    EXPECT_EQ(doc.items[0]["kind"].text, "cps");
    EXPECT_EQ(doc.items[0]["method"].number, 4);
    EXPECT_FALSE(doc.items[0]["palette"].boolean);
    EXPECT_EQ(doc.items[0]["damaged"].text, "the picture ends after 3 of 64000 pixels");
    EXPECT_EQ(doc.items[1]["verdict"].text, "ok");
    EXPECT_EQ(doc.items[1]["method"].number, 3);
    EXPECT_TRUE(doc.items[1]["palette"].boolean);
    // The key is null for a sound picture, where a damaged one has a sentence.
    EXPECT_EQ(doc.items[1]["damaged"].type, Json::Null);
    // The length of the packed body alone, without the header and the palette.
    EXPECT_EQ(doc.items[1]["bytes"].number, Literal3(kPicture).size());
}

// Bytes no reader takes get the reason of the reader their name asks for.
TEST(WsatoolCps, ABrokenPictureOrArchiveGetsTheReasonItsNameAsksFor)
{
    ScratchDir dir;
    Bytes pak = Pak({{"A.WSA", {1}}, {"B.WSA", {2}}});
    pak[0] = 2; // the first member's offset points into the directory
    // The last two cases hold the same bytes under two names, which shows that the extension
    // chooses whose reason is given. For broken.wsa just the start of the message is fixed.
    const struct
    {
        const char* name;
        Bytes file;
        const char* problem;
    } cases[] = {
        {"method.cps", Cps(2, {0x80}),
         "not a valid CPS picture: its method (2) is none of 0, 3 and 4"},
        {"broken.pak", pak,
         "not an archive that can be read: entry 0 (A.WSA) begins at 2, inside the directory"},
        {"broken.wsa", pak, "not a valid WSA file: "},
    };
    for (const auto& c : cases) {
        const std::string path = dir.Write(c.name, c.file);
        const ProgramResult r = Wsatool({"info", path});
        EXPECT_EQ(r.exitStatus, 1) << c.name;
        EXPECT_TRUE(Contains(r.out, path + ": invalid\n  problem    " + c.problem)) << r.out;
    }
}

TEST(WsatoolCps, ExportWritesThePictureInItsOwnColoursOrThoseOfMinusP)
{
    ScratchDir dir;
    const std::string own = dir.Write("own.cps", Cps(4, Format80(kPicture), CpsTestPalette()));
    const std::string bare = dir.Write("bare.cps", Cps(3, Literal3(kPicture), {}, CpsSize::Whole));
    const std::string pal = dir.Write("game.pal", vorn::fixtures::TestPalette());

    // The picture has its own palette, so -p is passed over, and without a warning: standard error
    // stays empty.
    ProgramResult r = Wsatool({"export", own, "-o", dir.Path("own.png"), "-p", pal});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ExpectPicture(ReadBack(dir.Path("own.png")), kPicture, CpsTestPalette());

    r = Wsatool({"export", bare, "-o", dir.Path("bare.png"), "-p", pal});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    ExpectPicture(ReadBack(dir.Path("bare.png")), kPicture, vorn::fixtures::TestPalette());

    // In a batch a picture is NAME.png, beside the animations' GIFs.
    r = Wsatool({"export", own, bare, "-o", dir.Path("out/")});
    // A picture without a palette, and with no -p, is still exported; that is worth a warning and
    // not a failing status.
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "bare.cps: warning: it has no palette")) << r.err;
    ExpectPicture(ReadBack(dir.Path("out/own.png")), kPicture, CpsTestPalette());
}

// The picture is frame 0: a range that holds it alone is taken, one that reaches past it refuses
// the picture, as it would an animation of one frame.
TEST(WsatoolCps, ARangeIsTakenOnlyWhenItHoldsThePictureAlone)
{
    ScratchDir dir;
    const std::string path = dir.Write("pic.cps", Cps(4, Format80(kPicture), CpsTestPalette()));
    // An open end or start is allowed on either side of the colon. Refusals quote a missing start
    // as 0, so ":3" is reported as 0:3, while "1:" keeps its open end.
    const struct
    {
        const char* range;
        const char* refusal; // nullptr: written
    } cases[] = {
        {"0:0", nullptr},
        {"0:", nullptr},
        {":0", nullptr},
        {"1:", "the range 1: lies outside its one picture, frame 0"},
        {"0:5", "the range 0:5 lies outside its one picture, frame 0"},
        {":3", "the range 0:3 lies outside its one picture, frame 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        const std::string out = dir.Path("pic.png");
        // The cases share one output path. Without this, the file written for ":0" would still be
        // there when "1:" is checked to have written nothing. On the first pass there is nothing
        // to remove, which does no harm.
        std::remove(out.c_str());
        const ProgramResult r = Wsatool({"export", path, "-o", out, "--range", c.range});
        if (c.refusal == nullptr) {
            EXPECT_EQ(r.exitStatus, 0) << r.err;
            ExpectPicture(ReadBack(out), kPicture, CpsTestPalette());
        } else {
            EXPECT_EQ(r.exitStatus, 1);
            EXPECT_TRUE(Contains(r.err, c.refusal)) << r.err;
            EXPECT_FALSE(std::filesystem::exists(out));
        }
    }
}

TEST(WsatoolCps, DamagedPictureIsWrittenAsFarAsItDecodesAndExitsOne)
{
    ScratchDir dir;
    const Bytes whole = Cps(0, kPicture, CpsTestPalette());
    // Keeps the 10-byte header, the 768-byte palette and 3200 pixels, which are the first 10 rows
    // of 320.
    const Bytes cut(whole.begin(), whole.begin() + 10 + 768 + 3200);
    const std::string path = dir.Write("cut.cps", cut);
    const ProgramResult r = Wsatool({"export", path, "-o", dir.Path("cut.png")});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(Contains(r.err, "cut.cps: the picture is damaged: the file is cut short")) << r.err;
    // Pixels that were not decoded are index 0, and the PNG still has its full 320 x 200 size.
    Bytes expected(64000, 0);
    std::copy(kPicture.begin(), kPicture.begin() + 3200, expected.begin());
    ExpectPicture(ReadBack(dir.Path("cut.png")), expected, CpsTestPalette());
}

TEST(WsatoolCps, PictureWithAPaletteServesAsMinusP)
{
    ScratchDir dir;
    const Bytes anim =
        vorn::fixtures::Animation(12, 8, 4, {vorn::fixtures::XorFrame(0, 32, 5)}).Build();
    // The animation has no palette here, so its colours have to come from -p. The same 768 bytes
    // are given once inside a CPS member and once as a raw file, and the two GIFs must be
    // identical.
    const std::string wsa = dir.Write("anim.wsa", anim);
    const std::string pak = dir.Write(
        "GAME.PAK",
        Pak({{"PIC.CPS", Cps(4, Format80(kPicture), CpsTestPalette())}, {"X.WSA", anim}}));
    const std::string raw = dir.Write("same.pal", CpsTestPalette());
    ProgramResult r = Wsatool({"export", wsa, "-o", dir.Path("cps.gif"), "-p", pak + ":pic.cps"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    r = Wsatool({"export", wsa, "-o", dir.Path("raw.gif"), "-p", raw});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_FALSE(ScratchDir::Read(dir.Path("cps.gif")).empty());
    EXPECT_EQ(ScratchDir::Read(dir.Path("cps.gif")), ScratchDir::Read(dir.Path("raw.gif")));

    // As a source of colours a picture without a palette is an error, although exporting such a
    // picture is not.
    const std::string bare = dir.Write("bare.cps", Cps(4, Format80(kPicture)));
    r = Wsatool({"export", wsa, "-o", dir.Path("no.gif"), "-p", bare});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(Contains(r.err, bare + ": is a CPS picture without a palette")) << r.err;

    r = Wsatool({"list", pak});
    EXPECT_TRUE(Contains(r.out, "CPS picture, format 80, palette\n")) << r.out;
}

// In a folder of PNGs a picture may be named as one of a sequence's frames (anim-000.cps beside
// anim.wsa): whichever comes later is refused, and the other is written whole.
TEST(WsatoolCps, APictureNamedAsAFrameOfASequenceIsRefused)
{
    ScratchDir dir;
    const Bytes anim =
        vorn::fixtures::Animation(
            12, 8, 4, {vorn::fixtures::XorFrame(0, 32, 5), vorn::fixtures::XorFrame(0, 32, 9)})
            .Build();
    const std::string wsa = dir.Write("anim.wsa", anim);
    const std::string cps = dir.Write("anim-000.cps", Cps(4, Format80(kPicture), CpsTestPalette()));
    const std::string out = dir.Path("out/");
    // A single job (-j 1) fixes which input comes first, and the outcome depends on that order.
    ProgramResult r = Wsatool({"export", wsa, cps, "-o", out, "--format", "png", "-j", "1"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(Contains(r.err, cps + ": its output " + out +
                                    "anim-000.png would be one of the "
                                    "frames of " +
                                    wsa))
        << r.err;
    // The width tells whose file it is: 8 for the animation's frame, 320 for the picture.
    EXPECT_EQ(ReadBack(out + "anim-000.png").width, 8u);
    EXPECT_TRUE(std::filesystem::exists(out + "anim-001.png"));

    // The first run's files have to go, or the check that anim-001.png is absent would find the
    // old one.
    std::filesystem::remove_all(out);
    r = Wsatool({"export", cps, wsa, "-o", out, "--format", "png", "-j", "1"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(Contains(r.err, wsa + ": one of its frames would be " + out +
                                    "anim-000.png, the output of " + cps))
        << r.err;
    EXPECT_EQ(ReadBack(out + "anim-000.png").width, 320u);
    // The animation is refused as a whole: its second frame is not written either, though that
    // name was free.
    EXPECT_FALSE(std::filesystem::exists(out + "anim-001.png"));

    // A number past the animation's frames is no frame of it.
    std::filesystem::remove_all(out);
    // The animation has two frames, 000 and 001, so the name anim-500.png is free and both inputs
    // are written.
    const std::string far = dir.Write("anim-500.cps", Cps(4, Format80(kPicture), CpsTestPalette()));
    r = Wsatool({"export", wsa, far, "-o", out, "--format", "png", "-j", "1"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(ReadBack(out + "anim-500.png").width, 320u);
}

} // namespace
