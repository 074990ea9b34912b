// wsatool list and extract, run as programs: a listing tells each member's place, size and
// contents; extraction writes the members' bytes under the rules of every output (nothing
// replaced unasked, nothing written outside the folder).
#include "anim/wsa_fixtures.h"
#include "image/gif_encode.h"
#include "image/image_write.h"
#include "support/pak_fixture.h"
#include "support/scratch_dir.h"
#include "wsatool_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using vorn::fixtures::Animation;
using vorn::fixtures::TestPalette;
using vorn::fixtures::XorFrame;

// Two frames of 8 x 4 in the 10-byte layout.
Bytes SmallWsa()
{
    // The listing tests spell out this animation as "2 frames of 8 x 4" with a 10-byte header, so
    // a change of its shape here has to be carried into those strings. The 32 of the first frame
    // is the whole picture, 8 * 4 pixels.
    return Animation(10, 8, 4, {XorFrame(0, 32, 5), XorFrame(3, 2, 7)}).Build();
}

// The order matters: the list tests pair entry i with the i-th string of their own `holds` arrays,
// and the offset sums assume these four name lengths. One member of each kind that a listing tells
// apart is here: animation, palette, nested archive and anything else.
const std::vector<std::pair<std::string, Bytes>> kMembers = {
    {"INTRO.WSA", SmallWsa()},
    {"INTRO.PAL", TestPalette()},
    {"INNER.PAK", Pak({{"DEEP.WSA", SmallWsa()}})},
    {"README.TXT", {'h', 'i'}},
};

// Rebuilds the expected listing from kMembers alone and looks for each line in the output, so the
// column widths and the offsets are both part of what is checked.
TEST(WsatoolList, TextNamesEachMemberWithItsPlaceSizeAndContents)
{
    ScratchDir dir;
    const Bytes pak = Pak(kMembers);
    const std::string path = dir.Write("GAME.PAK", pak);
    const ProgramResult r = Wsatool({"list", path});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(Contains(r.out, path + ": PAK, 4 members\n")) << r.out;
    // The directory: 4 entries of 4 bytes, names with their NULs, the 4-byte end.
    size_t offset = 4 + 10 + 4 + 10 + 4 + 10 + 4 + 11 + 4;
    // Parallel to kMembers. "1 member" is singular, unlike the "4 members" of the heading above.
    const char* holds[] = {"WSA, 10-byte header, 2 frames of 8 x 4", "palette",
                           "PAK archive, 1 member", "other"};
    for (size_t i = 0; i < kMembers.size(); i++) {
        const std::string& name = kMembers[i].first;
        const size_t size = kMembers[i].second.size();
        // Ample room: the longest line, that of INTRO.WSA, has 2 + 10 + 1 + 10 + 2 + 10 + 2 + 38
        // characters and a newline, 76 in all. README.TXT fills the ten-character name column
        // exactly.
        char line[200];
        std::snprintf(line, sizeof line, "  %10zu %10zu  %-10s  %s\n", offset, size, name.c_str(),
                      holds[i]);
        EXPECT_TRUE(Contains(r.out, line)) << "missing: " << line << "in:\n" << r.out;
        // Members lie back to back without padding. The first begins at 61, just after the
        // directory, and the second at 61 plus the size of INTRO.WSA.
        offset += size;
    }
}

TEST(WsatoolList, JsonCarriesTheSameFactsAndNestedArchivesAreListed)
{
    ScratchDir dir;
    const std::string path = dir.Write("GAME.PAK", Pak(kMembers));
    // Each argument gives one item of the JSON array, in the order given. The part after the colon
    // names a member, here in lower case although the archive spells it INNER.PAK.
    const ProgramResult r = Wsatool({"list", "--json", path, path + ":inner.pak"});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const Json doc = ParseJson(r.out);
    // An ASSERT, because the items are indexed below and a shorter array would be read past its
    // end.
    ASSERT_EQ(doc.items.size(), 2u);
    const Json& outer = doc.items[0];
    EXPECT_EQ(outer["file"].text, path);
    EXPECT_EQ(outer["kind"].text, "PAK");
    ASSERT_EQ(outer["members"].items.size(), 4u);
    const char* holds[] = {"wsa", "palette", "archive", "other"};
    for (size_t i = 0; i < kMembers.size(); i++) {
        const Json& m = outer["members"].items[i];
        EXPECT_EQ(m["name"].text, kMembers[i].first);
        EXPECT_EQ(m["size"].number, kMembers[i].second.size());
        EXPECT_EQ(m["holds"].text, holds[i]);
    }
    // The directory's length: 4 + 10 for each of the three nine-letter names with their NULs, 4 +
    // 11 for README.TXT and 4 for the end, so 42 + 15 + 4 = 61.
    EXPECT_EQ(outer["members"].items[0]["offset"].number, 61);
    const Json& inner = doc.items[1];
    ASSERT_EQ(inner["members"].items.size(), 1u);
    EXPECT_EQ(inner["members"].items[0]["name"].text, "DEEP.WSA");
    EXPECT_EQ(inner["members"].items[0]["description"].text,
              "WSA, 10-byte header, 2 frames of 8 x 4");
}

TEST(WsatoolList, UnreadableArchivesAreNamedWithTheirReasonAndStatusOne)
{
    ScratchDir dir;
    Bytes hostile = Pak(kMembers);
    // Offsets are stored low byte first. The true value, 61, fits in the lowest byte and leaves
    // the other three zero, so changing this one byte makes the whole offset 2.
    hostile[0] = 2; // the first member's offset points into the directory
    const std::string bad = dir.Write("BAD.PAK", hostile);
    // Named last on the command line, so its listing shows that the three failures before it do
    // not end the run.
    const std::string good = dir.Write("GOOD.PAK", Pak({{"A", {1}}}));
    const std::string wsa =
        dir.Write("ANIM.WSA", vorn::fixtures::Animation(10, 8, 4, {{}}).Build());
    // One good archive among four arguments still gives status 1, since a single failure decides
    // the status. Reasons go to standard error while the good listing stays on standard output.
    const ProgramResult r = Wsatool({"list", bad, dir.Path("MISSING.PAK"), wsa, good});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(Contains(r.err, "wsatool: " + bad +
                                    ": not an archive that can be read: entry 0 (INTRO.WSA) "
                                    "begins at 2, inside the directory\n"))
        << r.err;
    // The reason after the colon is the system's own text for a file that does not exist.
    EXPECT_TRUE(Contains(r.err, "MISSING.PAK: cannot be read: No such file or directory")) << r.err;
    // Bytes of another kind are named as what they are.
    EXPECT_TRUE(Contains(r.err, wsa + ": not an archive that can be read: it reads as WSA, "
                                      "10-byte header, 1 frame of 8 x 4\n"))
        << r.err;
    EXPECT_TRUE(Contains(r.out, good + ": PAK, 1 member\n")) << r.out;
}

// Gives each test a fresh scratch folder holding GAME.PAK with kMembers. GoogleTest builds a new
// fixture object per test, so files written by one test cannot make another meet an existing
// output.
class WsatoolExtract : public testing::Test
{
protected:
    void SetUp() override { archive = dir.Write("GAME.PAK", Pak(kMembers)); }

    // Takes the arguments by value because it puts the command in front of them. Wsatool then puts
    // the program's path in front of that, so the final order is program, "extract", arguments.
    ProgramResult Extract(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"extract"});
        return Wsatool(args);
    }

    ScratchDir dir;
    std::string archive;
};

TEST_F(WsatoolExtract, EveryMemberBecomesAFileWithItsBytes)
{
    // The folder does not exist yet, so the run has to create it.
    const std::string out = dir.Path("out");
    const ProgramResult r = Extract({archive, "-o", out});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    // The expected names are in alphabetical order, not in that of the archive, where INNER.PAK
    // comes third. The nested archive comes out as a file and is not unpacked: there is no
    // DEEP.WSA.
    EXPECT_EQ(ScratchDir::Names(out),
              (std::vector<std::string>{"INNER.PAK", "INTRO.PAL", "INTRO.WSA", "README.TXT"}));
    for (const auto& m : kMembers)
        EXPECT_EQ(ScratchDir::Read(out + "/" + m.first), m.second) << m.first;
}

TEST_F(WsatoolExtract, NamedMembersAreFoundWithoutRegardToCaseAndNestedArchivesWork)
{
    const std::string out = dir.Path("out");
    // Both spellings mean the one member INTRO.PAL, and they stand on either side of -o. Asking
    // twice is no error and does not trip the rule against replacing files; the file takes the
    // archive's spelling.
    ProgramResult r = Extract({archive, "intro.pal", "-o", out, "Intro.Pal"});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(ScratchDir::Names(out), std::vector<std::string>{"INTRO.PAL"});

    // Goes into the folder the first run filled. That is no conflict, since DEEP.WSA is a name not
    // yet taken there.
    r = Extract({archive + ":INNER.PAK", "-o", out});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(ScratchDir::Read(out + "/DEEP.WSA"), SmallWsa());
}

TEST_F(WsatoolExtract, UnknownMemberWritesNothing)
{
    const std::string out = dir.Path("out");
    // The good name comes first on purpose. If members were written as their names were looked up,
    // INTRO.WSA would be on disk before NOPE.WSA failed; as it is, not even the folder is made.
    const ProgramResult r = Extract({archive, "INTRO.WSA", "NOPE.WSA", "-o", out});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(Contains(r.err, archive + ": holds no member called NOPE.WSA")) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(WsatoolExtract, ExistingFilesAreKeptUnlessForcedAndTheOthersAreStillWritten)
{
    const std::string out = dir.Path("out");
    // The folder has to be there before dir.Write can put a file into it.
    std::filesystem::create_directory(out);
    // A single byte that differs from the palette's contents, so that a replaced file can be told
    // from a kept one.
    dir.Write("out/INTRO.PAL", {42});
    ProgramResult r = Extract({archive, "-o", out});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(Contains(r.err, out + "/INTRO.PAL: it exists already (--force replaces it)"))
        << r.err;
    EXPECT_EQ(ScratchDir::Read(out + "/INTRO.PAL"), Bytes{42});
    EXPECT_EQ(ScratchDir::Read(out + "/INTRO.WSA"), SmallWsa());

    // Names just the one member, and --force now lets it replace the byte 42 with the palette.
    r = Extract({archive, "INTRO.PAL", "-o", out, "--force"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(ScratchDir::Read(out + "/INTRO.PAL"), TestPalette());
}

// --force replaces files of the run's outputs, never the archive or the names list it reads.
TEST_F(WsatoolExtract, TheArchiveAndTheNamesListAreNeverReplacedByAMemberOfTheirName)
{
    // Two members bear the names of the run's own input files, with contents unlike those files,
    // and OTHER is there to show that the remaining member is still written.
    const Bytes self = Pak({{"SELF.PAK", {1}}, {"NAMES.TXT", {3}}, {"OTHER", {2}}});
    const std::string path = dir.Write("SELF.PAK", self);
    const Bytes list = {'A', '.', 'W', 'S', 'A', '\n'};
    const std::string names = dir.Write("NAMES.TXT", list);
    // The output folder is the scratch folder itself, so the output paths of SELF.PAK and
    // NAMES.TXT are exactly the paths of the archive and the names list.
    const ProgramResult r = Extract({path, "-o", dir.Path(), "--names", names, "--force"});
    EXPECT_EQ(r.exitStatus, 1);
    for (const std::string& input : {path, names})
        EXPECT_TRUE(Contains(r.err, input + ": it is an input of this run, which is never "
                                            "replaced, not even with --force"))
            << r.err;
    EXPECT_EQ(ScratchDir::Read(path), self);
    EXPECT_EQ(ScratchDir::Read(names), list);
    EXPECT_EQ(ScratchDir::Read(dir.Path("OTHER")), Bytes{2});
}

// Covers a name that climbs out, one with a folder in it, the parent folder itself, and two
// members of one name. Refusing them leaves status 1 but does not stop OK from being written.
TEST_F(WsatoolExtract, NamesThatLeaveTheFolderOrRepeatAreNotWritten)
{
    const std::string unsafe = dir.Write(
        "UNSAFE.PAK",
        Pak({{"../ESCAPED", {1}}, {"SUB/FILE", {2}}, {"..", {3}}, {"OK", {4}}, {"OK", {5}}}));
    // The extra level gives ../ESCAPED a place to land that can be inspected: from a/out it would
    // be a/ESCAPED, and the last check finds nothing in a but out.
    std::filesystem::create_directory(dir.Path("a"));
    const std::string out = dir.Path("a/out");
    // With --force the existing-file rule is out of play, so the second OK has to be refused for
    // repeating a name in this run. The file keeps the first one's byte, 4.
    const ProgramResult r = Extract({unsafe, "-o", out, "--force"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(Contains(r.err, unsafe + ":../ESCAPED: its name is not a plain file name"))
        << r.err;
    EXPECT_TRUE(Contains(r.err, unsafe + ":SUB/FILE: its name is not a plain file name"));
    EXPECT_TRUE(Contains(r.err, "would be that of " + unsafe + ":OK")) << r.err;
    EXPECT_EQ(ScratchDir::Names(out), std::vector<std::string>{"OK"});
    EXPECT_EQ(ScratchDir::Read(out + "/OK"), Bytes{4});
    EXPECT_EQ(ScratchDir::Names(dir.Path("a")), std::vector<std::string>{"out"});
}

// Holds the same animation and palette twice, as members of GAME.PAK and as plain files, so that a
// test can run a command on both and compare the results. BROKEN.WSA is three bytes that do not
// make an animation.
class WsatoolArchiveInputs : public testing::Test
{
protected:
    void SetUp() override
    {
        game = dir.Write("GAME.PAK", Pak({{"INTRO.WSA", SmallWsa()},
                                          {"BROKEN.WSA", {1, 2, 3}},
                                          {"INTRO.PAL", TestPalette()},
                                          {"INNER.PAK", Pak({{"DEEP.WSA", SmallWsa()}})},
                                          {"README.TXT", {'h', 'i'}}}));
        plain = dir.Write("INTRO.WSA", SmallWsa());
        palette = dir.Write("INTRO.PAL", TestPalette());
    }

    ScratchDir dir;
    std::string game, plain, palette;
};

// The arguments expand to seven items: two from GAME.PAK (0 and 1), the nested member (2), one for
// the archive without animations (3) and three from TWICE.PAK (4 to 6). The nested INNER.PAK adds
// none of its own when GAME.PAK is named alone.
TEST_F(WsatoolArchiveInputs, InfoTakesMembersAndEveryWsaFileOfAnArchiveNamedAlone)
{
    const std::string empty = dir.Write("EMPTY.PAK", Pak({{"A.TXT", {1}}}));
    // The second A.WSA, and the animation INTRO after a palette INTRO, cannot be reached by
    // their names: neither is reported as the member the name finds.
    const std::string twice = dir.Write("TWICE.PAK", Pak({{"A.WSA", SmallWsa()},
                                                          {"A.WSA", {1}},
                                                          {"INTRO", TestPalette()},
                                                          {"INTRO", SmallWsa()}}));
    const ProgramResult r =
        Wsatool({"info", "--json", game, game + ":inner.pak:deep.wsa", empty, twice});
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    const Json doc = ParseJson(r.out);
    ASSERT_EQ(doc.items.size(), 7u) << r.out;
    EXPECT_EQ(doc.items[4]["verdict"].text, "ok");
    // Item 4 is the first A.WSA, which its name does find. Item 5 is the second one, and 6 the
    // animation INTRO, hidden by the palette before it.
    for (const auto& [index, name] : {std::pair<size_t, std::string>{5, "A.WSA"}, {6, "INTRO"}}) {
        EXPECT_EQ(doc.items[index]["file"].text, twice + ":" + name);
        EXPECT_EQ(doc.items[index]["verdict"].text, "invalid");
        EXPECT_EQ(doc.items[index]["problem"].text,
                  "is a member called " + name +
                      ", which its name cannot tell apart from another, so it is not read "
                      "(wsatool list shows both)");
    }
    EXPECT_EQ(doc.items[0]["file"].text, game + ":INTRO.WSA");
    EXPECT_EQ(doc.items[0]["verdict"].text, "ok");
    EXPECT_EQ(doc.items[0]["frames"].number, 2);
    // Named *.WSA, so reported although no loader takes it.
    EXPECT_EQ(doc.items[1]["file"].text, game + ":BROKEN.WSA");
    EXPECT_EQ(doc.items[1]["verdict"].text, "invalid");
    // A member named on the command line is reported as it was typed, while those found by going
    // through an archive carry the archive's spelling.
    EXPECT_EQ(doc.items[2]["file"].text, game + ":inner.pak:deep.wsa");
    EXPECT_EQ(doc.items[2]["verdict"].text, "ok");
    EXPECT_EQ(doc.items[3]["file"].text, empty);
    EXPECT_EQ(doc.items[3]["problem"].text, "is an archive that holds no WSA file");
}

TEST_F(WsatoolArchiveInputs, MemberExportsAsTheSameFileOutsideTheArchiveDoes)
{
    // The member's name differs in case from the file's, and the palette comes from the archive
    // too; neither may leave a trace in the GIF.
    ProgramResult r = Wsatool(
        {"export", game + ":Intro.Wsa", "-o", dir.Path("member.gif"), "-p", game + ":INTRO.PAL"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    r = Wsatool({"export", plain, "-o", dir.Path("file.gif"), "-p", palette});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const Bytes member = ScratchDir::Read(dir.Path("member.gif"));
    // Two empty results would compare equal below and prove nothing.
    EXPECT_FALSE(member.empty());
    EXPECT_EQ(member, ScratchDir::Read(dir.Path("file.gif")));
}

TEST_F(WsatoolArchiveInputs, ArchiveNamedAloneExportsIntoAFolderOfItsOwn)
{
    // The closing slash makes this a folder for wsatool, and lets the checks below append file
    // names directly.
    const std::string out = dir.Path("out/");
    ProgramResult r = Wsatool({"export", game, plain, "-o", out, "-p", palette});
    EXPECT_EQ(r.exitStatus, 1) << r.err; // BROKEN.WSA is refused
    EXPECT_TRUE(Contains(r.err, game + ":BROKEN.WSA: not a valid WSA file")) << r.err;
    EXPECT_EQ(r.out, "2 converted, 0 damaged, 1 refused\n");
    const Bytes single = ScratchDir::Read(out + "INTRO.gif");
    EXPECT_FALSE(single.empty());
    EXPECT_EQ(ScratchDir::Read(out + "GAME/INTRO.gif"), single);
    EXPECT_FALSE(std::filesystem::exists(out + "GAME/BROKEN.gif"));

    // A usage error, hence status 2 and not the 1 of a refused input: an archive may give several
    // outputs, which one file name cannot hold.
    r = Wsatool({"export", game, "-o", dir.Path("one.gif")});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_TRUE(Contains(r.err, "with an archive, -o names a folder")) << r.err;
}

TEST_F(WsatoolArchiveInputs, MissingMemberIsNamedWithTheArchive)
{
    // info puts the failure in its report on standard output, whereas export, below, tells it on
    // standard error.
    const ProgramResult r = Wsatool({"info", game + ":NOPE.WSA"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(Contains(r.out, "cannot be read: " + game + " holds no member called NOPE.WSA"))
        << r.out;
    // The animation itself is good. A palette that was asked for and not found stops the export,
    // and no GIF in other colours is left behind.
    const ProgramResult p =
        Wsatool({"export", plain, "-o", dir.Path("x.gif"), "-p", game + ":NOPE.PAL"});
    EXPECT_EQ(p.exitStatus, 1);
    EXPECT_TRUE(Contains(p.err, game + " holds no member called NOPE.PAL")) << p.err;
    EXPECT_FALSE(std::filesystem::exists(dir.Path("x.gif")));
}

TEST_F(WsatoolArchiveInputs, MakeTakesImagesThatAreMembers)
{
    // Two indexed PNGs and a GIF of the same two pictures, written by wsatool's own writers.
    std::vector<vorn::Rgb> colours(256);
    // Channels are multiples of four from 0 to 252, which six bits times four can give exactly:
    // index 5 becomes (4, 8, 248). Indices 4 to 7 share that colour, so the pictures are told
    // apart by index and not by colour.
    for (size_t i = 0; i < colours.size(); i++)
        colours[i] = {static_cast<unsigned char>(i & 0xFC), 8,
                      static_cast<unsigned char>(252 - (i & 0xFC))};
    std::vector<Bytes> pictures(2, Bytes(6 * 4));
    for (size_t i = 0; i < pictures[0].size(); i++) {
        pictures[0][i] = static_cast<unsigned char>(i);
        // The largest value is 23 * 3 = 69, so nothing wraps.
        pictures[1][i] = static_cast<unsigned char>(i * 3);
    }
    // Whole palettes in both, so that the PNGs and the GIF make the same file.
    std::vector<Bytes> pngs(2);
    std::string problem;
    vorn::PngSettings png;
    png.effort = vorn::PngEffort::Fast;
    for (size_t i = 0; i < 2; i++)
        ASSERT_TRUE(vorn::WritePng(&pngs[i], 6, 4, pictures[i].data(), colours, png, &problem))
            << problem;
    Bytes gif;
    vorn::GifSettings settings;
    settings.fast = true;
    vorn::GifWriter writer;
    // The calls have to come in this order, Begin, the frames, Finish. The chain stops at the
    // first that fails, which leaves its reason in `problem` for the message.
    ASSERT_TRUE(writer.Begin(&gif, 6, 4, colours, settings, &problem) &&
                writer.AddFrame(pictures[0].data(), 100, &problem) &&
                writer.AddFrame(pictures[1].data(), 100, &problem) && writer.Finish(&problem))
        << problem;
    const std::string art =
        dir.Write("ART.PAK", Pak({{"F0.PNG", pngs[0]}, {"F1.PNG", pngs[1]}, {"ALL.GIF", gif}}));
    // The same two pictures by three routes: PNG files, PNG members named in mixed case, and one
    // GIF member that supplies both frames by itself.
    const std::vector<std::pair<std::vector<std::string>, const char*>> runs = {
        {{dir.Write("f0.png", pngs[0]), dir.Write("f1.png", pngs[1])}, "files.wsa"},
        {{art + ":f0.png", art + ":F1.PNG"}, "members.wsa"},
        {{art + ":all.gif"}, "gif.wsa"},
    };
    for (const auto& run : runs) {
        std::vector<std::string> args = {"make", "-o", dir.Path(run.second)};
        args.insert(args.end(), run.first.begin(), run.first.end());
        const ProgramResult r = Wsatool(args);
        EXPECT_EQ(r.exitStatus, 0) << run.second << ": " << r.err;
    }
    // The result from plain files is the reference; the other two have to match it byte for byte.
    const Bytes files = ScratchDir::Read(dir.Path("files.wsa"));
    EXPECT_FALSE(files.empty());
    EXPECT_EQ(ScratchDir::Read(dir.Path("members.wsa")), files);
    EXPECT_EQ(ScratchDir::Read(dir.Path("gif.wsa")), files);

    const ProgramResult r = Wsatool({"make", "-o", dir.Path("none.wsa"), art + ":F2.PNG"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(Contains(r.err, art + " holds no member called F2.PNG")) << r.err;
}

TEST(WsatoolArchiveUsage, UsageErrorsGiveStatusTwoAndHelpGoesToStandardOutput)
{
    // X.PAK is never created, yet the status is 2 and not the 1 of an unreadable file: the command
    // line is judged before any file is opened.
    const std::vector<std::vector<std::string>> wrong = {{"list"},
                                                         {"list", "--bogus", "X"},
                                                         {"extract", "X.PAK"},
                                                         {"extract", "-o", "out"},
                                                         {"extract", "X.PAK", "-o"},
                                                         {"extract", "X.PAK", "-o", ""}};
    for (const auto& args : wrong) {
        const ProgramResult r = Wsatool(args);
        EXPECT_EQ(r.exitStatus, 2) << args.size() << " " << r.err;
        // Checks the tail of the hint alone, since the text before it may differ between commands.
        EXPECT_TRUE(Contains(r.err, "--help' lists the options.")) << r.err;
    }
    for (const char* command : {"list", "extract"}) {
        const ProgramResult r = Wsatool({command, "--help"});
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_TRUE(Contains(r.out, std::string("Usage: wsatool ") + command)) << r.out;
    }
}

} // namespace
