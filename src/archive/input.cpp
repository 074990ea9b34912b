#include "archive/input.h"

#include "archive/archive.h"
#include "codec/limits.h"
#include "fileio/whole_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <new>

namespace vorn {
namespace {

bool OpensAsFile(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    // Opening a fifo or a device to try it would wait for a writer or take its bytes: it is
    // taken as the file it names, and its reader says what fails.
    if (!S_ISREG(info.st_mode))
        return true;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    return file != nullptr;
}

// Whether `path` names something other than a folder, that opens or not: an archive that
// cannot be opened is still the archive meant, and reading it says why it cannot be read.
bool NamesFile(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

} // namespace

bool SplitArchivePath(const std::string& path, std::string* archive, std::string* member)
{
    if (OpensAsFile(path))
        return false;
    // The longest part that opens; failing that, the longest that names a file.
    for (bool opens : {true, false})
        for (size_t colon = path.rfind(':'); colon != std::string::npos && colon > 0;
             colon = path.rfind(':', colon - 1)) {
            const std::string prefix = path.substr(0, colon);
            if (opens ? OpensAsFile(prefix) : NamesFile(prefix)) {
                *archive = prefix;
                *member = path.substr(colon + 1);
                return true;
            }
        }
    return false;
}

bool ReadArchiveMember(const unsigned char* data, size_t size, const std::string& archiveName,
                       const std::string& memberPath, size_t maxSize,
                       std::vector<unsigned char>* out, std::string* problem)
{
    out->clear();
    if (memberPath.empty()) {
        *problem = "no member is named after '" + archiveName + ":'";
        return false;
    }
    Archive archive;
    std::string why;
    if (!ReadArchive(data, size, &archive, &why)) {
        *problem = archiveName + " is not an archive that can be read: " + why;
        return false;
    }
    if (const ArchiveMember* member = FindMember(archive, memberPath)) {
        if (member->size > maxSize) {
            *problem = archiveName + ":" + memberPath + " is larger than " +
                       std::to_string(maxSize) + " bytes";
            return false;
        }
        out->assign(data + member->offset, data + member->offset + member->size);
        return true;
    }
    // An archive inside the archive: the longest leading part that names a member. Each level
    // reads a strictly smaller part of the bytes and uses up a ':', so the descent ends.
    for (size_t colon = memberPath.rfind(':'); colon != std::string::npos && colon > 0;
         colon = memberPath.rfind(':', colon - 1)) {
        const std::string inner = memberPath.substr(0, colon);
        if (const ArchiveMember* member = FindMember(archive, inner))
            return ReadArchiveMember(data + member->offset, member->size, archiveName + ":" + inner,
                                     memberPath.substr(colon + 1), maxSize, out, problem);
    }
    *problem = archiveName + " holds no member called " + memberPath;
    return false;
}

std::shared_ptr<const std::vector<unsigned char>> KeptArchives::Read(const std::string& path,
                                                                     std::string* problem)
{
    std::shared_ptr<Stream> stream;
    {
        // A file is read under the lock, which keeps two threads that want the same archive
        // from both reading it.
        std::lock_guard<std::mutex> lock(mutex);
        const auto found =
            std::find_if(kept.begin(), kept.end(), [&](const Kept& k) { return k.path == path; });
        if (found != kept.end()) {
            kept.splice(kept.begin(), kept, found);
            if (kept.front().bytes)
                return kept.front().bytes;
            stream = kept.front().stream;
        } else {
            struct stat info;
            if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
                // A pipe gives its bytes once: what came through one stays for good, and so
                // does why it could not be read; only files, which can be read again, make room.
                stream = std::make_shared<Stream>();
                kept.push_front({path, nullptr, stream});
            } else {
                auto bytes = std::make_shared<std::vector<unsigned char>>();
                if (!ReadWholeFile(path.c_str(), kMaxArchiveSize, bytes.get(), problem))
                    return nullptr;
                kept.push_front({path, bytes, nullptr});
                size_t files = 0;
                for (auto it = kept.begin(); it != kept.end();)
                    it = !it->stream && ++files > capacity ? kept.erase(it) : std::next(it);
                return bytes;
            }
        }
    }
    bool outOfMemory = false;
    std::call_once(stream->read, [&] {
        auto bytes = std::make_shared<std::vector<unsigned char>>();
        try {
            if (ReadWholeFile(path.c_str(), kMaxArchiveSize, bytes.get(), &stream->problem))
                stream->bytes = std::move(bytes);
        } catch (const std::bad_alloc&) {
            stream->problem = "out of memory";
            outOfMemory = true;
        }
    });
    if (outOfMemory)
        throw std::bad_alloc();
    if (!stream->bytes)
        *problem = stream->problem;
    return stream->bytes;
}

namespace {

// An ARCHIVE:MEMBER path's member, for a path that did not open as a file.
bool ReadMemberInput(const std::string& path, size_t maxSize, std::vector<unsigned char>* out,
                     std::string* problem, KeptArchives* kept)
{
    std::string archivePath, memberPath;
    if (!SplitArchivePath(path, &archivePath, &memberPath))
        return false; // `problem` says why the path itself did not open
    std::string why;
    std::shared_ptr<const std::vector<unsigned char>> archive;
    if (kept) {
        archive = kept->Read(archivePath, &why);
    } else {
        auto read = std::make_shared<std::vector<unsigned char>>();
        if (ReadWholeFile(archivePath.c_str(), kMaxArchiveSize, read.get(), &why))
            archive = std::move(read);
    }
    if (!archive) {
        *problem = archivePath + ": " + why;
        return false;
    }
    return ReadArchiveMember(archive->data(), archive->size(), archivePath, memberPath, maxSize,
                             out, problem);
}

} // namespace

bool ReadInput(const std::string& path, size_t maxSize, std::vector<unsigned char>* out,
               std::string* problem, KeptArchives* kept)
{
    const WholeFileRead read = TryReadWholeFile(path.c_str(), maxSize, out, problem);
    if (read != WholeFileRead::NotOpened)
        return read == WholeFileRead::Read;
    return ReadMemberInput(path, maxSize, out, problem, kept);
}

bool ReadInputHead(const std::string& path, size_t maxBytes, std::vector<unsigned char>* out,
                   uint64_t* size, std::string* problem, KeptArchives* kept)
{
    const WholeFileRead read = ReadFileHead(path.c_str(), maxBytes, out, size, problem);
    if (read != WholeFileRead::NotOpened)
        return read == WholeFileRead::Read;
    if (!ReadMemberInput(path, kMaxFileSize, out, problem, kept))
        return false;
    *size = out->size();
    if (out->size() > maxBytes)
        out->resize(maxBytes);
    return true;
}

} // namespace vorn
