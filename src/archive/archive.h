// Game archives: the PAK archives of the Westwood games of the early 1990s (a directory of
// offsets and names) and the MIX archives of the later ones (32-bit name hashes, optionally an
// encrypted directory and a SHA-1 digest). Both are read from memory without side effects; the
// byte layouts are described where each is decoded (pak.cpp, mix.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn {

enum class ArchiveKind
{
    Pak,
    Mix,
};

struct ArchiveMember
{
    std::string name;  // as stored (PAK) or as given by the caller (MIX); empty when unknown
    uint32_t id = 0;   // the member's name hash (MIX only)
    size_t offset = 0; // of the member's first byte within the archive's bytes
    size_t size = 0;
};

struct Archive
{
    ArchiveKind kind = ArchiveKind::Pak;
    std::string description; // the variant, for listings: "PAK", "MIX (newer, encrypted)", ...
    std::vector<ArchiveMember> members;
};

// Reads the directory of the `size` bytes at `data`, whichever kind of archive they hold. Every
// member returned lies wholly inside the bytes. False, with `problem` set to a readable reason,
// when the bytes are no archive or a damaged one.
bool ReadArchive(const unsigned char* data, size_t size, Archive* out, std::string* problem);

// ASCII upper case, whatever the locale: the case member names are compared and hashed in.
char AsciiUpper(char c);

// Whether two member names are the same without regard to ASCII case.
bool SameName(const std::string& a, const std::string& b);

// The member called `name` (compared without regard to case, a member spelt exactly so coming
// first; for MIX by its hash, or "#XXXXXXXX" for an id in hex), or null.
const ArchiveMember* FindMember(const Archive& archive, const std::string& name);

} // namespace vorn
