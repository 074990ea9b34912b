// wsatool list and extract on MIX archives, run as programs: members listed by id with the
// names a list gives, the archive's layout and digest verdict, members found by name or id and
// written under their names or as their id and kind.
#include "anim/wsa_fixtures.h"
#include "archive/mix.h"
#include "support/cps_fixture.h"
#include "support/mix_fixture.h"
#include "support/pak_fixture.h"
#include "support/scratch_dir.h"
#include "wsatool_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using vorn::MixId;
using vorn::fixtures::Animation;
using vorn::fixtures::TestPalette;
using vorn::fixtures::XorFrame;

// Three frames of 6 x 5 in the 14-byte layout, with a palette and a loop frame.
Bytes LoopingWsa()
{
    // The loop frame goes in by pointer, so it needs to be a named local that outlives the call to
    // Build() in the same statement. Its 30 is the whole 6 x 5 picture.
    const Bytes loop = XorFrame(0, 30, 9);
    return Animation(14, 6, 5, {XorFrame(0, 30, 9), XorFrame(2, 4, 1), XorFrame(2, 4, 1)}, &loop,
                     true)
        .Build();
}

// The tests also spell this id out as text, in "#0BADF00D" and "0BADF00D.bin", so a new value has
// to be changed there too.
const uint32_t kUnnamedId = 0x0BADF00D;

// ALI-TRAN.WSA, TEMPERAT.PAL, an inner MIX holding INNER.WSA, and other bytes under an id no
// name gives.
std::vector<MixFixtureMember> Members()
{
    // Order and count matter to the tests: the JSON test reads the animation at index 0 and the
    // inner archive at index 2, and several tests expect exactly 4 members.
    return {{MixId("ALI-TRAN.WSA"), LoopingWsa()},
            {MixId("TEMPERAT.PAL"), TestPalette()},
            {MixId("INNER.MIX"), BuildMix({{MixId("INNER.WSA"), LoopingWsa()}})},
            {kUnnamedId, {'h', 'i'}}};
}

TEST(WsatoolListMix, TextGivesIdsNamesFromTheListKindsAndTheDigestVerdict)
{
    ScratchDir dir;
    // The three flags are, in order, the newer layout, a digest and an encrypted directory. With
    // {true, true, false, {}}, for example, the JSON test expects "newer", not encrypted, and a
    // digest verdict.
    const std::string path = dir.Write("GAME.MIX", BuildMix(Members(), {true, true, true, {}}));
    // The list mixes a lower-case name ending in CR LF, an empty line and a name with a blank on
    // either side. The first must still match the id made from ALI-TRAN.WSA and be shown as the
    // list spells it, and the last must lose its blanks.
    const std::string names = dir.Write(
        "names.txt", Bytes{'a',  'l', 'i', '-', 't', 'r', 'a', 'n', '.', 'w', 's', 'a', '\r', '\n',
                           '\n', ' ', 'I', 'N', 'N', 'E', 'R', '.', 'M', 'I', 'X', ' ', '\n'});
    const ProgramResult r = Wsatool({"list", path, "--names", names});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(Contains(
        r.out, path + ": MIX (newer, encrypted, with digest), 4 members, digest matches\n"))
        << r.out;
    const struct
    {
        uint32_t id;
        const char* name;
        const char* holds;
    } rows[] = {
        {MixId("ALI-TRAN.WSA"), "ali-tran.wsa",
         "WSA, 14-byte header, 3 frames of 6 x 5, loop frame, palette"},
        {MixId("TEMPERAT.PAL"), "-", "palette"},
        {MixId("INNER.MIX"), "INNER.MIX", "MIX (older) archive, 1 member"},
        {kUnnamedId, "-", "other"},
    };
    for (const auto& row : rows) {
        // The blanks around the id tie the search to the id column, so that the same digits
        // elsewhere in the output are not taken for the row.
        const std::string line = "  " + vorn::FormatMixId(row.id) + "  ";
        const size_t at = r.out.find(line);
        ASSERT_NE(at, std::string::npos) << line << " in:\n" << r.out;
        // Cutting at the end of the line keeps the name and kind of another member from satisfying
        // the checks for this one.
        const std::string rest = r.out.substr(at, r.out.find('\n', at) - at);
        // The blanks on both sides are needed for the rows whose name is "-": a bare dash would
        // also be found in "14-byte" or "ali-tran.wsa".
        EXPECT_TRUE(Contains(rest, std::string("  ") + row.name + " ")) << rest;
        EXPECT_TRUE(Contains(rest, row.holds)) << rest;
    }
    // The rows above take their ids from MixId itself, so they would still agree if its result
    // changed. This literal pins the value.
    EXPECT_EQ(vorn::FormatMixId(MixId("ALI-TRAN.WSA")), "92FB2CDB");
}

TEST(WsatoolListMix, JsonGivesLayoutEncryptionDigestAndEachMembersId)
{
    ScratchDir dir;
    Bytes changed = BuildMix(Members(), {true, true, false, {}});
    // Flipping one bit is sure to change the byte. The directory still has to list its 4 members,
    // and only the digest verdict turns to "differs".
    changed[changed.size() - 30] ^= 1; // inside the last member, before the digest
    const std::string newer = dir.Write("CHANGED.MIX", changed);
    const std::string older = dir.Write("OLDER.MIX", BuildMix(Members()));
    const ProgramResult r =
        Wsatool({"list", "--json", newer, older, older + ":INNER.MIX", newer + ":#0BADF00D"});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exitStatus, 1) << r.err; // the last is no archive
    const Json doc = ParseJson(r.out);
    // A path that fails still gets its own entry, in the order of the arguments. Stopping here on
    // a wrong count also protects the indexing below.
    ASSERT_EQ(doc.items.size(), 4u);
    const struct
    {
        const char* layout;
        bool encrypted;
        const char* digest;
        size_t members;
    } expected[] = {
        {"newer", false, "differs", 4}, {"older", false, "none", 4}, {"older", false, "none", 1}};
    // Only the first three entries are archives; the fourth carries a problem instead of a layout
    // and is checked at the end.
    for (size_t i = 0; i < 3; i++) {
        const Json& a = doc.items[i];
        EXPECT_EQ(a["layout"].text, expected[i].layout) << i;
        EXPECT_EQ(a["encrypted"].boolean, expected[i].encrypted) << i;
        EXPECT_EQ(a["digest"].text, expected[i].digest) << i;
        EXPECT_EQ(a["members"].items.size(), expected[i].members) << i;
    }
    const Json& first = doc.items[0]["members"].items[0];
    EXPECT_EQ(first["id"].text, "92FB2CDB");
    // Without a names list the name is null in JSON, where the text listing shows "-".
    EXPECT_EQ(first["name"].type, Json::Null);
    EXPECT_EQ(first["holds"].text, "wsa");
    EXPECT_EQ(doc.items[0]["members"].items[2]["holds"].text, "archive");
    EXPECT_EQ(doc.items[2]["members"].items[0]["id"].text, vorn::FormatMixId(MixId("INNER.WSA")));
    EXPECT_TRUE(doc.items[3].Has("problem"));
    EXPECT_TRUE(Contains(doc.items[3]["problem"].text, "not an archive that can be read"));
}

TEST(WsatoolListMix, HostileArchivesAreRefusedNamingTheArchive)
{
    ScratchDir dir;
    Bytes cut = BuildMix(Members(), {true, false, true, {}});
    // This keeps the first 100 bytes. The cut has to leave enough for the count of 4 to be read,
    // since the message quotes it, but not the whole directory.
    cut.resize(84 + 16);
    const std::string path = dir.Write("CUT.MIX", cut);
    const std::string names = dir.Write("BAD.TXT", Bytes{'A', '\x01', '\n'});
    ProgramResult r = Wsatool({"list", path});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(Contains(r.err, "wsatool: " + path +
                                    ": not an archive that can be read: it looks like a MIX "
                                    "archive, but its encrypted directory of 4 members is cut "
                                    "short"))
        << r.err;
    EXPECT_EQ(r.out, "");

    // The archive is still the cut one, but the message looked for here is about the names list
    // and gives the line at fault.
    r = Wsatool({"list", path, "--names", names});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(Contains(r.err, names + ": line 1 holds a control character")) << r.err;
    r = Wsatool({"list", path, "--names", dir.Path("NONE.TXT")});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(Contains(r.err, "NONE.TXT: cannot be read")) << r.err;
    // An option without its value is a usage error with status 2, while input that cannot be read
    // gives status 1.
    r = Wsatool({"list", path, "--names"});
    EXPECT_EQ(r.exitStatus, 2);
}

TEST(WsatoolExtractMix, UnnamedMembersAreWrittenAsTheirIdAndKind)
{
    ScratchDir dir;
    std::vector<MixFixtureMember> members = Members();
    // The leading zeros check that an id is padded to eight digits in a file name: 0xC0DE becomes
    // 0000C0DE.cps.
    members.push_back({0x0000C0DE, Cps(0, CpsTestPicture())});
    const std::string path = dir.Write("GAME.MIX", BuildMix(members, {true, false, true, {}}));
    const std::string out = dir.Path("out");
    const ProgramResult r = Wsatool({"extract", path, "-o", out});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // These two literals explain the file names expected below, where only the id tells which
    // member a file came from.
    EXPECT_EQ(vorn::FormatMixId(MixId("TEMPERAT.PAL")), "35F90A09");
    EXPECT_EQ(vorn::FormatMixId(MixId("INNER.MIX")), "A7D39621");
    // The whole vector is compared, so an extra file fails the test as well. The names are
    // expected in ascending order, not in the order of the members.
    EXPECT_EQ(ScratchDir::Names(out),
              (std::vector<std::string>{"0000C0DE.cps", "0BADF00D.bin", "35F90A09.pal",
                                        "92FB2CDB.wsa", "A7D39621.mix"}));
    EXPECT_EQ(ScratchDir::Read(out + "/92FB2CDB.wsa"), LoopingWsa());
    EXPECT_EQ(ScratchDir::Read(out + "/0BADF00D.bin"), (Bytes{'h', 'i'}));
}

TEST(WsatoolExtractMix, MembersAreNamedByTheCommandLineThenTheListAndFoundById)
{
    ScratchDir dir;
    const std::string path = dir.Write("GAME.MIX", BuildMix(Members(), {true, true, false, {}}));
    const std::string names = dir.Write(
        "names.txt", Bytes{'T', 'E', 'M', 'P', 'E', 'R', 'A', 'T', '.', 'P', 'A', 'L', '\n',
                           'A', 'L', 'I', '-', 'T', 'R', 'A', 'N', '.', 'W', 'S', 'A', '\n'});
    const std::string out = dir.Path("out");
    // The list and the command line spell the same two names differently, which shows whose
    // spelling wins: the files are Ali-Tran.Wsa and temperat.pal. The id is given in lower case,
    // yet its file is named in upper case. INNER.MIX is not asked for and must not appear.
    ProgramResult r = Wsatool({"extract", path, "Ali-Tran.Wsa", "#0badf00d", "temperat.pal", "-o",
                               out, "--names", names});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(ScratchDir::Names(out),
              (std::vector<std::string>{"0BADF00D.bin", "Ali-Tran.Wsa", "temperat.pal"}));
    EXPECT_EQ(ScratchDir::Read(out + "/temperat.pal"), TestPalette());

    // Nested, at any depth, and nothing replaced unasked.
    r = Wsatool({"extract", path + ":INNER.MIX", "INNER.WSA", "-o", out});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(ScratchDir::Read(out + "/INNER.WSA"), LoopingWsa());
    // The archive is found by its name in another case and the member by its id. The file is new
    // to the directory, so the INNER.WSA written just before does not get in the way.
    r = Wsatool({"extract", path + ":inner.mix", "#" + vorn::FormatMixId(MixId("INNER.WSA")), "-o",
                 out, "--names", names});
    EXPECT_EQ(r.exitStatus, 0) << r.err; // not named by the list: written under its id
    EXPECT_EQ(ScratchDir::Read(out + "/" + vorn::FormatMixId(MixId("INNER.WSA")) + ".wsa"),
              LoopingWsa());
    // This repeats the earlier command and relies on the INNER.WSA that it left in the same
    // directory.
    r = Wsatool({"extract", path + ":INNER.MIX", "INNER.WSA", "-o", out});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(Contains(r.err, "it exists already")) << r.err;

    // Both missing members must be reported in one run, so the first failure may not end the
    // search. With nothing to write, the output directory is not created either.
    r = Wsatool({"extract", path, "NOPE.WSA", "#12345678", "-o", dir.Path("none")});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(Contains(r.err, path + ": holds no member called NOPE.WSA")) << r.err;
    EXPECT_TRUE(Contains(r.err, path + ": holds no member called #12345678")) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.Path("none")));
}

TEST(WsatoolExtractMix, AMixInsideAPakInsideAMixIsReached)
{
    ScratchDir dir;
    // Built from the inside out: DEEP.WSA in an encrypted MIX, that in a PAK, and the PAK in an
    // older MIX. The path given to the program then names the same steps from the outside in.
    const Bytes pak =
        Pak({{"MID.MIX", BuildMix({{MixId("DEEP.WSA"), LoopingWsa()}}, {true, false, true, {}})}});
    const std::string path = dir.Write("OUTER.MIX", BuildMix({{MixId("MID.PAK"), pak}}));
    const ProgramResult r =
        Wsatool({"extract", path + ":MID.PAK:MID.MIX", "DEEP.WSA", "-o", dir.Path("out")});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(ScratchDir::Read(dir.Path("out/DEEP.WSA")), LoopingWsa());
}

TEST(WsatoolMixMembers, InfoAndExportTakeMembersByNameOrIdAndABareArchiveAsABatch)
{
    ScratchDir dir;
    const std::string path = dir.Write("GAME.MIX", BuildMix(Members(), {true, true, true, {}}));
    // Each report repeats the argument as it was typed, so the lower-case name comes back in lower
    // case.
    ProgramResult r = Wsatool({"info", path + ":ali-tran.wsa", path + ":INNER.MIX:INNER.WSA"});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, path + ":ali-tran.wsa: ok\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, path + ":INNER.MIX:INNER.WSA: ok\n")) << r.out;

    // A member that is no archive, named as one, is refused naming the path to it.
    r = Wsatool({"info", path + ":#0BADF00D:X.WSA"});
    EXPECT_EQ(r.exitStatus, 1);
    // Here the problem is looked for in the standard output, as part of the report, whereas the
    // list and extract tests find theirs in the error output. The path quoted ends at the step
    // that is no archive, before X.WSA.
    EXPECT_TRUE(Contains(r.out, path + ":#0BADF00D is not an archive that can be read")) << r.out;

    // A bare archive: its WSA member, named by its id, as the extracted file would be.
    const std::string gifs = dir.Path("gifs") + "/";
    r = Wsatool({"export", path, "-o", gifs});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    // The directory takes its name from GAME.MIX. The single entry also shows that INNER.WSA,
    // inside the nested archive, is not exported with the batch.
    EXPECT_EQ(ScratchDir::Names(gifs + "GAME"), std::vector<std::string>{"92FB2CDB.gif"});

    // The palette may be a member too, here from the same archive. A single member goes straight
    // into the output directory and not into GAME.
    r = Wsatool({"export", path + ":#92FB2CDB", "-p", path + ":TEMPERAT.PAL", "-o", gifs});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_FALSE(Contains(r.err, "warning")) << r.err;
    EXPECT_TRUE(std::filesystem::exists(gifs + "92FB2CDB.gif"));
}

// A plain archive of the newer layout begins with a flags word of 0 and, its body in the order of
// its directory, with an entry at offset 0: its bytes then also read as an animation of no
// frames. Whether named, bare or a member of another archive, it is the archive.
TEST(WsatoolMixMembers, APlainNewerArchiveIsNoEmptyAnimation)
{
    ScratchDir dir;
    // Neither digest nor encryption is asked for, which is what leaves the flags word at 0.
    const Bytes plain = BuildMix(Members(), {true, false, false, {}});
    const std::string path = dir.Write("PLAIN.MIX", plain);
    ProgramResult r = Wsatool({"info", path});
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, path + ":#92FB2CDB: ok\n")) << r.out;

    // The inner archive sits under an id without a name, so only its bytes can tell what it is.
    // The outer one is plain and newer as well, which puts both levels to the same test.
    const std::string outer =
        dir.Write("OUTER.MIX", BuildMix({{kUnnamedId, plain}}, {true, false, false, {}}));
    r = Wsatool({"list", outer});
    EXPECT_TRUE(Contains(r.out, "MIX (newer) archive, 4 members")) << r.out;
    const std::string out = dir.Path("out");
    r = Wsatool({"extract", outer, "-o", out});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    // The extension comes from the kind that was recognised, so an archive misread as an animation
    // would show up here as a .wsa file.
    EXPECT_EQ(ScratchDir::Names(out), std::vector<std::string>{"0BADF00D.mix"});
}

} // namespace
