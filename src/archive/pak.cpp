// PAK archives, the game archives of the Westwood games of the early 1990s, as read here.
//
// A directory of entries, then the members' bytes, one after another:
//
//   4 bytes  the member's offset: where its first byte lies, counted from the archive's start
//            (32-bit little-endian)
//   n bytes  the member's name, printable ASCII (0x20 to 0x7E), ended by a NUL byte
//
// The directory is ended in one of two ways:
//
//   an entry whose offset is 0 (4 bytes, no name follows), or
//   an entry whose name is empty and whose offset is the archive's size (5 bytes).
//
// The directory ends where the first member begins; an archive whose last entry runs up to that
// point needs no terminating entry, and bytes between the directory's end and the first member
// belong to no one. A member runs from its offset to the next entry's offset, the last one to
// the end of the archive (which is where a terminating entry with an offset points).
//
// Refused: a directory that runs past the end of the archive or into the first member; offsets
// past the end, offsets below the one before them and offsets inside the directory; empty names
// (other than the terminating entry's) and names with bytes that are not printable.
#include "archive/archive_readers.h"

#include "fileio/byte_reader.h"

#include <cstdio>

namespace vorn {
namespace {

std::string Hex(unsigned int byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte & 0xFF);
    return text;
}

// "entry 3 (NAME)", or "entry 3" before its name has been read.
std::string Entry(size_t index, const std::string& name)
{
    std::string text = "entry " + std::to_string(index);
    if (!name.empty())
        text += " (" + name + ")";
    return text;
}

} // namespace

bool ReadPak(const unsigned char* data, size_t size, Archive* out, std::string* problem)
{
    const ByteReader in(data, size);
    std::vector<ArchiveMember> members;
    // Where the directory must end at the latest: the first member's offset, once known.
    size_t limit = size;
    auto beyond = [&] {
        return std::string(members.empty() ? "the end of the file" : "the first member");
    };
    for (size_t pos = 0;;) {
        if (pos == limit && !members.empty())
            break; // the directory runs up to the first member: no terminating entry
        const size_t index = members.size();
        if (pos > limit || limit - pos < 4) {
            *problem = "its directory runs past " + beyond() + " at " + Entry(index, "");
            return false;
        }
        const size_t offset = in.DWord(pos);
        if (offset == 0)
            break;
        std::string name;
        size_t at = pos + 4;
        for (; at < limit && in.Byte(at) != 0; at++) {
            const unsigned int c = in.Byte(at);
            if (c < 0x20 || c > 0x7E) {
                *problem = "the name of " + Entry(index, "") + " holds the byte " + Hex(c) +
                           ", which is not a printable character";
                return false;
            }
            name += static_cast<char>(c);
        }
        if (at >= limit) {
            *problem = "the name of " + Entry(index, name) + " runs past " + beyond();
            return false;
        }
        pos = at + 1;
        if (name.empty()) {
            if (offset == size)
                break;
            *problem = Entry(index, "") + " has an empty name, and its offset (" +
                       std::to_string(offset) + ") is not the archive's size (" +
                       std::to_string(size) + ") as a terminating entry's is";
            return false;
        }
        if (offset > size) {
            *problem = Entry(index, name) + " begins at " + std::to_string(offset) +
                       ", past the end of the file (" + std::to_string(size) + " bytes)";
            return false;
        }
        if (offset < pos) {
            // Later members cannot: they lie at or after the first, which bounds the directory.
            *problem = Entry(index, name) + " begins at " + std::to_string(offset) +
                       ", inside the directory";
            return false;
        }
        if (!members.empty() && offset < members.back().offset) {
            *problem = Entry(index, name) + " begins at " + std::to_string(offset) +
                       ", before the member ahead of it (" + std::to_string(members.back().offset) +
                       ")";
            return false;
        }
        if (members.empty())
            limit = offset;
        ArchiveMember member;
        member.name = name;
        member.offset = offset;
        members.push_back(member);
    }
    for (size_t i = 0; i < members.size(); i++) {
        const size_t next = i + 1 < members.size() ? members[i + 1].offset : size;
        members[i].size = next - members[i].offset;
    }
    out->kind = ArchiveKind::Pak;
    out->description = "PAK";
    out->members = std::move(members);
    return true;
}

} // namespace vorn
