// Runs the built viewer as a user does and checks what it prints and how it ends, for the
// command lines that end before anything is played.
#include "support/named_case.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const std::string kVorn = VORN_BINARY_DIR "/src/driver/vorn";

ProgramResult RunVorn(const std::vector<std::string>& args, const char* videoDriver = "dummy")
{
    std::vector<std::string> argv{kVorn};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(
        argv,
        {std::string("SDL_VIDEODRIVER=") + videoDriver, "SDL_AUDIODRIVER=dummy", "TERM=xterm"}, 60);
}

std::string HelpText()
{
    return kVorn + " 0.3\n" + "Usage: " + kVorn + " filename [OPTIONS]\n" +
           "\tfilename\t file to view\n"
           "\t-s scale\t Screen scaling\n"
           "\t-f\t\t Fullscreen\n"
           "\t-p palfile\t Palette file to use\n"
           "\n";
}

struct CliCase
{
    const char* name;
    std::vector<std::string> args;
};

const CliCase kHelpCases[] = {
    {"NoArguments", {}},
    {"ShortOption", {"-h"}},
    {"LongOption", {"--help"}},
    {"AfterFileName", {"missing.wsa", "-h"}},
    {"AfterOtherOptions", {"missing.wsa", "-s", "2", "-f", "-p", "x.pal", "--help"}},
    {"AsValueOfScale", {"missing.wsa", "-s", "-h"}},
    {"AsValueOfPalette", {"missing.wsa", "-p", "-h"}},
};

class VornHelp : public testing::TestWithParam<CliCase>
{
};

TEST_P(VornHelp, PrintsHelpOnStdoutAndExitsWith255)
{
    const ProgramResult r = RunVorn(GetParam().args);
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_EQ(r.out, HelpText());
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Table, VornHelp, testing::ValuesIn(kHelpCases), CaseName());

class VornMissingFile : public testing::TestWithParam<CliCase>
{
};

// The animation is loaded before any window opens, so "-s", "-f" and "-p" change nothing here;
// "-s" standing last has no value and is ignored.
const CliCase kMissingFileCases[] = {
    {"FileAlone", {"@"}},
    {"ScaleWithoutValue", {"@", "-s"}},
    {"WithOptions", {"@", "-s", "2", "-f", "-p", "@.pal", "-q", "5"}},
    {"PercentInName", {"@%s%d%n"}},
};

TEST_P(VornMissingFile, ReportsCantOpenAndExitsWith255)
{
    const ScratchDir dir("vorn_cli");
    std::vector<std::string> args = GetParam().args;
    std::string path;
    for (std::string& a : args)
        if (!a.empty() && a[0] == '@') {
            a.replace(0, 1, dir.Path("missing"));
            if (path.empty())
                path = a;
        }

    const ProgramResult r = RunVorn(args);
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_EQ(r.err, "ERROR: Can't open " + path + "!\n");
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Table, VornMissingFile, testing::ValuesIn(kMissingFileCases), CaseName());

// Without a display SDL 1.2 falls back to drawing into the terminal; neither the help text nor
// an error about the file may carry its control sequences or leave the terminal taken over.
TEST(VornCli, HelpAndFileErrorsLeaveTheTerminalToTerminalDrivers)
{
    for (const char* driver : {"caca", "aalib"}) {
        const ProgramResult help = RunVorn({}, driver);
        EXPECT_EQ(help.exitStatus, 255) << driver;
        EXPECT_EQ(help.out, HelpText()) << driver;
        EXPECT_EQ(help.err, "") << driver;

        const ProgramResult missing = RunVorn({"/nonexistent/x.wsa"}, driver);
        EXPECT_EQ(missing.exitStatus, 255) << driver;
        EXPECT_EQ(missing.out, "") << driver;
        EXPECT_EQ(missing.err, "ERROR: Can't open /nonexistent/x.wsa!\n") << driver;
    }
}

struct NoDisplayCase
{
    const char* name;
    const char* display; // "DISPLAY=..." or "DISPLAY" alone to leave it unset
    const char* where;
};

class VornNoDisplay : public testing::TestWithParam<NoDisplayCase>
{
};

// Without SDL_VIDEODRIVER and without a display that answers, SDL 1.2 would fall back to drawing
// ANSI art into standard output. The run ends instead, before any frame, with the reason and
// the ways to play without a display.
TEST_P(VornNoDisplay, EndsWithTheVideoModeErrorAndWritesNothingToStandardOutput)
{
    const NoDisplayCase& c = GetParam();
    const ProgramResult r =
        RunProgram({kVorn, VORN_SOURCE_DIR "/samples/ball.wsa"},
                   {"SDL_VIDEODRIVER", c.display, "SDL_AUDIODRIVER=dummy", "TERM=xterm"}, 60);
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_EQ(r.out, "");
    const std::string line = std::string("ERROR: Can't Set Video Mode to 320x200x8: there is no "
                                         "display (") +
                             c.where +
                             "); run with SDL_VIDEODRIVER=dummy to play without one, or use "
                             "scripts/play, which also writes a GIF preview!\n";
    ASSERT_GE(r.err.size(), line.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - line.size()), line);
    EXPECT_EQ(r.err.find("Video Mode Set"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, VornNoDisplay,
    testing::Values(NoDisplayCase{"Unset", "DISPLAY", "DISPLAY is not set"},
                    NoDisplayCase{"Empty", "DISPLAY=", "DISPLAY is not set"},
                    NoDisplayCase{"NoServer", "DISPLAY=:64999", "DISPLAY=:64999 does not answer"}),
    [](const testing::TestParamInfo<NoDisplayCase>& info) { return std::string(info.param.name); });

TEST(VornCli, OptionAsOnlyArgumentIsTakenAsTheFileName)
{
    const ProgramResult r = RunVorn({"-f"});
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_EQ(r.err, "ERROR: Can't open -f!\n");
    EXPECT_EQ(r.out, "");
}

} // namespace

// A file that delivers fewer bytes than it measured (as one that shrinks while it is read does;
// kernel attribute files measure 4096 bytes and hold a few) is refused, not parsed with zeros
// for its missing tail.
TEST(VornCli, FileThatReadsShortIsInvalid)
{
    const char* path = "/sys/kernel/profiling";
    std::FILE* probe = std::fopen(path, "rb");
    if (!probe)
        GTEST_SKIP() << path << " cannot be read here";
    char bytes[4096];
    const size_t held = std::fread(bytes, 1, sizeof bytes, probe);
    std::fclose(probe);

    const ProgramResult r = RunVorn({path});
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_EQ(r.err, std::string("ERROR: ") + path + " is not a valid WSA file: only " +
                         std::to_string(held) + " of its 4096 bytes could be read!\n");
    EXPECT_EQ(r.out, "");
}
