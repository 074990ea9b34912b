/*
 * Builds MIX archives in memory with BuildMix, reads them with ReadMix and checks ids, offsets,
 * layout, encryption and the digest's verdict. Name hashing and key derivation come first, against
 * fixed values, since the archives further down rely on both. One member list, kMembers, runs
 * through the table of layouts, whole, cut and damaged, and also serves the digest and nesting
 * tests. Archives that BuildMix would not produce are put together by Directory, Newer and
 * CutEncrypted, and each must be refused with its own reason.
 */
#include "archive/mix.h"

#include "support/bytes.h"
#include "support/mix_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace {

using vorn::Archive;
using vorn::MixDigest;
using vorn::MixInfo;
using vorn::MixLayout;

// Takes two digits at a time; an odd last digit is dropped, and stoi throws if a pair does not
// begin with a hex digit.
Bytes FromHex(const std::string& hex)
{
    Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

TEST(MixId, HashesNamesAsTheGamesDo)
{
    // Worked out by hand from the rule, independently of the code under test.
    const struct
    {
        const char* name;
        // The name is raised to upper case and taken four bytes at a time as little-endian words,
        // zeros filling the last; the sum is rotated left by one bit before each word is added.
        // ABCDE: 0x44434241 rotated is 0x88868482, and adding 0x45 for E gives 0x888684C7. The
        // byte E9 has to count as unsigned: with its sign extended it would give 0xFFFFFFE9.
        uint32_t id;
    } cases[] = {
        {"ALI-TRAN.WSA", 0x92FB2CDB},
        {"ali-tran.wsa", 0x92FB2CDB},
        {"", 0},
        {"A", 0x41},
        {"ABCD", 0x44434241},
        {"ABCDE", 0x888684C7},
        {"RULES.INI", 0xB1C3B238},
        {"CONQUER.MIX", 0xA2361104},
        {"\xE9", 0xE9},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vorn::MixId(c.name), c.id) << c.name;
}

TEST(MixKey, FromMaterialRaisesEachHalfModuloTheGamesModulus)
{
    // The expected key was computed apart from this code: pow(c, 65537, N) of each half.
    Bytes material(80);
    for (size_t i = 0; i < material.size(); i++)
        material[i] = static_cast<unsigned char>(i);
    unsigned char key[vorn::kMixKeySize];
    ASSERT_TRUE(vorn::MixKeyFromMaterial(material.data(), key));
    // Comparing whole vectors checks the length as well: 80 bytes of material yield a key of 56.
    EXPECT_EQ(Bytes(key, key + sizeof key),
              FromHex("fd0b077d5780a7d08d96681dcbe1bea9450e77fcba6632451c94208a0711274b905a205f"
                      "5aff6bc04d920b8f3d2f29868be2030a36d40c8e"));
}

TEST(MixKey, MaterialNotBelowTheModulusDecodesToNothing)
{
    // The modulus itself, little-endian, in either half; and all ones.
    const Bytes modulus = FromHex("157f43aa3d4ffbd1e6c1b0f86a0eddab4ab08266fa54aae8a23f7151d66051"
                                  "56e4fc396d08dabc51");
    // Guards the constant above: a digit lost from it would shift the halves and make the refusals
    // below meaningless.
    ASSERT_EQ(modulus.size(), 40u);
    // As a little-endian number this half ends in 0x01 against the modulus's 0x51, so it is in
    // range, and a refusal must come from the other half.
    const Bytes below = Bytes(40, 0x01);
    unsigned char key[vorn::kMixKeySize];
    EXPECT_FALSE(vorn::MixKeyFromMaterial(Concat(modulus, below).data(), key));
    EXPECT_FALSE(vorn::MixKeyFromMaterial(Concat(below, modulus).data(), key));
    EXPECT_FALSE(vorn::MixKeyFromMaterial(Bytes(80, 0xFF).data(), key));
    Bytes justBelow = modulus;
    // The lowest byte goes from 0x15 to 0x14 without a borrow, which gives the modulus minus one,
    // the largest value a half may have.
    justBelow[0]--;
    EXPECT_TRUE(vorn::MixKeyFromMaterial(Concat(justBelow, justBelow).data(), key));
}

// The empty member lies between two others, so the reader has to cope with a size of 0 in the
// middle of a directory. Tests rely on the order; the nesting test expects 768 bytes at index 2.
const std::vector<MixFixtureMember> kMembers = {
    {vorn::MixId("ALI-TRAN.WSA"), Bytes{1, 2, 3, 4, 5}},
    {vorn::MixId("EMPTY.BIN"), Bytes{}},
    {vorn::MixId("TEMPERAT.PAL"), Repeat(0x2A, 768)},
};

struct KindCase
{
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores, as GoogleTest demands.
    const char* name;
    // What the archive is built with: the first three values ask for the newer layout, a digest
    // and encryption. The fields after this one are what ReadMix must report for it.
    MixFixtureOptions options;
    MixLayout layout;
    bool encrypted;
    MixDigest digest;
    const char* description;
};

const KindCase kKinds[] = {
    {"Older", {}, MixLayout::Older, false, MixDigest::None, "MIX (older)"},
    {"Newer", {true, false, false, {}}, MixLayout::Newer, false, MixDigest::None, "MIX (newer)"},
    {"NewerWithDigest",
     {true, true, false, {}},
     MixLayout::Newer,
     false,
     MixDigest::Matches,
     "MIX (newer, with digest)"},
    {"Encrypted",
     {true, false, true, {}},
     MixLayout::Newer,
     true,
     MixDigest::None,
     "MIX (newer, encrypted)"},
    {"EncryptedWithDigest",
     {true, true, true, {}},
     MixLayout::Newer,
     true,
     MixDigest::Matches,
     "MIX (newer, encrypted, with digest)"},
};

// GoogleTest finds this by the type of its argument, so it has to stay in the namespace of
// KindCase. Without it a failure would show the parameter as raw bytes.
void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.name;
}

class MixKinds : public testing::TestWithParam<KindCase>
{
};

TEST_P(MixKinds, ReadsEveryMemberBackWithItsIdAndBytes)
{
    const KindCase& c = GetParam();
    const Bytes file = BuildMix(kMembers, c.options);
    EXPECT_TRUE(vorn::LooksLikeMix(file.data(), file.size()));
    Archive archive;
    MixInfo info;
    std::string problem;
    ASSERT_TRUE(vorn::ReadMix(file.data(), file.size(), &archive, &info, &problem)) << problem;
    EXPECT_EQ(archive.kind, vorn::ArchiveKind::Mix);
    EXPECT_EQ(archive.description, c.description);
    EXPECT_EQ(info.layout, c.layout);
    EXPECT_EQ(info.encrypted, c.encrypted);
    EXPECT_EQ(info.digest, c.digest);
    ASSERT_EQ(archive.members.size(), kMembers.size());
    for (size_t i = 0; i < kMembers.size(); i++) {
        const vorn::ArchiveMember& member = archive.members[i];
        EXPECT_EQ(member.id, kMembers[i].id);
        // A MIX directory holds ids alone; names arrive later, through NameMixMembers.
        EXPECT_TRUE(member.name.empty());
        // Offsets count from the start of the file, not of the body. This must be an ASSERT,
        // because the slice below would otherwise reach past the end of the vector.
        ASSERT_LE(member.offset + member.size, file.size());
        EXPECT_EQ(Bytes(file.begin() + member.offset, file.begin() + member.offset + member.size),
                  kMembers[i].data);
    }
}

// Every cut and every damaged byte ends in a reason or in a directory whose members lie in the
// bytes; the sanitizers catch any read outside them.
TEST_P(MixKinds, CutOrDamagedArchivesFailCleanly)
{
    const Bytes file = BuildMix(kMembers, GetParam().options);
    // Either outcome is accepted as long as it is consistent: a failure needs a reason, and a
    // success needs members that end within the body and a body that ends within the bytes.
    const auto check = [](const Bytes& bytes, const std::string& what) {
        Archive archive;
        MixInfo info;
        std::string problem;
        if (!vorn::ReadMix(bytes.data(), bytes.size(), &archive, &info, &problem)) {
            EXPECT_FALSE(problem.empty()) << what;
            return;
        }
        for (const vorn::ArchiveMember& member : archive.members)
            EXPECT_LE(member.offset + member.size, info.bodyOffset + info.bodySize) << what;
        EXPECT_LE(info.bodyOffset + info.bodySize, bytes.size()) << what;
    };
    // Begins with no bytes at all and stops one short of the whole file.
    for (size_t cut = 0; cut < file.size(); cut++)
        check(Bytes(file.begin(), file.begin() + cut), "cut at " + std::to_string(cut));
    // Flips the lowest bit, the highest bit and then all bits of one byte at a time, on a fresh
    // copy, so that two damages never add up.
    for (size_t i = 0; i < file.size(); i++)
        for (unsigned char flip : {0x01, 0x80, 0xFF}) {
            Bytes damaged = file;
            damaged[i] ^= flip;
            check(damaged, "byte " + std::to_string(i) + " ^ " + std::to_string(flip));
        }
}

INSTANTIATE_TEST_SUITE_P(Layouts, MixKinds, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<KindCase>& info) {
                             // A suffix taken from the table lets a single layout be run by name,
                             // where the default would be a number.
                             return std::string(info.param.name);
                         });

// An older archive begins with its member count, so only the newer ones can be empty.
TEST(MixEmpty, NewerArchivesMayHoldNoMembers)
{
    for (const KindCase& c : kKinds) {
        // Built with no members, an older archive would start with a count of 0 and a body size of
        // 0, and its first four bytes would read as the flags 0 of a newer one.
        if (c.layout == MixLayout::Older)
            continue;
        const Bytes file = BuildMix({}, c.options);
        Archive archive;
        MixInfo info;
        std::string problem;
        ASSERT_TRUE(vorn::ReadMix(file.data(), file.size(), &archive, &info, &problem))
            << c.name << ": " << problem;
        EXPECT_TRUE(archive.members.empty()) << c.name;
        EXPECT_EQ(info.digest, c.digest) << c.name;
    }
}

TEST(MixDigest, AChangedBodyIsReportedAndStillRead)
{
    Bytes file = BuildMix(kMembers, {true, true, false, {}});
    Archive archive;
    MixInfo info;
    std::string problem;
    // This first read is there to learn where the body begins, so that the flip hits a body byte
    // and leaves the directory whole.
    ASSERT_TRUE(vorn::ReadMix(file.data(), file.size(), &archive, &info, &problem));
    file[info.bodyOffset + 2] ^= 0x40;
    ASSERT_TRUE(vorn::ReadMix(file.data(), file.size(), &archive, &info, &problem)) << problem;
    // A digest that differs is a verdict for the caller, not a failure to read. The member count
    // also shows that reading into a filled archive replaces its members instead of adding to
    // them.
    EXPECT_EQ(info.digest, MixDigest::Differs);
    EXPECT_EQ(archive.members.size(), kMembers.size());
}

TEST(MixDigest, IsCheckedOnlyWhenItsVerdictIsAskedFor)
{
    Bytes file = BuildMix(kMembers, {true, true, false, {}});
    // The last byte belongs to the stored digest, so here the digest is altered and the body is
    // not.
    file[file.size() - 1] ^= 1;
    Archive archive;
    std::string problem;
    // A null info is allowed and means that no verdict is wanted. The description still mentions
    // the digest, as it tells what the archive has and not whether it matches.
    ASSERT_TRUE(vorn::ReadMix(file.data(), file.size(), &archive, nullptr, &problem)) << problem;
    EXPECT_EQ(archive.description, "MIX (newer, with digest)");
    MixInfo info;
    ASSERT_TRUE(vorn::ReadMix(file.data(), file.size(), &archive, &info, &problem)) << problem;
    EXPECT_EQ(info.digest, MixDigest::Differs);
    EXPECT_EQ(vorn::DescribeDigest(info.digest), "digest differs: the body was changed or damaged");
}

TEST(MixDigest, ADigestCutOffIsReportedMissing)
{
    const Bytes whole = BuildMix(kMembers, {true, true, true, {}});
    // The digest is the last 20 bytes. Losing one of them counts the same as losing them all, and
    // at 20 the body is still complete; one more would cut into it.
    for (size_t cut = 1; cut <= 20; cut++) {
        const Bytes file(whole.begin(), whole.end() - cut);
        Archive archive;
        MixInfo info;
        std::string problem;
        ASSERT_TRUE(vorn::ReadMix(file.data(), file.size(), &archive, &info, &problem)) << cut;
        EXPECT_EQ(info.digest, MixDigest::Missing) << cut;
    }
}

TEST(MixNested, AMemberThatIsAnArchiveReadsAsOne)
{
    const Bytes inner = BuildMix(kMembers, {true, true, true, {}});
    const Bytes outer =
        BuildMix({{vorn::MixId("README.TXT"), Bytes{'h', 'i'}}, {vorn::MixId("INNER.MIX"), inner}});
    Archive archive;
    std::string problem;
    ASSERT_TRUE(vorn::ReadMix(outer.data(), outer.size(), &archive, nullptr, &problem));
    const vorn::ArchiveMember& member = archive.members[1];
    Archive nested;
    // The slice is read as an archive of its own, so offsets in nested count from the member's
    // first byte. It needs its own Archive because member refers into the outer one.
    ASSERT_TRUE(
        vorn::ReadMix(outer.data() + member.offset, member.size, &nested, nullptr, &problem))
        << problem;
    ASSERT_EQ(nested.members.size(), kMembers.size());
    EXPECT_EQ(nested.members[2].size, 768u);
}

// The bytes of a directory, for hostile archives.
Bytes Directory(uint32_t count, uint32_t bodySize, const std::vector<uint32_t>& entries)
{
    // A count of 2 bytes, a body size of 4, then values of 4 bytes in threes: id, offset, size.
    // Nothing ties count or bodySize to the entries, so a case can claim more than it delivers;
    // Directory(1, 100, {7, 0, 4}) is 18 bytes long.
    Bytes bytes;
    PutWord(&bytes, count);
    PutDWord(&bytes, bodySize);
    for (uint32_t value : entries)
        PutDWord(&bytes, value);
    return bytes;
}

// Puts the four bytes of flags that mark the newer layout in front of a directory or of key
// material.
Bytes Newer(uint32_t flags, const Bytes& rest)
{
    Bytes bytes;
    PutDWord(&bytes, flags);
    return Concat(bytes, rest);
}

// An encrypted archive of `count` members cut `cut` bytes after its key material.
Bytes CutEncrypted(size_t count, size_t cut)
{
    // The 84 skipped bytes are 4 of flags and 80 of key material, so cut counts encrypted bytes.
    // Ten members need 6 + 10 * 12 = 126 bytes of directory, which whole blocks of 8 round up to
    // 128; a cut of 64 leaves half of them.
    std::vector<MixFixtureMember> members;
    for (size_t i = 0; i < count; i++)
        members.push_back({static_cast<uint32_t>(i), Bytes{1}});
    const Bytes whole = BuildMix(members, {true, false, true, {}});
    return Bytes(whole.begin(), whole.begin() + 84 + cut);
}

struct HostileCase
{
    const char* name;
    Bytes file;
    const char* reason; // a part of the reason given
};

// The numbers sit just over a limit. In EntryPastTheBody, offset 6 plus size 3 is 9 in a body of
// 8. In EntryWhoseEndOverflows, 0xFFFFFFFF plus 2 wraps round to 1 in 32 bits, so a sum of that
// width would pass the check. NewerCountLargerThanTheFile claims 36 bytes of entries and has 12.
// KeyMaterialThatDoesNotDecode carries one block of 8 bytes behind its 80, so that it fails for
// the key and not for being short.
const HostileCase kHostile[] = {
    {"TooShortForAnyHeader", Bytes{1, 0, 0}, "too short"},
    {"CountLargerThanTheFile", Concat(Directory(5000, 0, {}), Repeat(0, 40)),
     "claims 5000 members"},
    {"NewerCountLargerThanTheFile", Newer(0, Directory(3, 0, {1, 0, 0})), "claims 3 members"},
    {"BodyPastTheEnd", Concat(Directory(1, 100, {7, 0, 4}), Repeat(0, 10)),
     "body of 100 bytes runs past the end"},
    {"EntryPastTheBody", Concat(Directory(2, 8, {7, 0, 4, 8, 6, 3}), Repeat(0, 8)),
     "member 1 (id 00000008, offset 6, size 3) runs past the end of the body of 8 bytes"},
    {"EntryWhoseEndOverflows", Concat(Directory(1, 8, {7, 0xFFFFFFFF, 2}), Repeat(0, 8)),
     "member 0 (id 00000007"},
    {"NewerDirectoryCutShort", Newer(0, Bytes{1, 0, 0}), "directory is cut short"},
    {"UnknownFlags", Newer(0x40000, Directory(0, 0, {})), "flags 00040000"},
    {"EncryptedCutInsideTheKeyMaterial", Newer(0x20000, Repeat(0x01, 50)),
     "encrypted directory is cut short"},
    {"EncryptedCutInsideTheFirstBlock", CutEncrypted(1, 5), "encrypted directory is cut short"},
    {"EncryptedCutInsideTheDirectory", CutEncrypted(10, 64),
     "encrypted directory of 10 members is cut short (128 bytes needed, 64 there)"},
    {"KeyMaterialThatDoesNotDecode", Newer(0x20000, Repeat(0xFF, 80 + 8)),
     "key material of its encrypted directory does not decode"},
};

void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.name;
}

class MixHostile : public testing::TestWithParam<HostileCase>
{
};

TEST_P(MixHostile, IsRefusedWithAReason)
{
    const HostileCase& c = GetParam();
    Archive archive;
    // A marker: it must survive, because a failed read may not leave the caller with a half-filled
    // archive.
    archive.description = "untouched";
    std::string problem;
    EXPECT_FALSE(vorn::ReadMix(c.file.data(), c.file.size(), &archive, nullptr, &problem));
    EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
    EXPECT_EQ(archive.description, "untouched");
}

INSTANTIATE_TEST_SUITE_P(Archives, MixHostile, testing::ValuesIn(kHostile),
                         [](const testing::TestParamInfo<HostileCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(MixDetection, TellsArchivesFromOtherData)
{
    // A PAK directory: an offset, a name, the end.
    const Bytes pak = {0x0D, 0, 0, 0, 'A', '.', 'W', 'S', 'A', 0, 0, 0, 0, 'x', 'y'};
    const Bytes text = {'h', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd'};
    EXPECT_FALSE(vorn::LooksLikeMix(pak.data(), pak.size()));
    EXPECT_FALSE(vorn::LooksLikeMix(text.data(), text.size()));
    // A null pointer is fine with a size of 0, which an empty input may well produce.
    EXPECT_FALSE(vorn::LooksLikeMix(nullptr, 0));
    const Bytes unknownFlags = Newer(0x40000, Directory(0, 0, {}));
    EXPECT_FALSE(vorn::LooksLikeMix(unknownFlags.data(), unknownFlags.size()));
}

} // namespace
