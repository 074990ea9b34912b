// Fuzzes the archive directory readers: reads the input as an archive and, when it is accepted,
// checks what the reader promises (every member inside the bytes, in order for PAK, with a name),
// finds each member by its name again and reads each member as an archive of its own, as a
// nested ARCHIVE:INNER:MEMBER path does.
#include "archive/archive.h"
#include "archive/input.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr size_t kMaxFuzzMembers = 256; // more members add time, not new paths

void Require(bool promise)
{
    if (!promise)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vorn::Archive archive;
    std::string problem;
    if (!vorn::ReadArchive(data, size, &archive, &problem)) {
        Require(!problem.empty());
        return 0;
    }
    for (size_t i = 0; i < archive.members.size() && i < kMaxFuzzMembers; i++) {
        const vorn::ArchiveMember& m = archive.members[i];
        Require(m.offset <= size && m.size <= size - m.offset);
        if (archive.kind == vorn::ArchiveKind::Pak) {
            Require(!m.name.empty());
            Require(i == 0 || m.offset >= archive.members[i - 1].offset);
            const vorn::ArchiveMember* found = vorn::FindMember(archive, m.name);
            Require(found != nullptr && found <= &m);
        }
        // The member on its own bytes, copied so that a read beyond them is caught.
        const std::vector<unsigned char> bytes(data + m.offset, data + m.offset + m.size);
        vorn::Archive inner;
        if (vorn::ReadArchive(bytes.data(), bytes.size(), &inner, &problem) &&
            !inner.members.empty() && !m.name.empty()) {
            std::vector<unsigned char> out;
            const std::string path = m.name + ":" + inner.members[0].name;
            Require(vorn::ReadArchiveMember(data, size, "FUZZ", path, size, &out, &problem) ||
                    !problem.empty());
        }
    }
    return 0;
}
