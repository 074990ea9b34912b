// MIX archives, the game archives of the Westwood games from 1995 on: a directory of 32-bit name
// hashes, offsets and sizes before a body of members, in an older and a newer layout; the newer
// one may carry a SHA-1 digest of the body and may encrypt its directory. The byte layouts are
// described in mix.cpp. Everything here reads from memory, prints nothing and keeps no state.
#pragma once

#include "archive/archive.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn {

// The id under which a MIX archive stores the member called `name`: the name in upper case,
// padded with NUL bytes to a multiple of 4, summed as little-endian 32-bit words, the sum rotated
// left by one bit before each word is added. "ALI-TRAN.WSA" gives 0x92FB2CDB.
uint32_t MixId(const std::string& name);

// The id as listings show it and as `ParseMixId` reads it back: 8 upper-case hex digits.
std::string FormatMixId(uint32_t id);

// Reads "#" followed by 8 hex digits (of either case), the way a member is named by its id.
// False, leaving `id` alone, for any other text.
bool ParseMixId(const std::string& text, uint32_t* id);

// Gives each member of the MIX archive `archive` whose id is that of one of `names` that name,
// as given; members already named keep theirs, and of two names with one id the first counts.
void NameMixMembers(const std::vector<std::string>& names, Archive* archive);

enum class MixLayout
{
    Older, // begins with the member count
    Newer, // begins with a flags word whose low 16 bits are 0
};

enum class MixDigest
{
    None,      // the archive carries no digest
    Matches,   // the SHA-1 digest after the body is that of the body
    Differs,   // a digest is there but the body's is another: the body was changed or damaged
    Missing,   // the flags announce a digest but the file ends before its 20 bytes
    Unchecked, // a digest is announced; ReadMix was given no MixInfo, so it did not check it
};

// What the digest shows, for listings: "digest matches", "no digest", ...
std::string DescribeDigest(MixDigest digest);

struct MixInfo
{
    MixLayout layout = MixLayout::Older;
    bool encrypted = false;
    MixDigest digest = MixDigest::None;
    size_t bodyOffset = 0; // where the body begins; member offsets are counted from here
    size_t bodySize = 0;
};

// The archive's kind in a few words, for listings: "older", "newer, encrypted, with digest".
std::string DescribeMix(const MixInfo& info);

// Reads the directory of the MIX archive in the `size` bytes at `data` and, when the archive
// carries one and `info` is given, checks its digest (a pass over the whole body, which readers
// that only look for a member need not pay). Members get their ids and no names; their offsets
// are counted from `data`, and each lies wholly inside the body. A digest that differs or is
// missing is reported in `info` and is no failure. False, with `problem` set to a readable
// reason, when the bytes are no MIX archive or a damaged one. `info` may be null.
bool ReadMix(const unsigned char* data, size_t size, Archive* out, MixInfo* info,
             std::string* problem);

// True when the bytes begin as a MIX archive does: with the flags word of the newer layout, or
// with an older directory whose body fits the bytes. A cheap test for telling archive kinds
// apart; ReadMix decides whether they are a sound archive.
bool LooksLikeMix(const unsigned char* data, size_t size);

// The sizes of an encrypted directory: the key material that precedes it and the Blowfish key it
// yields.
constexpr size_t kMixKeyMaterialSize = 80;
constexpr size_t kMixKeySize = 56;

// Turns the 80 bytes of key material of an encrypted archive into its Blowfish key. Each 40-byte
// half, read as a little-endian number c, is raised to the power 65537 modulo the games'
// published modulus N; the low 39 bytes of each result, one after the other, give the key's 56
// bytes. False when a half is not below N: such material comes from no key.
bool MixKeyFromMaterial(const unsigned char* material, unsigned char* key);

} // namespace vorn
