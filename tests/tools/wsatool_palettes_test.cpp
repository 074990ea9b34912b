// Palettes per file, run as a program: for each file without a palette of its own, the palette
// of the same name in --palettes DIR, beside it or in its archive, or the one a palette map
// pairs with it, else -p, else the VGA default; info and export say which and why.
#include "anim/wsa_fixtures.h"
#include "support/cps_fixture.h"
#include "support/mix_fixture.h"
#include "support/named_case.h"
#include "support/pak_fixture.h"
#include "support/scratch_dir.h"
#include "wsatool_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// 8 x 4 pixels, no palette (the 12-byte layout has none).
Bytes Plain()
{
    return vorn::fixtures::Animation(12, 8, 4, {vorn::fixtures::XorFrame(0, 32, 5)}).Build();
}

// An animation with its own palette.
Bytes Coloured()
{
    return vorn::fixtures::Animation(14, 8, 4, {vorn::fixtures::XorFrame(0, 32, 5)}, nullptr, true)
        .Build();
}

// Builds a raw 768-byte palette whose bytes count up from `seed` and wrap at 64, so they keep to
// the 6-bit range 0 to 63. Raw(1) starts 1, 2, 3 and its byte 63 is (63 + 1) % 64 = 0. Palettes
// with different seeds below 64 differ in every byte, so a GIF made with the wrong one can be told
// apart.
Bytes Raw(unsigned char seed)
{
    Bytes p(768);
    for (size_t i = 0; i < p.size(); i++)
        p[i] = static_cast<unsigned char>((i + seed) % 64);
    return p;
}

// One run of `wsatool info`: what lies in the scratch folder, how the tool is called and what it
// must report. `file` and `reason` work together: both empty means the animation has its own
// palette, while an empty `file` with a reason means that nothing was found and the VGA default is
// used.
struct ChoiceCase
{
    const char* name;
    std::vector<std::pair<std::string, Bytes>> files; // made in the scratch folder
    std::vector<std::string> options;                 // "@" stands for the scratch folder
    // Relative to the scratch folder, without "@". ARCHIVE:MEMBER names an animation inside an
    // archive.
    std::string input;
    const char* file;   // the palette chosen, under the scratch folder; "" for none
    // May hold one "@", anywhere in the text, which the test replaces with the scratch folder.
    const char* reason; // the reason given
};
VORN_PRINT_CASE_BY_NAME(ChoiceCase)

const Bytes kPak = Pak({{"INTRO.WSA", Plain()}, {"INTRO.PAL", Raw(1)}, {"OTHER.WSA", Plain()}});

const ChoiceCase kChoices[] = {
    {"ByNameInTheFolderGiven",
     {{"a/INTRO.WSA", Plain()}, {"a/INTRO.PAL", Raw(1)}, {"pals/intro.pal", Raw(2)}},
     {"--palettes", "@/pals"},
     "a/INTRO.WSA",
     "pals/intro.pal",
     "same name, in @/pals"},
    {"ByNameBesideTheFile",
     {{"a/INTRO.WSA", Plain()}, {"a/Intro.Col", Raw(1)}, {"pals/OTHER.PAL", Raw(2)}},
     {"--palettes", "@/pals"},
     "a/INTRO.WSA",
     "a/Intro.Col",
     "same name, beside it"},
    {"PalBeforeColBeforeCps",
     {{"INTRO.WSA", Plain()},
      {"INTRO.CPS", Cps(4, Format80(CpsTestPicture()), Raw(3))},
      {"INTRO.COL", Raw(2)},
      {"INTRO.PAL", Raw(1)}},
     {"--palettes", "@"},
     "INTRO.WSA",
     "INTRO.PAL",
     "same name, in @"},
    {"CpsWithAPalette",
     {{"INTRO.WSA", Plain()}, {"INTRO.CPS", Cps(4, Format80(CpsTestPicture()), Raw(3))}},
     {"--palettes", "@"},
     "INTRO.WSA",
     "INTRO.CPS",
     "same name, in @"},
    {"CpsWithoutAPaletteIsPassedOver",
     {{"INTRO.WSA", Plain()}, {"INTRO.CPS", Cps(4, Format80(CpsTestPicture()))}},
     {"--palettes", "@", "-p", "@/game.pal"},
     "INTRO.WSA",
     "game.pal",
     "-p, no palette of its own or of its name"},
    {"ByNameInTheSameArchive",
     {{"GAME.PAK", kPak}, {"pals/OTHER.PAL", Raw(2)}},
     {"--palettes", "@/pals"},
     "GAME.PAK:intro.wsa",
     "GAME.PAK:INTRO.PAL",
     "same name, in its archive"},
    {"ByNameInTheSameMixArchive",
     {{"GAME.MIX",
       BuildMix({{vorn::MixId("INTRO.WSA"), Plain()}, {vorn::MixId("INTRO.PAL"), Raw(1)}},
                {true, false, true, {}})}},
     {"--palettes", "@/pals"},
     "GAME.MIX:INTRO.WSA",
     "GAME.MIX:INTRO.PAL",
     "same name, in its archive"},
    {"ByNameBesideTheArchive",
     {{"GAME.PAK", kPak}, {"OTHER.PAL", Raw(2)}, {"pals/X.PAL", Raw(3)}},
     {"--palettes", "@/pals"},
     "GAME.PAK:OTHER.WSA",
     "OTHER.PAL",
     "same name, beside its archive"},
    {"MapPairsDifferentNames",
     {{"GAME.PAK", kPak},
      {"map.txt", {'#',  ' ', 'p', '\n', '\n', 'o', 't', 'h', 'e', 'r', '.', 'w', 's', 'a',
                   '\t', 'I', 'N', 'T',  'R',  'O', '.', 'P', 'A', 'L', ' ', '#', 'x', '\n'}}},
     {"--palette-map", "@/map.txt"},
     "GAME.PAK:OTHER.WSA",
     "GAME.PAK:INTRO.PAL",
     "paired with it on line 3 of the palette map, in its archive"},
    {"MapWinsOverTheName",
     {{"INTRO.WSA", Plain()},
      {"INTRO.PAL", Raw(1)},
      {"TITLE.PAL", Raw(2)},
      {"map",
       {'I', 'N', 'T', 'R', 'O', '.', 'W', 'S', 'A', ' ', 'T', 'I', 'T', 'L', 'E', '.', 'P', 'A',
        'L'}}},
     {"--palettes", "@", "--palette-map", "@/map"},
     "INTRO.WSA",
     "TITLE.PAL",
     "paired with it on line 1 of the palette map, in @"},
    {"OwnPaletteWins",
     {{"INTRO.WSA", Coloured()}, {"INTRO.PAL", Raw(1)}},
     {"--palettes", "@", "-p", "@/game.pal"},
     "INTRO.WSA",
     "",
     ""},
    {"FallbackIsMinusP",
     {{"INTRO.WSA", Plain()}},
     {"--palettes", "@", "-p", "@/game.pal"},
     "INTRO.WSA",
     "game.pal",
     "-p, no palette of its own or of its name"},
    {"ElseTheVgaDefault",
     {{"INTRO.WSA", Plain()}, {"OTHER.PAL", Raw(1)}},
     {"--palettes", "@"},
     "INTRO.WSA",
     "",
     "the VGA default (no palette of its own, of its name or from -p)"},
};

// Adds nothing to the base class; it gives the table's tests a suite name and their parameter
// type.
class WsatoolPaletteChoice : public testing::TestWithParam<ChoiceCase>
{
};

// Replaces a leading "@" in each option with the scratch folder: "@/pals" becomes that folder
// followed by "/pals", "@" alone the folder itself, and "-p" stays as it is. An "@" further on in
// an option is left alone.
std::vector<std::string> Expand(const std::vector<std::string>& options, const ScratchDir& dir)
{
    std::vector<std::string> out;
    // Taken by value because the text is edited, while the table is const.
    for (std::string o : options) {
        if (!o.empty() && o[0] == '@')
            o = dir.Path() + o.substr(1);
        out.push_back(o);
    }
    return out;
}

// Lays out the case's files, runs `info --json` on the one input and compares the palette and the
// reason in the report. Only the path of the palette is compared here; that its colours are really
// used is left to the export test below.
TEST_P(WsatoolPaletteChoice, InfoReportsThePaletteAndWhy)
{
    const ChoiceCase& c = GetParam();
    ScratchDir dir;
    // The table uses no subfolders but these two.
    std::filesystem::create_directories(dir.Path("a"));
    std::filesystem::create_directories(dir.Path("pals"));
    // Present in every case, also in those that don't pass -p. ElseTheVgaDefault relies on that:
    // game.pal lies in the very folder given to --palettes and still must not be chosen, as its
    // name doesn't match.
    dir.Write("game.pal", Raw(9));
    for (const auto& f : c.files)
        dir.Write(f.first, f.second);
    std::vector<std::string> args = {"info", "--json", dir.Path(c.input)};
    for (const std::string& o : Expand(c.options, dir))
        args.push_back(o);
    const ProgramResult r = Wsatool(args);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const Json doc = ParseJson(r.out);
    // ASSERT rather than EXPECT, because items[0] below would read past the end of an empty list.
    ASSERT_EQ(doc.items.size(), 1u) << r.out;
    const Json& item = doc.items[0];
    // The animation has its own palette: the report must say so and give no reason, and the
    // comparisons further down don't apply.
    if (*c.reason == '\0') {
        EXPECT_TRUE(item["palette"].boolean);
        EXPECT_FALSE(item.Has("paletteReason"));
        return;
    }
    // Holds for a JSON null and for an absent key alike, since Json's operator[] returns a Null
    // value for a key it doesn't find.
    if (*c.file == '\0')
        EXPECT_EQ(item["paletteFile"].type, Json::Null);
    else
        EXPECT_EQ(item["paletteFile"].text, dir.Path(c.file));
    std::string reason = c.reason;
    // Replaces the first "@" only, which is enough as no reason in the table has more than one.
    if (reason.find('@') != std::string::npos)
        reason.replace(reason.find('@'), 1, dir.Path());
    EXPECT_EQ(item["paletteReason"].text, reason);
}

INSTANTIATE_TEST_SUITE_P(Table, WsatoolPaletteChoice, testing::ValuesIn(kChoices), CaseName());

TEST(WsatoolPalettes, ExportUsesTheChosenPaletteAndSaysSoForEachFile)
{
    ScratchDir dir;
    const std::string pak = dir.Write("GAME.PAK", kPak);
    // The same bytes as INTRO.PAL in the archive, for the direct export at the end. It also lies
    // beside the archive under a matching name, so the message expected below shows that a palette
    // in the archive goes before one beside it.
    const std::string pal = dir.Write("intro.pal", Raw(1));
    const std::string other = dir.Write("OTHER.WSA", Plain());
    ProgramResult r = Wsatool({"export", pak, other, "-o", dir.Path("out/"), "--palettes",
                               dir.Path("none"), "-p", dir.Write("game.pal", Raw(9))});
    EXPECT_EQ(r.exitStatus, 2); // --palettes names no folder
    // Left empty: the second run now passes the check of --palettes but finds no palette there.
    std::filesystem::create_directories(dir.Path("none"));
    r = Wsatool({"export", pak, other, "-o", dir.Path("out/"), "--palettes", dir.Path("none"), "-p",
                 dir.Path("game.pal")});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.err.find("wsatool: " + pak + ":INTRO.WSA: palette: " + pak +
                         ":INTRO.PAL (same name, in its archive)\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("wsatool: " + other + ": palette: " + dir.Path("game.pal") +
                         " (-p, no palette of its own or of its name)\n"),
              std::string::npos)
        << r.err;
    // The colours are those of the palette named.
    r = Wsatool(
        {"export", dir.Write("INTRO.WSA", Plain()), "-o", dir.Path("direct.gif"), "-p", pal});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const Bytes chosen = ScratchDir::Read(dir.Path("out/GAME/INTRO.gif"));
    // Two empty results would count as equal, so the comparison below means nothing without this.
    EXPECT_FALSE(chosen.empty());
    EXPECT_EQ(chosen, ScratchDir::Read(dir.Path("direct.gif")));
    // Both animations in the archive are Plain(), so the palettes, Raw(1) and Raw(9), are what
    // sets these two GIFs apart.
    EXPECT_NE(chosen, ScratchDir::Read(dir.Path("out/GAME/OTHER.gif")));
}

// A pipe gives its bytes once: a palette map that names one for several files, converted on
// several threads, gives each the palette that came through it, whether the name is found
// beside the files or not.
TEST(WsatoolPalettes, APipeTheMapNamesForSeveralFilesIsReadOnce)
{
    ScratchDir dir;
    const std::string map = "a.wsa /dev/stdin\nb.wsa /dev/stdin\n";
    dir.Write("pipe.map", Bytes(map.begin(), map.end()));
    std::filesystem::create_directories(dir.Path("sub"));
    dir.Write("sub/a.wsa", Plain());
    dir.Write("sub/b.wsa", Plain());
    dir.Write("game.pal", Raw(3));
    // Runs once from the folder that holds the animations and once from its parent.
    for (const char* folder : {"sub", "."}) {
        SCOPED_TRACE(folder);
        // Without this the second round could pass on the GIFs of the first. direct.gif is not
        // removed, hence the --force in the script.
        std::filesystem::remove_all(dir.Path("out"));
        // sh -c SCRIPT ARG0 ARG1 ARG2: wsatool is $0, the scratch folder $1, where to run $2.
        const ProgramResult r = RunProgram(
            {"/bin/sh", "-c",
             "cd \"$1/$2\" && cat \"$1/game.pal\" | \"$0\" export -j 2 \"$1/sub/a.wsa\" "
             "\"$1/sub/b.wsa\" --palette-map \"$1/pipe.map\" -o \"$1/out/\" && \"$0\" export "
             "\"$1/sub/a.wsa\" -o \"$1/direct.gif\" --force -p \"$1/game.pal\"",
             kWsatool, dir.Path(), folder},
            {}, 120);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        // Both exports write to this output, so the exact match also requires the second, with its
        // single output file, to print nothing here.
        EXPECT_EQ(r.out, "2 converted, 0 damaged, 0 refused\n");
        const Bytes direct = ScratchDir::Read(dir.Path("direct.gif"));
        EXPECT_FALSE(direct.empty());
        // Equal to the export that read game.pal from disk, so neither thread was left with an
        // empty or partial palette.
        for (const char* out : {"out/a.gif", "out/b.gif"})
            EXPECT_EQ(ScratchDir::Read(dir.Path(out)), direct) << out;
    }

    // A member of an archive that comes through the pipe, as the map names it.
    const std::string memberMap = "a.wsa /dev/stdin:GAME.PAL\n";
    dir.Write("member.map", Bytes(memberMap.begin(), memberMap.end()));
    // Holds the same Raw(3) as game.pal, so direct.gif from the loop above is the expected result
    // here too.
    dir.Write("pals.pak", Pak({{"GAME.PAL", Raw(3)}}));
    const ProgramResult r = RunProgram(
        {"/bin/sh", "-c",
         "cat \"$1/pals.pak\" | \"$0\" export \"$1/sub/a.wsa\" --palette-map \"$1/member.map\" "
         "-o \"$1/member.gif\"",
         kWsatool, dir.Path()},
        {}, 120);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(ScratchDir::Read(dir.Path("member.gif")), ScratchDir::Read(dir.Path("direct.gif")));
}

// Covers two failures, a map that can't be read and a map whose palette doesn't exist. Both end
// with status 1, unlike the missing --palettes folder above, which gives 2.
TEST(WsatoolPalettes, MapWithABadLineOrAMissingPaletteStopsThatFile)
{
    ScratchDir dir;
    const std::string wsa = dir.Write("INTRO.WSA", Plain());
    const std::string bad = dir.Write("bad.map", {'A', ' ', 'B', '\n', 'C', '\n'});
    ProgramResult r = Wsatool({"export", wsa, "-o", dir.Path("x.gif"), "--palette-map", bad});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find(bad + ": line 2 is not a pair of names (ANIMATION PALETTE): C"),
              std::string::npos)
        << r.err;
    // The pair is in lower case and has no newline at its end; the error about NO.PAL can only
    // come if it still matches INTRO.WSA.
    const std::string missing = dir.Write("missing.map", {'i', 'n', 't', 'r', 'o', '.', 'w', 's',
                                                          'a', ' ', 'N', 'O', '.', 'P', 'A', 'L'});
    r = Wsatool({"export", wsa, "-o", dir.Path("x.gif"), "--palette-map", missing});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find(wsa + ": its palette NO.PAL (line 1 of the palette map) is nowhere to "
                               "be found"),
              std::string::npos)
        << r.err;
    // Both failed exports were given this path, so one check covers the two.
    EXPECT_FALSE(std::filesystem::exists(dir.Path("x.gif")));
    // `info` fails as well, but puts the problem on standard output, in the place of the palette.
    r = Wsatool({"info", wsa, "--palette-map", missing});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.out.find("  palette    none; cannot be chosen: its palette NO.PAL"),
              std::string::npos)
        << r.out;
}

} // namespace
