// MIX archives as inputs: members found by name, by "#id" and by a list of names, archives inside
// archives of either kind, and archives that only look like a MIX.
#include "archive/archive.h"
#include "archive/input.h"
#include "archive/mix.h"

#include "support/mix_fixture.h"
#include "support/pak_fixture.h"
#include "support/read_input.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vorn::MixId;

TEST(MixIdText, FormatsAndParsesEightHexDigits)
{
    // FormatMixId pads with zeros to eight upper-case digits and leaves out the "#", which
    // ParseMixId insists on. Text to be parsed therefore needs the mark put in front.
    EXPECT_EQ(vorn::FormatMixId(0x92FB2CDB), "92FB2CDB");
    EXPECT_EQ(vorn::FormatMixId(0x1A), "0000001A");
    const struct
    {
        const char* text;
        bool parses;
        // Compared where parses is true; the zeros in the refused rows are fillers.
        uint32_t id;
    } cases[] = {
        {"#92FB2CDB", true, 0x92FB2CDB},
        {"#92fb2cdb", true, 0x92FB2CDB},
        {"#0000001A", true, 0x1A},
        {"92FB2CDB", false, 0},
        {"#92FB2CD", false, 0},
        {"#92FB2CDB0", false, 0},
        {"#92FB2CDG", false, 0},
        {"#", false, 0},
        {"", false, 0},
        {"# 2FB2CDB", false, 0},
    };
    for (const auto& c : cases) {
        // 7 is the id of no row, so finding it afterwards proves that a refused text leaves the
        // caller's value alone. The row with a blank after "#" has the right length, and would
        // pass with a parser that skips leading blanks, as strtoul does.
        uint32_t id = 7;
        EXPECT_EQ(vorn::ParseMixId(c.text, &id), c.parses) << c.text;
        EXPECT_EQ(id, c.parses ? c.id : 7u) << c.text;
    }
}

TEST(MixNames, AListNamesTheMembersWhoseIdsItHolds)
{
    // Members 0 and 3 share one id and both take the name. The list spells that name twice, in
    // different case but with the same id, and the spelling listed first is kept. An id that no
    // listed name hashes to leaves its member nameless, and UNUSED.CPS, which matches no member,
    // changes nothing.
    const Bytes file = BuildMix({{MixId("ALI-TRAN.WSA"), {1}},
                                 {0x12345678, {2}},
                                 {MixId("TEMPERAT.PAL"), {3}},
                                 {MixId("ALI-TRAN.WSA"), {4}}});
    vorn::Archive archive;
    std::string problem;
    ASSERT_TRUE(vorn::ReadArchive(file.data(), file.size(), &archive, &problem)) << problem;
    vorn::NameMixMembers({"ali-tran.wsa", "TEMPERAT.PAL", "Ali-Tran.Wsa", "UNUSED.CPS"}, &archive);
    ASSERT_EQ(archive.members.size(), 4u);
    EXPECT_EQ(archive.members[0].name, "ali-tran.wsa");
    EXPECT_EQ(archive.members[1].name, "");
    EXPECT_EQ(archive.members[2].name, "TEMPERAT.PAL");
    EXPECT_EQ(archive.members[3].name, "ali-tran.wsa");
}

TEST(MixFind, MembersAreFoundByNameOrId)
{
    // The options stand for newer layout, digest and encrypted directory, in that order. The
    // archive stores ids and no names, so the lookups by name below succeed because the name asked
    // for is hashed, in either case, to 92FB2CDB.
    const Bytes file =
        BuildMix({{MixId("ALI-TRAN.WSA"), {1}}, {0x0000ABCD, {2}}}, {true, true, true, {}});
    vorn::Archive archive;
    std::string problem;
    ASSERT_TRUE(vorn::ReadArchive(file.data(), file.size(), &archive, &problem)) << problem;
    EXPECT_EQ(archive.kind, vorn::ArchiveKind::Mix);
    // FindMember points into archive.members, so the tests compare addresses. Such a pointer lasts
    // until that vector is changed.
    EXPECT_EQ(vorn::FindMember(archive, "ALI-TRAN.WSA"), &archive.members[0]);
    EXPECT_EQ(vorn::FindMember(archive, "ali-tran.wsa"), &archive.members[0]);
    EXPECT_EQ(vorn::FindMember(archive, "#92FB2CDB"), &archive.members[0]);
    EXPECT_EQ(vorn::FindMember(archive, "#0000abcd"), &archive.members[1]);
    EXPECT_EQ(vorn::FindMember(archive, "#0000ABCE"), nullptr);
    EXPECT_EQ(vorn::FindMember(archive, "OTHER.WSA"), nullptr);
}

TEST(MixFind, PakMembersAreNotFoundByHash)
{
    // The member's name does hash to 92FB2CDB, so what makes the lookup by id fail is the
    // archive's kind.
    const Bytes file = Pak({{"ALI-TRAN.WSA", {1}}});
    vorn::Archive archive;
    std::string problem;
    ASSERT_TRUE(vorn::ReadArchive(file.data(), file.size(), &archive, &problem)) << problem;
    EXPECT_EQ(archive.kind, vorn::ArchiveKind::Pak);
    EXPECT_EQ(vorn::FindMember(archive, "#92FB2CDB"), nullptr);
    // Even a member that had lost its name, with the id of a name listed, is left alone.
    archive.members[0].name.clear();
    // With an empty name and a matching id, this member is just what NameMixMembers would name in
    // a MIX; the kind has to stop it.
    archive.members[0].id = MixId("ALI-TRAN.WSA");
    vorn::NameMixMembers({"ALI-TRAN.WSA"}, &archive);
    EXPECT_EQ(archive.members[0].name, "");
}

TEST(MixDispatch, DamagedNewerHeadersAreReportedAsMixNotAsAnEmptyPak)
{
    // Flags 0, then a count of 9 members in a file with room for none: as a PAK, the four zero
    // bytes would end the directory at once.
    const Bytes file = {0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 1, 2, 3};
    vorn::Archive archive;
    std::string problem;
    EXPECT_FALSE(vorn::ReadArchive(file.data(), file.size(), &archive, &problem));
    EXPECT_EQ(problem, "it looks like a MIX archive, but its directory claims 9 members, more "
                       "than the file has room for");
}

TEST(MixDispatch, PakWhoseFirstBytesPassForAMixHeaderIsStillAPak)
{
    // The first member's offset, 0x10000, reads as the newer MIX flags with a digest.
    Bytes file = {0, 0, 1, 0, 'B', 'I', 'G', 0, 0, 0, 0, 0};
    // The archive becomes 65539 bytes long, so the member at 65536 has 3 bytes. Those between the
    // directory and the member belong to nobody.
    file.resize(0x10000 + 3, 7);
    vorn::Archive archive;
    std::string problem;
    ASSERT_TRUE(vorn::ReadArchive(file.data(), file.size(), &archive, &problem)) << problem;
    EXPECT_EQ(archive.kind, vorn::ArchiveKind::Pak);
    ASSERT_EQ(archive.members.size(), 1u);
    EXPECT_EQ(archive.members[0].name, "BIG");
    EXPECT_EQ(archive.members[0].size, 3u);
}

class MixInputTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // From the inside out: an encrypted MIX, in a PAK, in a MIX with a digest, in the
        // encrypted GAME.MIX. A path through all of them changes kind at two steps and has to
        // decode an encrypted directory at both ends.
        const Bytes deepest = BuildMix({{MixId("DEEP.WSA"), {9, 9}}}, {true, false, true, {}});
        const Bytes pak = Pak({{"MID.MIX", deepest}, {"P.WSA", {8}}});
        const Bytes inner = BuildMix({{MixId("X.WSA"), {7, 7, 7}}, {MixId("MID.PAK"), pak}},
                                     {true, true, false, {}});
        // CUT.MIX loses 60 bytes, of which the digest at the end accounts for 20. The other 40
        // come out of the body, which is what makes it unreadable; without its digest alone it
        // could still be read.
        dir.Write("GAME.MIX", BuildMix({{MixId("ALI-TRAN.WSA"), {1, 2, 3, 4}},
                                        {MixId("INNER.MIX"), inner},
                                        {MixId("NOTMIX.BIN"), {'n', 'o', 't', ' ', 'a', ' ', 'M'}},
                                        {MixId("CUT.MIX"), Bytes(inner.begin(), inner.end() - 60)}},
                                       {true, false, true, {}}));
    }

    std::string Read(const std::string& name) { return ReadInputText(dir.Path(name), 1000); }

    ScratchDir dir;
};

TEST_F(MixInputTest, MembersAreReadByNameAndById)
{
    // Name, lower-case name and id lead to the same member, since both spellings hash to 92FB2CDB.
    EXPECT_EQ(Read("GAME.MIX:ALI-TRAN.WSA"), "1 2 3 4 ");
    EXPECT_EQ(Read("GAME.MIX:ali-tran.wsa"), "1 2 3 4 ");
    EXPECT_EQ(Read("GAME.MIX:#92FB2CDB"), "1 2 3 4 ");
}

TEST_F(MixInputTest, ArchivesNestAtAnyDepthAndOfEitherKind)
{
    EXPECT_EQ(Read("GAME.MIX:INNER.MIX:X.WSA"), "7 7 7 ");
    EXPECT_EQ(Read("GAME.MIX:INNER.MIX:MID.PAK:P.WSA"), "8 ");
    EXPECT_EQ(Read("GAME.MIX:INNER.MIX:MID.PAK:MID.MIX:DEEP.WSA"), "9 9 ");
    // An id may stand for an archive in the middle of a path as well as for the last member.
    EXPECT_EQ(Read("GAME.MIX:#" + vorn::FormatMixId(MixId("INNER.MIX")) + ":X.WSA"), "7 7 7 ");
}

TEST_F(MixInputTest, RefusalsNameTheArchive)
{
    // A refusal names the path as far as the archive that failed, not just the outermost file, so
    // a problem deep inside can be located.
    const struct
    {
        const char* path;
        const char* problem;
    } cases[] = {
        {"GAME.MIX:NOPE.WSA", "GAME.MIX holds no member called NOPE.WSA"},
        {"GAME.MIX:#00000000", "GAME.MIX holds no member called #00000000"},
        {"GAME.MIX:INNER.MIX:NOPE.WSA", "GAME.MIX:INNER.MIX holds no member called NOPE.WSA"},
        {"GAME.MIX:NOTMIX.BIN:A.WSA", "GAME.MIX:NOTMIX.BIN is not an archive that can be read"},
        {"GAME.MIX:CUT.MIX:X.WSA",
         "GAME.MIX:CUT.MIX is not an archive that can be read: it looks like a MIX archive, but "
         "its body of"},
    };
    for (const auto& c : cases)
        ExpectRefusal(c.path, Read(c.path), c.problem);
}

// A member lies inside its archive's body, after the archive's own directory, so no member is
// the archive itself. An archive whose only member is its whole body, nested as deep as its size
// allows, still ends: each level reads fewer bytes and uses up a part of the path.
TEST(MixNesting, ArchivesThatHoldThemselvesMinusAHeaderEnd)
{
    constexpr int kDepth = 200;
    Bytes file = {'W'};
    // Called without options, BuildMix writes the older layout. Each pass wraps the file so far in
    // a directory of one entry, 2 + 4 + 12 = 18 bytes, so a level down is always shorter than the
    // one above.
    for (int depth = 0; depth < kDepth; depth++)
        file = BuildMix({{MixId("SELF.MIX"), file}});
    // The loop starts at 1 and adds 199 names; the last one is added at the call. That makes 200
    // names for 200 wraps and ends at the single byte W.
    std::string path;
    for (int depth = 1; depth < kDepth; depth++)
        path += "SELF.MIX:";
    // Works on the bytes in memory, with OUTER.MIX as a mere label for messages. The limit is the
    // size of the whole file, which no member can exceed. The bytes come back as characters, not
    // as decimal numbers.
    const auto read = [&](const std::string& member) {
        Bytes out;
        std::string problem;
        if (!vorn::ReadArchiveMember(file.data(), file.size(), "OUTER.MIX", member, file.size(),
                                     &out, &problem))
            return "!" + problem;
        return std::string(out.begin(), out.end());
    };
    EXPECT_EQ(read(path + "SELF.MIX"), "W");
    // The id is asked of the innermost archive, after 199 steps down, so the refusal has to come
    // back up through all of them.
    const std::string missing = read(path + "#FFFFFFFF");
    EXPECT_EQ(missing.substr(0, 1), "!");
    EXPECT_NE(missing.find("holds no member called #FFFFFFFF"), std::string::npos) << missing;
}

} // namespace
