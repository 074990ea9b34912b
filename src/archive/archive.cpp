// Choosing the reader for an archive's bytes, and finding members by name.
#include "archive/archive.h"

#include "archive/archive_readers.h"

namespace vorn {
namespace {

char Upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (Upper(a[i]) != Upper(b[i]))
            return false;
    return true;
}

} // namespace

bool ReadArchive(const unsigned char* data, size_t size, Archive* out, std::string* problem)
{
    // MIX archives are to be recognised first (their reader lives in vorn_mix): a MIX header
    // must fit the sizes it states, while almost any bytes begin like a PAK directory, so a PAK
    // is what is left when no stricter kind claims the bytes.
    return ReadPak(data, size, out, problem);
}

const ArchiveMember* FindMember(const Archive& archive, const std::string& name)
{
    // MIX archives store no names; their members are to be found by the hash of the name, or by
    // "#XXXXXXXX", here.
    for (const ArchiveMember& member : archive.members)
        if (!member.name.empty() && SameName(member.name, name))
            return &member;
    return nullptr;
}

} // namespace vorn
