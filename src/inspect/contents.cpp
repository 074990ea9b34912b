/*
 * Tells what bytes hold by trying one reader after another, and gives the commands their inputs as
 * bytes, as archives or as open files. Identify makes the decision that LoadArchive uses to word
 * its errors and ExpandArchives uses to pick members. Reads share the one store behind Kept(), so
 * that a stream, which cannot be read twice, can still be looked at first and decoded later. Paths
 * that stat() does not find are passed on to the archive code, since ARCHIVE:MEMBER is no file of
 * its own.
 */
#include "inspect/contents.h"

#include "anim/wsa_format.h"
#include "archive/input.h"
#include "archive/mix.h"
#include "fileio/byte_reader.h"
#include "fileio/palette_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>

namespace vorn {
namespace {

std::string DescribeWsa(const vorn::WsaHeader& h)
{
    std::string text = "WSA, " + std::to_string(h.headerLength) + "-byte header, " +
                       std::to_string(h.numFrames) + " frame" + (h.numFrames == 1 ? "" : "s") +
                       " of " + std::to_string(h.width) + " x " + std::to_string(h.height);
    if (h.looping)
        text += ", loop frame";
    if (h.hasPalette)
        text += ", palette";
    return text;
}

bool IsPalette(const unsigned char* data, size_t size)
{
    if (size == vorn::kPaletteSize)
        return true;
    // Compressed palette files carry no signature: the declared size and a clean decoding are
    // what sets them apart from other bytes.
    unsigned char sixBit[vorn::kPaletteSize];
    // The tests run from cheap to costly, and their order matters: the size has to be above half
    // of 768, that is 385 bytes or more, before the word at offset 4 is read, and the decoding
    // runs only for bytes that declare 768. The decoded colours are dropped; only the status
    // counts.
    return size > vorn::kPaletteSize / 2 && size <= 0xFFFF &&
           ByteReader(data, size).Word(4) == vorn::kPaletteSize &&
           vorn::DecodePaletteFile(data, static_cast<unsigned int>(size), sixBit) ==
               vorn::PaletteFileStatus::Ok;
}

// Whether `name` ends with `extension` ("WSA", "PAK", ...), in any case.
bool HasExtension(const std::string& name, const char* extension)
{
    const size_t n = std::strlen(extension);
    // The name needs room for the dot as well: "a.wsa" has 5 characters, so with n = 3 the dot is
    // looked for at index 1, while a bare "WSA" is too short and fails before any index is taken.
    return name.size() >= n + 1 && name[name.size() - n - 1] == '.' &&
           vorn::SameName(name.substr(name.size() - n), extension);
}

bool EndsWithWsa(const std::string& name)
{
    return HasExtension(name, "WSA");
}

} // namespace

std::string ReasonByName(const std::string& name, const unsigned char* data, size_t size)
{
    std::string why;
    if (HasExtension(name, "PAK") || HasExtension(name, "MIX")) {
        vorn::Archive archive;
        if (!vorn::ReadArchive(data, size, &archive, &why))
            return "not an archive that can be read: " + why;
    } else if (HasExtension(name, "CPS")) {
        vorn::CpsHeader header;
        if (!vorn::ParseCpsHeader(data, size, &header, &why))
            return "not a valid CPS picture: " + why;
    }
    // Also reached when the reader named by the extension accepts the bytes, as with an archive
    // that reads but has no members, which Identify calls Other.
    return "";
}

bool IsNewerMix(const unsigned char* data, size_t size)
{
    vorn::Archive archive;
    std::string problem;
    // The size test comes first because the two bytes after it are read directly, and the full
    // read of the archive comes last as the costliest.
    return size >= 2 && data[0] == 0 && data[1] == 0 && vorn::LooksLikeMix(data, size) &&
           vorn::ReadArchive(data, size, &archive, &problem) && !archive.members.empty();
}

Contents Identify(const unsigned char* data, size_t size)
{
    Contents out;
    vorn::WsaHeader header;
    std::string problem;
    vorn::Archive archive;
    vorn::CpsHeader cps;
    // The order decides for bytes that more than one reader would take. Any 768 bytes pass as a
    // palette, so the WSA and CPS readers, which check a header, are asked before it. An archive
    // without members falls through to "other".
    if (!IsNewerMix(data, size) && vorn::ParseWsaHeader(data, size, &header, &problem)) {
        out.kind = Holds::Wsa;
        out.description = DescribeWsa(header);
    } else if (vorn::ParseCpsHeader(data, size, &cps, &problem)) {
        out.kind = Holds::Cps;
        out.description = DescribeCps(cps);
    } else if (IsPalette(data, size)) {
        out.kind = Holds::Palette;
        out.description = size == vorn::kPaletteSize ? "palette" : "palette, compressed";
    } else if (vorn::ReadArchive(data, size, &archive, &problem) && !archive.members.empty()) {
        out.kind = Holds::Archive;
        const size_t n = archive.members.size();
        out.description = archive.description + " archive, " + std::to_string(n) + " member" +
                          (n == 1 ? "" : "s");
    } else {
        out.description = "other";
    }
    return out;
}

const char* HoldsName(Holds kind)
{
    switch (kind) {
    case Holds::Wsa:
        return "wsa";
    case Holds::Cps:
        return "cps";
    case Holds::Palette:
        return "palette";
    case Holds::Archive:
        return "archive";
    case Holds::Other:
        break;
    }
    return "other";
}

vorn::KeptArchives& Kept()
{
    // Made on the first call, which C++ guarantees happens once even when threads race for it, and
    // then shared by all callers until the process ends.
    static vorn::KeptArchives kept;
    return kept;
}

bool IsStream(const std::string& path)
{
    struct stat info;
    // A path that stat() cannot find, ARCHIVE:MEMBER among them, is not a stream, so ReadKeptInput
    // passes it to ReadInput.
    return stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

bool ReadKeptInput(const std::string& path, size_t maxSize, std::vector<unsigned char>* out,
                   std::string* problem)
{
    if (!IsStream(path))
        return vorn::ReadInput(path, maxSize, out, problem, &Kept());
    // A stream is read once for the run, whether named alone or as PIPE:MEMBER, and by the
    // first of the threads of a batch to ask for it.
    std::shared_ptr<const std::vector<unsigned char>> bytes;
    try {
        bytes = Kept().Read(path, problem);
    } catch (const std::bad_alloc&) {
        *problem = "out of memory";
    }
    if (!bytes)
        return false;
    // The kept read takes no limit, as the same bytes may serve callers with different ones, so
    // this caller's limit is applied to the result.
    if (bytes->size() > maxSize) {
        *problem = "it is larger than " + std::to_string(maxSize) + " bytes";
        return false;
    }
    *out = *bytes;
    return true;
}

bool ReadKeptInputHead(const std::string& path, size_t maxBytes, std::vector<unsigned char>* out,
                       uint64_t* size, std::string* problem)
{
    return vorn::ReadInputHead(path, maxBytes, out, size, problem, &Kept());
}

bool LoadArchive(const std::string& path, LoadedArchive* out, std::string* problem)
{
    std::string why, archive, member;
    try {
        // A member is read into a buffer of its own, while an archive named bare shares the kept
        // bytes without a copy. Null data is how failure is told below, and a failed member read
        // leaves `out->data` untouched, so `out` has to come in without data.
        if (vorn::SplitArchivePath(path, &archive, &member)) {
            auto bytes = std::make_shared<std::vector<unsigned char>>();
            if (ReadKeptInput(path, vorn::kMaxArchiveSize, bytes.get(), &why))
                out->data = std::move(bytes);
        } else {
            out->data = Kept().Read(path, &why);
        }
    } catch (const std::bad_alloc&) {
        out->data = nullptr;
        why = "out of memory";
    }
    if (!out->data) {
        *problem = "cannot be read: " + why;
        return false;
    }
    if (!vorn::ReadArchive(out->data->data(), out->data->size(), &out->archive, &why)) {
        // Bytes of another kind are named as that kind: the archive readers' guess would only
        // mislead.
        const Contents contents = Identify(out->data->data(), out->data->size());
        *problem = "not an archive that can be read: " +
                   (contents.kind == Holds::Other ? why : "it reads as " + contents.description);
        return false;
    }
    return true;
}

std::vector<InputFile> ExpandArchives(const std::vector<std::string>& names)
{
    std::vector<InputFile> out;
    for (const std::string& name : names) {
        InputFile input;
        input.path = name;
        // A stream (a pipe, a device) can be read only once, by the command itself, and a
        // folder not at all: neither is looked into here.
        struct stat info;
        // Only a path that exists and is not a regular file stops here. When stat() fails, the
        // name may still be ARCHIVE:MEMBER and goes on to be read.
        if (stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            out.push_back(input);
            continue;
        }
        std::vector<unsigned char> data;
        vorn::Archive archive;
        bool isArchive = false;
        try {
            std::string problem;
            // A failed read leaves the kind at Other and the reason is dropped: the input passes
            // through as named, and the command that reads it reports the failure.
            if (ReadKeptInput(name, vorn::kMaxArchiveSize, &data, &problem)) {
                input.kind = Identify(data.data(), data.size()).kind;
                if (input.kind == Holds::Other)
                    input.problem = ReasonByName(name, data.data(), data.size());
            }
            isArchive = input.kind == Holds::Archive &&
                        vorn::ReadArchive(data.data(), data.size(), &archive, &problem);
        } catch (const std::bad_alloc&) {
            // Too large to look into: the command reads it as named and says why it fails.
            input.kind = Holds::Other;
        }
        if (!isArchive) {
            out.push_back(input);
            continue;
        }
        // Remembered to tell, after the loop, whether this archive added any input.
        const size_t before = out.size();
        // The members are taken by reference because the address of `m` is compared with what
        // FindMember returns; a copy would never match.
        for (const vorn::ArchiveMember& m : archive.members) {
            const std::string label = MemberLabel(m);
            const Holds kind = Identify(data.data() + m.offset, m.size).kind;
            if (kind != Holds::Wsa && !EndsWithWsa(label))
                continue;
            // ARCHIVE:MEMBER finds one of members called alike; another cannot be reached by
            // its name, and is not passed off as the one found.
            const bool reachable = vorn::FindMember(archive, label) == &m;
            // The values follow the order of InputFile's fields: path, archive, member, problem,
            // kind. The first four are all strings, so a change of that order would still compile
            // and mix them up.
            out.push_back({name + ":" + label, name, label,
                           reachable ? ""
                                     : "is a member called " + label +
                                           ", which its name cannot tell apart from another, "
                                           "so it is not read (wsatool list shows both)",
                           kind});
        }
        if (out.size() == before) {
            input.problem = "is an archive that holds no WSA file";
            out.push_back(input);
        }
    }
    return out;
}

std::FILE* OpenInput(const std::string& path, std::string* problem)
{
    std::string archive, member;
    struct stat info;
    // Folders are refused first, as fopen() on some systems opens one for reading and only the
    // first read fails.
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        *problem = std::strerror(EISDIR);
        return nullptr;
    }
    if (!IsStream(path) && !vorn::SplitArchivePath(path, &archive, &member)) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (!file)
            *problem = std::strerror(errno);
        return file;
    }
    std::vector<unsigned char> bytes;
    if (!ReadKeptInput(path, vorn::kMaxFileSize, &bytes, problem))
        return nullptr;
    std::FILE* copy = std::tmpfile();
    // The flush brings a full disk to light here, not later in the reader. The message is built
    // before fclose(), which could change errno. An empty input passes, with 0 bytes asked for and
    // 0 written.
    if (!copy || std::fwrite(bytes.data(), 1, bytes.size(), copy) != bytes.size() ||
        std::fflush(copy) != 0) {
        *problem = std::string("cannot make a temporary copy of it: ") + std::strerror(errno);
        if (copy)
            std::fclose(copy);
        return nullptr;
    }
    // Writing left the position at the end, where a reader would find no bytes.
    std::rewind(copy);
    return copy;
}

std::string DescribeCps(const vorn::CpsHeader& header)
{
    // The method number is the index into this table, so it has to be 0 to 4; method 0 without a
    // palette gives "CPS picture, stored".
    static const char* const kMethods[] = {"stored", "", "", "format 3", "format 80"};
    return std::string("CPS picture, ") + kMethods[header.method] +
           (header.hasPalette ? ", palette" : "");
}

std::string MemberLabel(const vorn::ArchiveMember& member)
{
    if (!member.name.empty())
        return member.name;
    // ExpandArchives puts this label into the path and looks it up with FindMember, so its form
    // has to stay one that FindMember understands.
    return "#" + vorn::FormatMixId(member.id);
}

} // namespace vorn
