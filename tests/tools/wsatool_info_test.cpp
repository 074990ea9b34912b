// wsatool info, run as a program: the JSON document carries the header, loop and frame facts of
// each file, the text report says the same, and the exit status follows the verdicts.
#include "anim/wsa_fixtures.h"
#include "support/named_case.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "wsatool_program.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using vorn::fixtures::Animation;
using vorn::fixtures::Bytes;
using vorn::fixtures::XorFrame;

// 8 x 4 pixels; frame 0 fills every pixel with 5, frame 1 stores no data, frame 2 XORs
// pixels 3 and 4 with 7. The loop frame given undoes or does something else.
vorn::fixtures::WsaFile ThreeFrames(unsigned int layout, const Bytes& loop)
{
    // XorFrame takes the first pixel, the number of pixels and the XOR value. The 32 in frame 0
    // covers all of 8 x 4. Frame 2 then turns pixels 3 and 4 into 5 ^ 7 = 2 and leaves the others
    // at 5.
    const std::vector<Bytes> frames = {XorFrame(0, 32, 5), {}, XorFrame(3, 2, 7)};
    // An empty loop is passed as a null pointer and means no loop frame at all, so this helper
    // cannot build a loop frame that is present but holds no bytes. The last argument embeds a
    // palette in the 14-byte layout only.
    vorn::fixtures::WsaFile f =
        Animation(layout, 8, 4, frames, loop.empty() ? nullptr : &loop, layout == 14);
    // The position is set for every layout, though only the 12 and 14-byte headers report one; the
    // layout test below relies on that.
    f.xpos = 10;
    f.ypos = 20;
    return f;
}

// The loop frame repeats frame 2's XOR. Pixels 3 and 4 go from 2 back to 2 ^ 7 = 5, which is frame
// 0's picture, so the loop is expected to lead back.
TEST(WsatoolInfo, JsonCarriesTheHeaderTheLoopAndEveryFrame)
{
    ScratchDir dir;
    const Bytes loop = XorFrame(3, 2, 7);
    const std::string path = dir.Write("three.wsa", ThreeFrames(14, loop).Build());
    const ProgramResult r = Wsatool({"info", "--json", path});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");

    const Json doc = ParseJson(r.out);
    ASSERT_EQ(doc.type, Json::Array);
    // Must stop the test on failure, because the next line takes a reference to the first item.
    ASSERT_EQ(doc.items.size(), 1u);
    const Json& f = doc.items[0];
    EXPECT_EQ(f["file"].text, path);
    EXPECT_EQ(f["verdict"].text, "ok");
    EXPECT_EQ(f["headerLength"].number, 14);
    EXPECT_FALSE(f["foundByTrying"].boolean);
    EXPECT_EQ(f["frames"].number, 3);
    EXPECT_TRUE(f["loopFrame"].boolean);
    EXPECT_TRUE(f["loopLeadsBack"].boolean);
    EXPECT_EQ(f["width"].number, 8);
    EXPECT_EQ(f["height"].number, 4);
    EXPECT_EQ(f["x"].number, 10);
    EXPECT_EQ(f["y"].number, 20);
    // ThreeFrames does not set the delta, so this is the fixture's own value; the text report
    // prints it as 256.
    EXPECT_EQ(f["delta"].number, 0x100);
    // The largest delta: skip (3 bytes), XOR fill (4), end (3).
    EXPECT_EQ(f["largestDelta"].number, 10);
    EXPECT_TRUE(f["palette"].boolean);
    EXPECT_EQ(f["emptyFrames"].Numbers(), std::vector<double>{1});
    // The sizes are those of the compressed data, one for each frame in order with the loop frame
    // last. Frame 1 stores nothing and still keeps its place with a 0, so an index into the list
    // is a frame number.
    const std::vector<double> sizes = {double(XorFrame(0, 32, 5).size()), 0,
                                       double(XorFrame(3, 2, 7).size()), double(loop.size())};
    EXPECT_EQ(f["frameSizes"].Numbers(), sizes);
    // With no damage the list is an empty array, not null; the size check alone would not pin that
    // down.
    EXPECT_EQ(f["damagedFrames"].type, Json::Array);
    EXPECT_TRUE(f["damagedFrames"].items.empty());
}

// A loop frame ending in frame 1's picture, one whose compressed data is cut inside a literal,
// and one that ends where frame 1 ends.
const Bytes kLoopBack = XorFrame(3, 2, 7);
// 0x85 announces a literal of five bytes, but only two follow before the loop frame's data ends.
// The table entries still agree with the file's length, so this is damage inside the data and not
// a frame cut short.
const Bytes kBrokenLoop = {0x85, 1, 2};

// One loop frame, the layout that stores it and what info must say about it. The bytes in loop and
// the shift of the last table entry are independent: the first can damage the data, the second
// makes the table disagree with the data that is really there.
struct LoopCase
{
    const char* name;
    unsigned int layout;
    Bytes loop;
    int64_t lastEntryShift; // added to the stored entry that ends the loop frame
    bool loopFrame;
    bool played;
    // Bool when the loop frame could be compared with frame 0, Null when there is none or its
    // bounds are unusable. In the Null cases leadsBack is false, since the test compares it
    // regardless of the type.
    Json::Type leadsBackType;
    bool leadsBack;
    bool cutShort;
    bool problem; // a problem is reported for a loop frame the viewer does not play
    const char* verdict;
};
VORN_PRINT_CASE_BY_NAME(LoopCase)

class WsatoolInfoLoop : public testing::TestWithParam<LoopCase>
{
};

// Builds the case's file, moves the end of the loop frame if asked, and checks the verdict, the
// exit status and each loop field of the JSON.
TEST_P(WsatoolInfoLoop, ReportsTheLoopFrameAndWhetherItReturnsToFrameZero)
{
    const LoopCase& c = GetParam();
    ScratchDir dir;
    vorn::fixtures::WsaFile file = ThreeFrames(c.layout, c.loop);
    // The table is changed before Build, so the frame data stays as it was and only the stored end
    // moves. The sum is made in 64 bits because the shift may be negative, then cut back to the
    // 32-bit entry.
    file.table.back() = static_cast<uint32_t>(file.table.back() + c.lastEntryShift);
    const std::string path = dir.Write("loop.wsa", file.Build());
    const ProgramResult r = Wsatool({"info", "--json", path});
    ASSERT_TRUE(r.exited) << r.err;
    // The item is copied, not bound to a reference, because the parsed document is a temporary
    // that is gone at the end of this statement.
    const Json f = ParseJson(r.out).items.at(0);
    EXPECT_EQ(f["verdict"].text, c.verdict);
    // Any verdict other than ok gives status 1, so a loop frame problem in a short layout, which
    // leaves the verdict ok, must also leave the status at 0.
    EXPECT_EQ(r.exitStatus, std::string(c.verdict) == "ok" ? 0 : 1);
    EXPECT_EQ(f["headerLength"].number, c.layout);
    EXPECT_EQ(f["loopFrame"].boolean, c.loopFrame);
    EXPECT_EQ(f["loopFramePlayed"].boolean, c.played);
    EXPECT_EQ(f["loopLeadsBack"].type, c.leadsBackType);
    EXPECT_EQ(f["loopLeadsBack"].boolean, c.leadsBack);
    EXPECT_EQ(f["loopFrameCutShort"].boolean, c.cutShort);
    EXPECT_EQ(f["loopFrameProblem"].type, c.problem ? Json::String : Json::Null);
    // The loop frame's compressed bytes come last, however many of them the file holds.
    EXPECT_EQ(f["frameSizes"].items.size(), c.loopFrame ? 4u : 3u);
}

// EndsElsewhere XORs pixel 0 with 1, giving 4 there and leaving pixels 3 and 4 at 2, so it decodes
// but does not lead back. The same broken bytes make a 14-byte file damaged with no separate
// problem, and an 8-byte file ok with one. A shift of 4 puts the loop frame's end four bytes past
// the file's; a shift of minus its size minus 1 puts the end one byte before its start.
INSTANTIATE_TEST_SUITE_P(
    Cases, WsatoolInfoLoop,
    testing::Values(
        LoopCase{"UndoesTheFrames", 14, kLoopBack, 0, true, true, Json::Bool, true, false, false,
                 "ok"},
        LoopCase{"EndsElsewhere", 14, XorFrame(0, 1, 1), 0, true, true, Json::Bool, false, false,
                 false, "ok"},
        LoopCase{"NoLoopFrame", 14, {}, 0, false, false, Json::Null, false, false, false, "ok"},
        LoopCase{"DamagedAndPlayed", 14, kBrokenLoop, 0, true, true, Json::Bool, false, false,
                 false, "damaged"},
        // The short layouts store loop frames too; the viewer does not play them, so what is
        // wrong with one is reported without changing the verdict.
        LoopCase{"StoredIn12ByteLayout", 12, kLoopBack, 0, true, false, Json::Bool, true, false,
                 false, "ok"},
        LoopCase{"StoredIn10ByteLayout", 10, kLoopBack, 0, true, false, Json::Bool, true, false,
                 false, "ok"},
        LoopCase{"StoredIn8ByteLayout", 8, kLoopBack, 0, true, false, Json::Bool, true, false,
                 false, "ok"},
        LoopCase{"CutShortIn10ByteLayout", 10, kLoopBack, 4, true, false, Json::Null, false, true,
                 true, "ok"},
        LoopCase{"DamagedIn8ByteLayout", 8, kBrokenLoop, 0, true, false, Json::Bool, false, false,
                 true, "ok"},
        LoopCase{"EndsBeforeItBeginsIn12ByteLayout", 12, kLoopBack,
                 -static_cast<int64_t>(kLoopBack.size()) - 1, true, false, Json::Null, false, false,
                 true, "ok"}),
    CaseName());

// Both files use the 8-byte layout, one with a sound loop frame and one with its end moved past
// the file. Status 0 for the pair shows that the cut loop frame does not count against the
// verdict.
TEST(WsatoolInfo, TextReportSaysTheViewerDoesNotPlayAShortLayoutsLoopFrame)
{
    ScratchDir dir;
    vorn::fixtures::WsaFile cut = ThreeFrames(8, kLoopBack);
    const std::string played = dir.Write("played.wsa", ThreeFrames(8, kLoopBack).Build());
    // Four bytes beyond the data that Build writes, as in the CutShortIn10ByteLayout case.
    cut.table.back() += 4;
    const std::string damaged = dir.Write("cut.wsa", cut.Build());
    const ProgramResult r = Wsatool({"info", played, damaged});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    // Ends with the line break, so a match proves that nothing follows the remark on its line.
    const std::string notPlayed =
        ", not played by the viewer (it plays loop frames in the 14-byte layout only)\n";
    // The loop frame is number 3 because it comes after frames 0 to 2. A missing line does not end
    // the loop, so one run names all the missing ones.
    for (const std::string& line : std::vector<std::string>{
             "  frames     3 (0 to 2); loop frame 3 leads back to frame 0 exactly" + notPlayed,
             damaged + ": ok\n", "  frames     3 (0 to 2); loop frame 3 is cut short" + notPlayed,
             "  damaged    loop frame 3, which the viewer does not play: its data runs past the "
             "end of the file\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << "no line: " << line << "in:\n" << r.out;
}

class WsatoolInfoLayout : public testing::TestWithParam<unsigned int>
{
};

// The files have no loop frame and differ only in layout. The two shorter headers are recognised
// by trying, and they have no position, which must appear as null and not as 0, since 0 would be a
// valid position.
TEST_P(WsatoolInfoLayout, ReportsTheLayoutAndAPositionOnlyWhereOneIsStored)
{
    const unsigned int layout = GetParam();
    ScratchDir dir;
    const std::string path = dir.Write("layout.wsa", ThreeFrames(layout, {}).Build());
    const ProgramResult r = Wsatool({"info", "--json", path});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const Json f = ParseJson(r.out).items.at(0);
    EXPECT_EQ(f["headerLength"].number, layout);
    EXPECT_EQ(f["foundByTrying"].boolean, layout <= 10);
    EXPECT_EQ(f["width"].number, 8);
    EXPECT_EQ(f["height"].number, 4);
    if (layout >= 12) {
        EXPECT_EQ(f["x"].number, 10);
        EXPECT_EQ(f["y"].number, 20);
    } else {
        EXPECT_EQ(f["x"].type, Json::Null);
        EXPECT_EQ(f["y"].type, Json::Null);
    }
    // Follows from ThreeFrames, which embeds a palette in the 14-byte layout only.
    EXPECT_EQ(f["palette"].boolean, layout == 14);
}

INSTANTIATE_TEST_SUITE_P(Layouts, WsatoolInfoLayout, testing::Values(14u, 12u, 10u, 8u),
                         [](const testing::TestParamInfo<unsigned int>& info) {
                             // Gives names such as Header14 in place of an index. GoogleTest needs
                             // each name to be unique and made of letters, digits and underscores.
                             return "Header" + std::to_string(info.param);
                         });

// Four files go through one run, and the results come back in the order of the arguments. One bad
// file is enough for status 1, and it does not stop the files after it from being reported.
TEST(WsatoolInfo, DamagedAndInvalidFilesGiveTheirVerdictsAndStatusOne)
{
    ScratchDir dir;
    const std::string good = dir.Write("good.wsa", ThreeFrames(14, {}).Build());
    // Frame 1's literal promises five bytes and the file ends after two.
    const Bytes broken = {0x85, 1, 2};
    const std::string damaged =
        dir.Write("damaged.wsa", Animation(14, 8, 4, {XorFrame(0, 32, 5), broken}).Build());
    Bytes truncated = ThreeFrames(14, {}).Build();
    // Leaves the 14-byte header and six bytes of the offset table, which is one and a half 32-bit
    // entries.
    truncated.resize(20);
    const std::string invalid = dir.Write("invalid.wsa", truncated);
    // Only the path is made; no file is written there.
    const std::string missing = dir.Path("missing.wsa");

    const ProgramResult r = Wsatool({"info", "--json", good, damaged, invalid, missing});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, 1);
    const Json doc = ParseJson(r.out);
    ASSERT_EQ(doc.items.size(), 4u);
    EXPECT_EQ(doc.items[0]["verdict"].text, "ok");
    EXPECT_EQ(doc.items[1]["verdict"].text, "damaged");
    ASSERT_EQ(doc.items[1]["damagedFrames"].items.size(), 1u);
    EXPECT_EQ(doc.items[1]["damagedFrames"].items[0]["frame"].number, 1);
    EXPECT_NE(doc.items[1]["damagedFrames"].items[0]["why"].text, "");
    EXPECT_EQ(doc.items[2]["verdict"].text, "invalid");
    // rfind with position 0 can match only at the very start, so this tests for a prefix. The
    // reason after the colon is left open.
    EXPECT_EQ(doc.items[2]["problem"].text.rfind("not a valid WSA file: ", 0), 0u)
        << doc.items[2]["problem"].text;
    // An invalid file has no frames key at all.
    EXPECT_FALSE(doc.items[2].Has("frames"));
    EXPECT_EQ(doc.items[3]["verdict"].text, "invalid");
    EXPECT_EQ(doc.items[3]["problem"].text.rfind("cannot be read: ", 0), 0u);

    // One good file alone is status 0; the damaged one alone is 1.
    EXPECT_EQ(Wsatool({"info", good}).exitStatus, 0);
    const ProgramResult text = Wsatool({"info", damaged});
    EXPECT_EQ(text.exitStatus, 1);
    EXPECT_NE(text.out.find(damaged + ": damaged\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  damaged    frame 1: "), std::string::npos) << text.out;
}

// A file cut short is invalid, and info lists the frames that lie wholly in it and whether
// the first cut one has data to decode.
TEST(WsatoolInfo, ListsTheIntactFramesOfAFileCutShort)
{
    ScratchDir dir;
    const vorn::fixtures::WsaFile f = ThreeFrames(14, {});
    const Bytes whole = f.Build();
    // Table entries do not count the embedded palette, so its 768 bytes (256 colours of 3 bytes)
    // are added to get frame 2's position in the file.
    const size_t frame2 = f.table[2] + 768;
    // Keeps two bytes of frame 2, so there is something to decode; the next file stops exactly
    // where frame 2 would begin.
    const std::string inside = dir.Write("inside.wsa", vorn::fixtures::Head(whole, frame2 + 2));
    const std::string before = dir.Write("before.wsa", vorn::fixtures::Head(whole, frame2));

    const ProgramResult r = Wsatool({"info", "--json", inside, before});
    EXPECT_EQ(r.exitStatus, 1);
    const Json doc = ParseJson(r.out);
    ASSERT_EQ(doc.items.size(), 2u);
    for (const Json& file : doc.items) {
        EXPECT_EQ(file["verdict"].text, "invalid");
        // Frame 1 stores no data and still counts as intact.
        EXPECT_EQ(file["intactFrames"].Numbers(), (std::vector<double>{0, 1}));
    }
    EXPECT_EQ(doc.items[0]["cutFrame"].number, 2);
    EXPECT_EQ(doc.items[1]["cutFrame"].type, Json::Null);
    // The key has to be present with null as its value, unlike intactFrames in the last check
    // below, which is left out.
    EXPECT_TRUE(doc.items[1].Has("cutFrame"));

    const ProgramResult text = Wsatool({"info", inside, before});
    for (const std::string& line :
         std::vector<std::string>{"  intact     frames 0 to 1 of the 3 the viewer plays\n",
                                  "  cut        frame 2 is cut short and decodes as far as it goes",
                                  "  cut        frame 2 lies past the end of the file"})
        EXPECT_NE(text.out.find(line), std::string::npos) << "no line: " << line << "in:\n"
                                                          << text.out;

    // A file cut inside its table holds nothing to list.
    const std::string table = dir.Write("table.wsa", vorn::fixtures::Head(whole, 20));
    const Json cut = ParseJson(Wsatool({"info", "--json", table}).out).items.at(0);
    EXPECT_FALSE(cut.Has("intactFrames"));
}

// Uses the same animation as the JSON test, so the figures match: delta 0x100 is printed as 256,
// and the largest expanded delta is 10. In this layout the loop frame line ends right after
// "exactly", with no remark about the viewer.
TEST(WsatoolInfo, TextReportSaysWhatTheJsonSays)
{
    ScratchDir dir;
    const std::string path = dir.Write("three.wsa", ThreeFrames(14, XorFrame(3, 2, 7)).Build());
    const ProgramResult r = Wsatool({"info", path});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const std::string& line : std::vector<std::string>{
             path + ": ok\n", "  layout     14-byte header\n",
             "  frames     3 (0 to 2); loop frame 3 leads back to frame 0 exactly\n",
             "  size       8 x 4 at 10, 20\n", "  delta      256 (largest expanded delta: 10)\n",
             "  palette    embedded\n", "  no data    frame 1\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << "no line: " << line << "in:\n" << r.out;
}

// File names are plain bytes, so the output must be valid JSON even for a name that is not valid
// UTF-8, and parsing it must return the same bytes.
TEST(WsatoolInfo, FileNamesAreEscapedSoTheJsonStaysValidAndGivesTheNameBack)
{
    ScratchDir dir;
    // A quote, a backslash, a tab, a line end, a control character, valid UTF-8 (e acute) and
    // bytes that are not UTF-8 (a lone continuation byte, 0xFF).
    const std::string name = "a\"b\\c\td\ne\x01"
                             "f\xc3\xa9g\x80h\xff.wsa";
    // The name's literal is split after \x01 because a hex escape takes in every hex digit that
    // follows, and f is one.
    const std::string path = dir.Write(name, ThreeFrames(14, {}).Build());
    const ProgramResult r = Wsatool({"info", "--json", path});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(ParseJson(r.out).items.at(0)["file"].text, path);

    // A second opinion, where the machine has Python.
    const std::string python = "/usr/bin/python3";
    // Without an executable Python at this path the check is skipped and the test still passes on
    // the comparison above.
    if (access(python.c_str(), X_OK) == 0) {
        ScratchDir out;
        const std::string json = out.Write("info.json", Bytes(r.out.begin(), r.out.end()));
        // Python keeps undecodable bytes of an argument as lone surrogates, 0x80 as U+DC80, and
        // os.fsencode turns them back into bytes, so both names are compared byte for byte. The
        // UTF-8 locale makes that hold on any machine. Status 3 marks a mismatch, while an
        // uncaught error such as invalid JSON gives 1.
        const ProgramResult check =
            RunProgram({python, "-c",
                        "import json,os,sys; d=json.load(open(sys.argv[1])); "
                        "sys.exit(0 if os.fsencode(d[0]['file'])==os.fsencode(sys.argv[2]) else 3)",
                        json, path},
                       {"LC_ALL=C.UTF-8"}, 60);
        EXPECT_EQ(check.exitStatus, 0) << check.err;
    }
}

// Status 2 is kept for a wrong command line, apart from the 1 that reports a bad file. Usage text
// goes to standard error after a mistake and to standard output when asked for.
TEST(WsatoolInfo, UsageErrorsGiveStatusTwoAndHelpGoesToStandardOutput)
{
    const ProgramResult none = Wsatool({"info"});
    EXPECT_EQ(none.exitStatus, 2);
    EXPECT_NE(none.err.find("Usage: wsatool info"), std::string::npos);
    EXPECT_EQ(none.out, "");
    // The misspelt option must be refused by name and not taken for a file, which would give
    // status 1.
    const ProgramResult unknown = Wsatool({"info", "--jsn", "x.wsa"});
    EXPECT_EQ(unknown.exitStatus, 2);
    EXPECT_NE(unknown.err.find("unknown option '--jsn'"), std::string::npos);
    const ProgramResult help = Wsatool({"info", "--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.out.rfind("Usage: wsatool info", 0), 0u);
    EXPECT_EQ(help.err, "");
}

} // namespace
