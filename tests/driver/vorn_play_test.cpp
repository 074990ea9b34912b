// Runs the built viewer on whole animation files, on SDL's dummy video driver, and checks every
// line it writes to standard error, its standard output and its exit status. A run that must end
// before a window opens shows no "Video Mode Set" line.
#include "anim/wsa_fixtures.h"
#include "anim/wsa_writer.h"
#include "fileio/palette_file.h"
#include "support/cps_fixture.h"
#include "support/mix_fixture.h"
#include "support/pak_fixture.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

using vorn::fixtures::Bytes;
using vorn::fixtures::Concat;
using vorn::fixtures::Literal80;
using vorn::fixtures::TestPalette;

const std::string kVorn = VORN_BINARY_DIR "/src/driver/vorn";
const std::string kLastFrame = "WARNING: Lastframe requested (500) exceeds maximum frame number!\n";

class VornPlayTest : public testing::Test
{
protected:
    ProgramResult Vorn(std::vector<std::string> args)
    {
        args.insert(args.begin(), kVorn);
        return RunProgram(args, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}, 60);
    }

    const ScratchDir dir{"vorn_play_test"};
};

// Two frames of 8 x 4 pixels at (10, 20): a gradient, then the same shifted by one colour.
Bytes TwoFrames(unsigned int headerLength, bool palette, bool loop = false)
{
    std::vector<Bytes> pictures(2, Bytes(32));
    for (unsigned int i = 0; i < 32; i++) {
        pictures[0][i] = static_cast<unsigned char>(1 + i);
        pictures[1][i] = static_cast<unsigned char>(2 + i);
    }
    const Bytes six = TestPalette();
    vorn::WsaWriteOptions options;
    options.headerLength = headerLength;
    options.xpos = 10;
    options.ypos = 20;
    options.palette = palette ? six.data() : nullptr;
    options.loop = loop;
    Bytes file;
    std::string problem;
    EXPECT_TRUE(vorn::WriteWsa(pictures, 8, 4, options, &file, &problem)) << problem;
    return file;
}

// The loader's report of a TwoFrames file: the delta field is the writer's choice, read here
// from where the layout keeps it (offset 10 in the 14-byte layout, 8 in the 12-byte one).
std::string HeaderLines(const Bytes& file, unsigned int headerLength)
{
    const size_t at = headerLength == 14 ? 10 : 8;
    const unsigned int delta = file[at] | file[at + 1] << 8;
    return "NumFrames = 2\nWidth = 8\nHeight = 4\nXpos = 10\nYpos = 20\nDelta = " +
           std::to_string(delta) + "\n";
}

TEST_F(VornPlayTest, EmbeddedPaletteIsUsedAndAnyPaletteFileIsNeverOpened)
{
    const Bytes file = TwoFrames(14, true);
    const std::string path = dir.Write("anim.wsa", file);
    const std::string expected = HeaderLines(file, 14) + "Video Mode Set to 320x200x8\n" +
                                 "Found palette inside image file...\n" + kLastFrame;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{path}, {path, "-p", dir.Path("missing.pal")}}) {
        const ProgramResult r = Vorn(args);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(r.err, expected);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(VornPlayTest, LoopFrameIsReportedAtScale2)
{
    const Bytes file = TwoFrames(14, true, true);
    const ProgramResult r = Vorn({dir.Write("loop.wsa", file), "-s", "2"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, HeaderLines(file, 14) + "Looping WSA\nVideo Mode Set to 640x400x8\n" +
                         "Found palette inside image file...\n" + kLastFrame);
}

TEST_F(VornPlayTest, PaletteFileColoursAnAnimationWithoutPalette)
{
    const Bytes file = TwoFrames(12, false);
    const std::string path = dir.Write("anim.wsa", file);
    for (const std::string& palette :
         {dir.Write("raw.pal", TestPalette()),
          dir.Write("compressed.pal", vorn::EncodePaletteFile(TestPalette().data())),
          dir.Write("title.cps", Cps(4, Format80(CpsTestPicture()), TestPalette()))}) {
        const ProgramResult r = Vorn({path, "-p", palette});
        EXPECT_EQ(r.exitStatus, 0) << palette;
        EXPECT_EQ(r.err, HeaderLines(file, 12) + "Video Mode Set to 320x200x8\n" +
                             "Using external palette (" + palette + ")...\n" + kLastFrame);
        EXPECT_EQ(r.out, "");
    }
}

// A pipe has no size to measure: the animation and the palette file are read to their ends.
TEST_F(VornPlayTest, AnimationAndPaletteFileComeThroughPipes)
{
    const Bytes file = TwoFrames(12, false);
    const std::string path = dir.Write("anim.wsa", file);
    // sh -c SCRIPT ARG0 ARG1 ...: the viewer is $0, the file fed to its standard input $1.
    auto piped = [&](const std::string& script, const std::string& fed) {
        return RunProgram({"/bin/sh", "-c", script, kVorn, fed, path},
                          {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}, 60);
    };
    for (const std::string& palette :
         {dir.Write("raw.pal", TestPalette()),
          dir.Write("compressed.pal", vorn::EncodePaletteFile(TestPalette().data()))}) {
        const ProgramResult r = piped("cat \"$1\" | \"$0\" \"$2\" -p /dev/stdin", palette);
        EXPECT_EQ(r.exitStatus, 0) << palette;
        EXPECT_EQ(r.err, HeaderLines(file, 12) + "Video Mode Set to 320x200x8\n" +
                             "Using external palette (/dev/stdin)...\n" + kLastFrame);
    }
    // A palette file's size is taken in 16 bits, of a pipe as of a file: 768 bytes and 64 KiB
    // more are the 768-byte palette. Past the largest file, a pipe is refused as such a file is.
    const std::string raw = dir.Path("raw.pal");
    const ProgramResult padded =
        piped("{ cat \"$1\"; head -c 262144 /dev/zero; } | \"$0\" \"$2\" -p /dev/stdin", raw);
    EXPECT_EQ(padded.exitStatus, 0);
    EXPECT_EQ(padded.err, HeaderLines(file, 12) + "Video Mode Set to 320x200x8\n" +
                              "Using external palette (/dev/stdin)...\n" + kLastFrame);
    const ProgramResult huge =
        piped("head -c 1073741825 /dev/zero | \"$0\" \"$2\" -p /dev/stdin", raw);
    EXPECT_EQ(huge.exitStatus, 255);
    EXPECT_EQ(huge.err, HeaderLines(file, 12) + "Video Mode Set to 320x200x8\n" +
                            "ERROR: /dev/stdin is too large to load: it is larger than "
                            "1073741824 bytes!\n");

    const ProgramResult r = piped("cat \"$1\" | \"$0\" /dev/stdin", path);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, HeaderLines(file, 12) + "Video Mode Set to 320x200x8\n" +
                         "WARNING: No palette found or specified. Colors could be wrong!\n" +
                         kLastFrame);
}

TEST_F(VornPlayTest, WithoutAnyPaletteItWarnsAndPlays)
{
    const Bytes file = TwoFrames(12, false);
    const ProgramResult r = Vorn({dir.Write("anim.wsa", file)});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, HeaderLines(file, 12) + "Video Mode Set to 320x200x8\n" +
                         "WARNING: No palette found or specified. Colors could be wrong!\n" +
                         kLastFrame);
}

TEST_F(VornPlayTest, MissingPaletteFileEndsTheRunAfterTheWindowOpened)
{
    const Bytes file = TwoFrames(12, false);
    const std::string missing = dir.Path("missing.pal");
    const ProgramResult r = Vorn({dir.Write("anim.wsa", file), "-p", missing});
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_EQ(r.err, HeaderLines(file, 12) + "Video Mode Set to 320x200x8\n" +
                         "ERROR: Can't open " + missing + "!\n");
}

TEST_F(VornPlayTest, DamagedFrameIsReportedAndPlaybackGoesOn)
{
    Bytes file = TwoFrames(14, true);
    // Frame 0 ends where frame 1 begins (entry 1, moved past the palette); its last byte is the
    // end command. A literal run of 3 in its place runs past the frame's data.
    const size_t frame1 = (file[18] | file[19] << 8) + 768;
    ASSERT_EQ(file[frame1 - 1], 0x80);
    file[frame1 - 1] = 0x83;
    const ProgramResult r = Vorn({dir.Write("damaged.wsa", file)});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, HeaderLines(file, 14) + "Video Mode Set to 320x200x8\n" +
                         "Found palette inside image file...\n" + kLastFrame +
                         "WARNING: Frame 0 is damaged!\n");
}

TEST_F(VornPlayTest, Scale4EndsWithOneErrorAtTheFirstFrame)
{
    const Bytes file = TwoFrames(14, true);
    const ProgramResult r = Vorn({dir.Write("anim.wsa", file), "-s", "4"});
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_EQ(r.err,
              HeaderLines(file, 14) + "Video Mode Set to 1280x800x8\n" +
                  "Found palette inside image file...\n" + kLastFrame +
                  "ERROR: Can't show the picture at scale 4: the scale must be 1, 2 or 3!\n");
    EXPECT_EQ(r.out, "");
}

// Scales whose window sides, multiplied in 32 bits, would come round to 320 x 200 or 960 x 600,
// sizes that play, are refused as the sizes they stand for; negative ones with SDL's reason.
TEST_F(VornPlayTest, HugeScalesAreRefusedBeforeAWindowOpens)
{
    const Bytes file = TwoFrames(14, true);
    const std::string path = dir.Write("anim.wsa", file);
    const std::string wide =
        "2147483647x2147483647x8: a row that wide does not fit SDL's 16-bit pitch";
    const struct
    {
        const char* scale;
        std::string refusal;
    } cases[] = {
        {"536870913", wide},  // 2^29 + 1
        {"1610612739", wide}, // 3 * 2^29 + 3
        {"-536870911", "-2147483648x-2147483648x8: Invalid width or height"},
        {"-1", "-320x-200x8: Invalid width or height"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        const ProgramResult r = Vorn({path, "-s", c.scale});
        EXPECT_EQ(r.exitStatus, 255);
        EXPECT_EQ(r.err,
                  HeaderLines(file, 14) + "ERROR: Can't Set Video Mode to " + c.refusal + "!\n");
        EXPECT_EQ(r.out, "");
    }
}

// `count` frames of 8 x 4 at the origin: frame 0 paints them, the frames after it change nothing.
Bytes StillFrames(unsigned int count, bool loop)
{
    std::vector<Bytes> pictures(count, Bytes(32, 7));
    vorn::WsaWriteOptions options;
    options.loop = loop;
    Bytes file;
    std::string problem;
    EXPECT_TRUE(vorn::WriteWsa(pictures, 8, 4, options, &file, &problem)) << problem;
    return file;
}

struct SignalCase
{
    const char* name;
    int signal;
    int exitStatus;
    const char* line;
};

class VornSignal : public VornPlayTest, public testing::WithParamInterface<SignalCase>
{
};

// 300 frames take 30 s to show; the signal comes as playback starts, and the run ends at once
// (within the test's time limit) with the signal's status and one line.
TEST_P(VornSignal, EndsTheRunBetweenFrames)
{
    const SignalCase& c = GetParam();
    const Bytes file = StillFrames(300, false);
    const ProgramResult r =
        RunProgram({kVorn, dir.Write("long.wsa", file)},
                   {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}, 20, {c.signal, kLastFrame});
    EXPECT_FALSE(r.timedOut);
    EXPECT_TRUE(r.exited) << "ended by signal " << r.signal;
    EXPECT_EQ(r.exitStatus, c.exitStatus);
    EXPECT_EQ(r.err.substr(r.err.find("WARNING: No palette")),
              "WARNING: No palette found or specified. Colors could be wrong!\n" + kLastFrame +
                  c.line + "\n");
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, VornSignal,
    testing::Values(SignalCase{"Interrupt", SIGINT, 130, "Playback interrupted (SIGINT)"},
                    SignalCase{"Terminate", SIGTERM, 143, "Playback terminated (SIGTERM)"}),
    [](const testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// 65,535 counted frames and a loop frame: the header's count is reported as it stands, and the
// first 500 frames are played (the run is ended by SIGTERM once playback has begun).
TEST_F(VornPlayTest, LoopingFileOf65535FramesPlaysItsFirst500)
{
    const Bytes file = StillFrames(65535, true);
    const std::string shown = "WARNING: Showing the first 500 of 65536 frames!\n";
    const ProgramResult r =
        RunProgram({kVorn, dir.Write("many.wsa", file)},
                   {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}, 60, {SIGTERM, shown});
    EXPECT_EQ(r.exitStatus, 143);
    const unsigned int delta = file[10] | file[11] << 8;
    EXPECT_EQ(r.err, "NumFrames = 65535\nWidth = 8\nHeight = 4\nXpos = 0\nYpos = 0\nDelta = " +
                         std::to_string(delta) + "\nLooping WSA\nVideo Mode Set to 320x200x8\n" +
                         "WARNING: No palette found or specified. Colors could be wrong!\n" +
                         shown + "Playback terminated (SIGTERM)\n");
}

TEST_F(VornPlayTest, InvalidFilesAreRefusedBeforeAWindowOpens)
{
    const struct
    {
        const char* name;
        Bytes bytes;
        const char* problem;
    } cases[] = {
        {"empty.wsa", {}, "it is shorter than its header"},
        // 14-byte header of 3 frames (8 x 4, delta 1, no palette) with 2 of its 5 entries.
        {"table.wsa",
         {3, 0, 0, 0, 0, 0, 8, 0, 4, 0, 1, 0, 0, 0, 34, 0, 0, 0, 40, 0, 0, 0},
         "its frame table runs past the end of the file"},
        // 1 frame with the palette flag set, its 3 entries, and 10 of the palette's 768 bytes.
        {"palette.wsa",
         {1,  0, 0, 0, 0, 0, 8, 0, 4, 0, 1, 0, 1, 0, 26, 0, 0, 0,
          30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0},
         "its palette runs past the end of the file"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.Write(c.name, c.bytes);
        const ProgramResult r = Vorn({path});
        EXPECT_TRUE(r.exited) << c.name;
        EXPECT_EQ(r.exitStatus, 255) << c.name;
        EXPECT_EQ(r.err, "ERROR: " + path + " is not a valid WSA file: " + c.problem + "!\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(VornPlayTest, AnimationAndPaletteAreMembersOfAnArchive)
{
    const Bytes file = TwoFrames(12, false);
    const std::string pak =
        dir.Write("GAME.PAK", Pak({{"ANIM.WSA", file}, {"ANIM.PAL", TestPalette()}}));
    const ProgramResult r = Vorn({pak + ":anim.wsa", "-p", pak + ":Anim.Pal"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, HeaderLines(file, 12) + "Video Mode Set to 320x200x8\n" +
                         "Using external palette (" + pak + ":Anim.Pal)...\n" + kLastFrame);
}

TEST_F(VornPlayTest, PathThatIsAFileIsOpenedAsThatFileAndMissingPathsKeepTheirMessage)
{
    const Bytes file = TwoFrames(12, false);
    const std::string pak = dir.Write("GAME.PAK", Pak({{"ANIM.WSA", TwoFrames(14, true)}}));
    // A file whose name looks like ARCHIVE:MEMBER is that file.
    const std::string colon = dir.Write("GAME.PAK:ANIM.WSA", file);
    ProgramResult r = Vorn({colon});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, HeaderLines(file, 12) + "Video Mode Set to 320x200x8\n" +
                         "WARNING: No palette found or specified. Colors could be wrong!\n" +
                         kLastFrame);
    // A path with no archive in front of its ':' fails as any missing file does.
    const std::string missing = dir.Path("NONE.PAK:ANIM.WSA");
    r = Vorn({missing});
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_EQ(r.err, "ERROR: Can't open " + missing + "!\n");
}

TEST_F(VornPlayTest, UnknownMemberOrDamagedArchiveEndsTheRunWithTheReason)
{
    const std::string pak = dir.Write("GAME.PAK", Pak({{"ANIM.WSA", TwoFrames(14, true)}}));
    ProgramResult r = Vorn({pak + ":OTHER.WSA"});
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_EQ(r.err, "ERROR: Can't open " + pak + ":OTHER.WSA: " + pak +
                         " holds no member called OTHER.WSA!\n");
    const std::string bad = dir.Write("BAD.PAK", {1, 0, 0, 0, 'A', 0});
    r = Vorn({bad + ":A"});
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_EQ(r.err, "ERROR: Can't open " + bad + ":A: " + bad +
                         " is not an archive that can be read: entry 0 (A) begins at 1, inside "
                         "the directory!\n");
}

TEST_F(VornPlayTest, AnimationAndPaletteAreMembersOfNestedMixArchives)
{
    const Bytes file = TwoFrames(12, false);
    const Bytes inner = BuildMix({{vorn::MixId("ANIM.WSA"), file}}, {true, false, true, {}});
    const std::string mix = dir.Write(
        "GAME.MIX",
        BuildMix({{vorn::MixId("INNER.MIX"), inner}, {vorn::MixId("ANIM.PAL"), TestPalette()}}));
    const std::string palette = mix + ":#" + vorn::FormatMixId(vorn::MixId("ANIM.PAL"));
    const ProgramResult r = Vorn({mix + ":inner.mix:ANIM.WSA", "-p", palette});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, HeaderLines(file, 12) + "Video Mode Set to 320x200x8\n" +
                         "Using external palette (" + palette + ")...\n" + kLastFrame);
}

} // namespace
