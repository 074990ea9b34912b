/*
 * Tests how Args turns a command line into settings. A table of command lines is parsed in this
 * process and read back through the getters. Lines that ask for help end the process inside the
 * constructor, so they run as death tests in a child whose exit status and output are compared.
 * Both paths build their input with Argv, which imitates what main receives.
 */
#include "driver/args.h"
#include "support/named_case.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

constexpr int kWindowed = SDL_HWSURFACE | SDL_DOUBLEBUF;
// SDL_FULLSCREEN is the top bit of 32, which makes its constant unsigned; the cast keeps the whole
// expression an int.
constexpr int kFullScreen = kWindowed | static_cast<int>(SDL_FULLSCREEN);

// argv as main receives it: writable strings and a terminating null entry.
struct Argv
{
    explicit Argv(std::vector<std::string> words) : words(std::move(words))
    {
        // this->words is needed because the parameter has the same name and has already been moved
        // from.
        for (std::string& w : this->words)
            pointers.push_back(w.data());
        pointers.push_back(nullptr);
    }
    // Counts the words only, so the terminating null stays outside argc, as it does for main.
    int argc() const { return static_cast<int>(words.size()); }
    char** argv() { return pointers.data(); }

    std::vector<std::string> words;
    // These point into the strings of words, so words must not gain or lose entries after
    // construction. A copied Argv would still point at the strings of its source.
    std::vector<char*> pointers;
};

struct ParseCase
{
    const char* name;
    std::vector<std::string> args; // after the program name
    const char* file;
    int scale;
    int videoFlags;
    const char* palFile; // null: none
    int soundQuality;
};

// The word after -s is read as a number and then scanned again: "-s -f" gives scale 0 and full
// screen. The word after -p is still tested for -f but no longer for -s, so "-p -s 2" names the
// palette "-s" and leaves the scale at 1. The file name is scanned as well.
const ParseCase kParseCases[] = {
    {"FileAloneKeepsDefaults", {"a.wsa"}, "a.wsa", 1, kWindowed, nullptr, 0},
    {"ScaleAndFullScreen", {"a.wsa", "-s", "2", "-f"}, "a.wsa", 2, kFullScreen, nullptr, 0},
    {"ScaleWithoutValueIsIgnored", {"a.wsa", "-s"}, "a.wsa", 1, kWindowed, nullptr, 0},
    {"LastScaleWins", {"a.wsa", "-s", "2", "-s", "3"}, "a.wsa", 3, kWindowed, nullptr, 0},
    {"ScaleValueIsAlsoTestedAsOption", {"a.wsa", "-s", "-f"}, "a.wsa", 0, kFullScreen, nullptr, 0},
    {"PaletteValueIsAlsoTestedAsOption", {"a.wsa", "-p", "-f"}, "a.wsa", 1, kFullScreen, "-f", 0},
    {"PaletteThenScale", {"a.wsa", "-p", "p.pal", "-s", "2"}, "a.wsa", 2, kWindowed, "p.pal", 0},
    {"PaletteValueIsNotRescanned", {"a.wsa", "-p", "-s", "2"}, "a.wsa", 1, kWindowed, "-s", 0},
    {"LastPaletteWins", {"a.wsa", "-p", "one", "-p", "two"}, "a.wsa", 1, kWindowed, "two", 0},
    {"PaletteWithoutValueIsIgnored", {"a.wsa", "-p"}, "a.wsa", 1, kWindowed, nullptr, 0},
    {"FileNameIsScannedAsOption", {"-f"}, "-f", 1, kFullScreen, nullptr, 0},
    {"FileNameCanBeScaleOption", {"-s", "3"}, "-s", 3, kWindowed, nullptr, 0},
    {"SoundQualityIsStored", {"a.wsa", "-q", "5"}, "a.wsa", 1, kWindowed, nullptr, 5},
    {"StrayWordsAreSkipped", {"a.wsa", "-x", "word", "-S", "2"}, "a.wsa", 1, kWindowed, nullptr, 0},
    {"NumbersReadAsAtoiDoes",
     {"a.wsa", "-s", "  -7x", "-q", "abc"},
     "a.wsa",
     -7,
     kWindowed,
     nullptr,
     0},
};

class ArgsParse : public testing::TestWithParam<ParseCase>
{
};

TEST_P(ArgsParse, GivesSettings)
{
    const ParseCase& c = GetParam();
    std::vector<std::string> words{"vorn"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    Argv line(words);
    Args args(line.argc(), line.argv());

    EXPECT_STREQ(args.GetFile(), c.file);
    EXPECT_EQ(args.GetScale(), c.scale);
    // The same for every row: no option in the table changes the depth.
    EXPECT_EQ(args.GetDepth(), 8);
    EXPECT_EQ(args.GetVideoFlags(), c.videoFlags);
    EXPECT_EQ(args.GetSoundQuality(), c.soundQuality);
    // Without a palette the getter must return a null pointer; an empty string would not do.
    if (c.palFile)
        EXPECT_STREQ(args.GetPalFile(), c.palFile);
    else
        EXPECT_EQ(args.GetPalFile(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, ArgsParse, testing::ValuesIn(kParseCases), CaseName());

TEST(Args, KeepsCopiesOfTheStrings)
{
    Argv line({"vorn", "a.wsa", "-p", "p.pal"});
    Args args(line.argc(), line.argv());
    const char* file = args.GetFile();
    // Overwrites characters in place, so argv still points at valid strings, and a getter that
    // handed out argv's own memory would now show the X.
    line.words[1][0] = 'X';
    line.words[3][0] = 'X';
    EXPECT_STREQ(args.GetFile(), "a.wsa");
    EXPECT_STREQ(args.GetPalFile(), "p.pal");
    // EXPECT_NE and EXPECT_EQ compare addresses here, while EXPECT_STREQ compares the text.
    EXPECT_NE(args.GetFile(), line.argv()[1]);
    // The string handed out first is the one kept: still valid and unchanged after the command
    // line changed and after the other getters ran.
    EXPECT_EQ(args.GetFile(), file);
    EXPECT_STREQ(file, "a.wsa");
}

std::string HelpText(const std::string& progName)
{
    return progName + " 0.3\n" + "Usage: " + progName + " filename [OPTIONS]\n" +
           "\tfilename\t file to view\n"
           "\t-s scale\t Screen scaling\n"
           "\t-f\t\t Fullscreen\n"
           "\t-p palfile\t Palette file to use\n"
           "\n";
}

// Sends the help text to standard error in the child, where the death test can see it whole.
void ParseWithStdoutOnStderr(Argv line)
{
    dup2(STDERR_FILENO, STDOUT_FILENO);
    // The constructor is expected to print and exit. If it returned, the death test would fail
    // because the child did not exit.
    Args args(line.argc(), line.argv());
}

struct HelpCase
{
    const char* name;
    std::vector<std::string> args; // after the program name
};

// A help option counts even where -s or -p would take it as a value.
const HelpCase kHelpCases[] = {
    {"NoArguments", {}},
    {"ShortOption", {"-h"}},
    {"LongOption", {"--help"}},
    {"AfterFileName", {"a.wsa", "-h"}},
    {"AfterOtherOptions", {"a.wsa", "-s", "2", "-f", "--help"}},
    {"AsValueOfScale", {"a.wsa", "-s", "-h"}},
    {"AsValueOfPalette", {"a.wsa", "-p", "--help"}},
};

// GoogleTest runs suites whose names end in DeathTest before the others.
class ArgsHelpDeathTest : public testing::TestWithParam<HelpCase>
{
};

TEST_P(ArgsHelpDeathTest, PrintsHelpAndExitsWithMinusOne)
{
    std::vector<std::string> words{"/some/dir/vorn"};
    words.insert(words.end(), GetParam().args.begin(), GetParam().args.end());
    // An exit status keeps only its low 8 bits, so -1 arrives as 255. Eq compares the child's
    // whole error output, so any extra text fails the test.
    EXPECT_EXIT(ParseWithStdoutOnStderr(Argv(words)), testing::ExitedWithCode(255),
                testing::Eq(HelpText("/some/dir/vorn")));
}

INSTANTIATE_TEST_SUITE_P(Table, ArgsHelpDeathTest, testing::ValuesIn(kHelpCases), CaseName());

// An empty vector, or the one empty argument Linux gives a program started without any.
TEST(ArgsHelpDeathTest, UnnamedProgramIsNamedVorn)
{
    // With no words argc is 0 and argv[0] is the terminating null; with one empty word argc is 1.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{}, std::vector<std::string>{""}}) {
        EXPECT_EXIT(ParseWithStdoutOnStderr(Argv(words)), testing::ExitedWithCode(255),
                    testing::Eq(HelpText("vorn")));
    }
}

} // namespace
