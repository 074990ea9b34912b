/*
 * Checks how a PAK directory, a run of offsets each followed by a name, is turned into members
 * with offsets and sizes. A PAK stores no sizes: a member ends where the next one begins, and the
 * last at the end of the file. One table holds archives that must be listed exactly, another holds
 * kGoodPak with one value spoilt at a time, and a sweep over cuts and changed bytes checks that
 * accepted members stay within the bytes. The last tests cover lookup by name.
 */
#include "archive/archive.h"

#include "support/pak_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Listed
{
    std::string name;
    size_t offset;
    size_t size;
};

// Returns an empty list when the archive is refused, with the reason in problem. The check of the
// kind catches a PAK that was taken for a MIX.
std::vector<Listed> List(const Bytes& bytes, std::string* problem)
{
    vorn::Archive archive;
    std::vector<Listed> out;
    if (!vorn::ReadArchive(bytes.data(), bytes.size(), &archive, problem))
        return out;
    EXPECT_EQ(archive.kind, vorn::ArchiveKind::Pak);
    for (const vorn::ArchiveMember& m : archive.members)
        out.push_back({m.name, m.offset, m.size});
    return out;
}

// Comparing two vectors of Listed finds this through the element's namespace, so it must stay
// beside the type.
bool operator==(const Listed& a, const Listed& b)
{
    return a.name == b.name && a.offset == b.offset && a.size == b.size;
}

// Sizes of 7 and 3 differ, so a member given its neighbour's size is noticed. The tables below use
// this while they are being set up, and a file's globals are set up from top to bottom, so it must
// come first.
const std::vector<std::pair<std::string, Bytes>> kTwo = {{"INTRO.WSA", Repeat(0xA1, 7)},
                                                         {"INTRO.PAL", Repeat(0xB2, 3)}};

struct GoodCase
{
    const char* name;
    Bytes bytes;
    std::vector<Listed> members;
};

// The way a directory ends moves the members. A zero offset takes 4 bytes, an entry with the
// archive's size takes 5 because an empty name follows the offset, and with no end the first
// member's offset closes the directory: hence 32, 33 and 28. Empty members share an offset with
// the one after them: A and B both begin at 22, after three entries of 6 bytes and a terminator of
// 4.
const GoodCase kGood[] = {
    // 4 + 10 + 4 + 10 + 4 = 32 bytes of directory.
    {"EndedByZeroOffset",
     Pak(kTwo, PakEnd::ZeroOffset),
     {{"INTRO.WSA", 32, 7}, {"INTRO.PAL", 39, 3}}},
    {"EndedByEntryWithArchiveSize",
     Pak(kTwo, PakEnd::SizeOffset),
     {{"INTRO.WSA", 33, 7}, {"INTRO.PAL", 40, 3}}},
    {"EndedByFirstMember", Pak(kTwo, PakEnd::None), {{"INTRO.WSA", 28, 7}, {"INTRO.PAL", 35, 3}}},
    {"EmptyMembersAnywhere",
     Pak({{"A", {}}, {"B", {1, 2}}, {"C", {}}}),
     {{"A", 22, 0}, {"B", 22, 2}, {"C", 24, 0}}},
    {"NoMembers", Bytes{0, 0, 0, 0}, {}},
    {"NoMembersEndedBySize", Bytes{5, 0, 0, 0, 0}, {}},
    // Padding after the terminating entry belongs to no member.
    {"GapBeforeFirstMember",
     Bytes{12, 0, 0, 0, 'X', 0, 0, 0, 0, 0, 0xEE, 0xEE, 7, 8},
     {{"X", 12, 2}}},
    {"NamesWithSpacesAndPunctuation", Pak({{"A B~!.W-S", {9}}}), {{"A B~!.W-S", 18, 1}}},
};

class PakGood : public testing::TestWithParam<GoodCase>
{
};

TEST_P(PakGood, ListsEveryMemberWithItsBytes)
{
    std::string problem;
    EXPECT_EQ(List(GetParam().bytes, &problem), GetParam().members) << problem;
}

INSTANTIATE_TEST_SUITE_P(Pak, PakGood, testing::ValuesIn(kGood),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadCase
{
    const char* name;
    Bytes bytes;
    const char* problem; // a part of the reason given
};

// Takes the archive by value, so the shared kGoodPak stays whole. The value goes in little-endian,
// and at must leave room for four bytes, as nothing here checks it.
Bytes WithDWord(Bytes bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
    return bytes;
}

Bytes WithByte(Bytes bytes, size_t at, unsigned char value)
{
    bytes[at] = value;
    return bytes;
}

// 42 bytes in all. It has to be defined ahead of kBad, which copies it during set-up.
const Bytes kGoodPak = Pak(kTwo); // entries at 0 and 14, terminator at 28, members at 32, 39

// Position 14 is the second entry's offset, where 43 is one past the end of the file and 31 one
// short of the first member at 32. A first offset of 8 falls within the first entry, which ends at
// 14; 20 falls within the second, which ends at 28. Positions 4 and 18 are the first letters of
// the two names, and a zero at 18 empties the second.
const BadCase kBad[] = {
    {"Empty", {}, "its directory runs past the end of the file at entry 0"},
    {"ShorterThanAnOffset", {0, 0, 0}, "runs past the end of the file"},
    {"OffsetPastTheEnd", WithDWord(kGoodPak, 14, 43),
     "entry 1 (INTRO.PAL) begins at 43, past "
     "the end of the file (42 bytes)"},
    {"FirstOffsetPastTheEnd", WithDWord(kGoodPak, 0, 0xFFFFFFFF), "past the end of the file"},
    {"OffsetsDecrease", WithDWord(kGoodPak, 14, 31), "before the member ahead of it (32)"},
    {"FirstOffsetInsideTheDirectory", WithDWord(kGoodPak, 0, 8), "inside the directory"},
    {"DirectoryRunsIntoFirstMember", WithDWord(kGoodPak, 0, 20), "runs past the first member"},
    {"EmptyNameNotAtTheEnd", WithByte(kGoodPak, 18, 0), "entry 1 has an empty name"},
    {"NameWithControlByte", WithByte(kGoodPak, 20, '\n'), "holds the byte 0x0A"},
    {"NameWithHighByte", WithByte(kGoodPak, 4, 0xE9), "holds the byte 0xE9"},
    {"NameWithoutEnd", Bytes{9, 0, 0, 0, 'A', 'B', 'C', 'D', 'E'}, "the name of entry 0 (ABCDE)"},
    {"NameRunsToTheEnd", Bytes{5, 0, 0, 0, 'A'}, "(A) runs past the end of the file"},
};

class PakBad : public testing::TestWithParam<BadCase>
{
};

TEST_P(PakBad, IsRefusedWithItsReason)
{
    std::string problem;
    vorn::Archive archive;
    const Bytes& bytes = GetParam().bytes;
    EXPECT_FALSE(vorn::ReadArchive(bytes.data(), bytes.size(), &archive, &problem));
    EXPECT_NE(problem.find(GetParam().problem), std::string::npos) << problem;
}

INSTANTIATE_TEST_SUITE_P(Pak, PakBad, testing::ValuesIn(kBad),
                         [](const auto& info) { return std::string(info.param.name); });

// Whatever the damage, an accepted directory lists only bytes inside the archive, in order.
TEST(Pak, EveryTruncationAndDamagedByteGivesMembersInsideTheBytes)
{
    auto check = [](const Bytes& bytes) {
        vorn::Archive archive;
        std::string problem;
        if (!vorn::ReadArchive(bytes.data(), bytes.size(), &archive, &problem)) {
            EXPECT_FALSE(problem.empty());
            return;
        }
        // Starts at 0 so that the first member passes. Equal offsets are allowed, since an empty
        // member begins where the next one does.
        size_t previous = 0;
        for (const vorn::ArchiveMember& m : archive.members) {
            EXPECT_LE(m.offset, bytes.size());
            // Subtracting the offset, checked just above, avoids a sum that could overflow with
            // damaged values.
            EXPECT_LE(m.size, bytes.size() - m.offset);
            EXPECT_GE(m.offset, previous);
            EXPECT_FALSE(m.name.empty());
            previous = m.offset;
        }
    };
    // The three endings take different paths through the reader, so each gets its own sweep.
    for (PakEnd end : {PakEnd::ZeroOffset, PakEnd::SizeOffset, PakEnd::None}) {
        const Bytes good = Pak(kTwo, end);
        for (size_t n = 0; n < good.size(); n++)
            check(Bytes(good.begin(), good.begin() + n));
        for (size_t at = 0; at < good.size(); at++)
            for (unsigned int value : {0x00, 0x01, 0x20, 0x7F, 0xFF}) {
                Bytes damaged = good;
                damaged[at] = static_cast<unsigned char>(value);
                check(damaged);
            }
    }
}

TEST(Pak, TruncatedArchiveWithSizeEntryIsRefused)
{
    // The terminating entry names the size the archive had; a cut archive no longer has it.
    const Bytes good = Pak(kTwo, PakEnd::SizeOffset);
    std::string problem;
    // The whole archive is 43 bytes and its last entry says so; one byte less leaves 42. With a
    // zero offset at the end the same cut would merely shorten the last member.
    List(Bytes(good.begin(), good.end() - 1), &problem);
    EXPECT_NE(problem.find("is not the archive's size"), std::string::npos) << problem;
}

TEST(Pak, MembersAreFoundWithoutRegardToCase)
{
    vorn::Archive archive;
    std::string problem;
    ASSERT_TRUE(vorn::ReadArchive(kGoodPak.data(), kGoodPak.size(), &archive, &problem));
    const vorn::ArchiveMember* found = vorn::FindMember(archive, "intro.Pal");
    ASSERT_NE(found, nullptr);
    // The result carries the name as stored, not as asked for.
    EXPECT_EQ(found->name, "INTRO.PAL");
    // Names must match over their whole length: the beginning of a name, an empty name and one
    // with a blank added are all refused.
    EXPECT_EQ(vorn::FindMember(archive, "INTRO"), nullptr);
    EXPECT_EQ(vorn::FindMember(archive, ""), nullptr);
    EXPECT_EQ(vorn::FindMember(archive, "INTRO.PAL "), nullptr);
}

// Of names alike but for case, the one spelt as asked, else the first.
TEST(Pak, MemberSpeltAsAskedOrElseTheFirstOfTwoWithOneNameIsFound)
{
    const Bytes bytes = Pak({{"A.WSA", {1}}, {"a.wsa", {2}}});
    vorn::Archive archive;
    std::string problem;
    ASSERT_TRUE(vorn::ReadArchive(bytes.data(), bytes.size(), &archive, &problem));
    // A.wsa is spelt like neither member, so the first one wins. For a.wsa the exact spelling
    // beats the earlier member that differs in case, so a search may not stop at its first match
    // regardless of case.
    EXPECT_EQ(vorn::FindMember(archive, "A.wsa"), &archive.members[0]);
    EXPECT_EQ(vorn::FindMember(archive, "A.WSA"), &archive.members[0]);
    EXPECT_EQ(vorn::FindMember(archive, "a.wsa"), &archive.members[1]);
}

} // namespace
