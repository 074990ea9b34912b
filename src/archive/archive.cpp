// Choosing the reader for an archive's bytes, and finding members by name.
#include "archive/archive.h"

#include "archive/archive_readers.h"
#include "archive/mix.h"

namespace vorn {

char AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i]))
            return false;
    return true;
}

bool ReadArchive(const unsigned char* data, size_t size, Archive* out, std::string* problem)
{
    // A MIX header must fit the sizes it states, while almost any bytes begin like a PAK
    // directory, so a PAK is what is left when no MIX header claims the bytes. Bytes that look
    // like a MIX but do not read as one are still given to the PAK reader; when that finds no
    // member in them (a newer MIX header's four zero bytes end a PAK directory at once), the MIX
    // reader's reason is the one that speaks of what they seem to be.
    if (!LooksLikeMix(data, size))
        return ReadPak(data, size, out, problem);
    std::string mixProblem;
    if (ReadMix(data, size, out, nullptr, &mixProblem))
        return true;
    Archive pak;
    std::string pakProblem;
    if (ReadPak(data, size, &pak, &pakProblem) && !pak.members.empty()) {
        *out = std::move(pak);
        return true;
    }
    *problem = "it looks like a MIX archive, but " + mixProblem;
    return false;
}

const ArchiveMember* FindMember(const Archive& archive, const std::string& name)
{
    // Names that differ only in case may both be stored: the one spelt as asked wins.
    for (const ArchiveMember& member : archive.members)
        if (!member.name.empty() && member.name == name)
            return &member;
    for (const ArchiveMember& member : archive.members)
        if (!member.name.empty() && SameName(member.name, name))
            return &member;
    if (archive.kind != ArchiveKind::Mix)
        return nullptr;
    // MIX archives store no names: a name is its id, or an id given as "#XXXXXXXX".
    uint32_t id = 0;
    if (!ParseMixId(name, &id))
        id = MixId(name);
    for (const ArchiveMember& member : archive.members)
        if (member.id == id)
            return &member;
    return nullptr;
}

} // namespace vorn
