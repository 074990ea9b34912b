// The inputs that every front end takes: a file, or a member of an archive named as
// ARCHIVE:MEMBER, where MEMBER may itself be INNER:MEMBER for an archive inside the archive, to
// any depth. Nothing here prints or ends the process.
#pragma once

#include "codec/limits.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vorn {

// Archives are read whole, under the cap of every file read whole (their 32-bit offsets would
// allow 4 GB).
constexpr size_t kMaxArchiveSize = kMaxFileSize;

// Archive files read whole and kept, so that a batch of many members of one archive reads the
// file once rather than once a member. The last `capacity` files read are kept, and every
// archive that came through a pipe, which cannot be read again. Safe to share between threads.
class KeptArchives
{
public:
    explicit KeptArchives(size_t capacity = 2) : capacity(capacity) {}

    // The bytes of the file `path` (at most kMaxArchiveSize), kept from before or read now. Null,
    // with `problem` set to a readable reason, when it cannot be read. std::bad_alloc, when
    // memory runs out while reading, is thrown on to the caller (a stream is then kept as
    // failed with "out of memory"). A stream is read by the first to ask for it, without
    // keeping others from files meanwhile (it may wait for its writer); any other asking for it
    // waits for that read.
    std::shared_ptr<const std::vector<unsigned char>> Read(const std::string& path,
                                                           std::string* problem);

private:
    using Bytes = std::shared_ptr<const std::vector<unsigned char>>;

    // What came through a stream, once.
    struct Stream
    {
        std::once_flag read;
        Bytes bytes;         // null when it could not be read
        std::string problem; // then why
    };

    std::mutex mutex;
    size_t capacity;
    struct Kept
    {
        std::string path;
        Bytes bytes;                    // a file's, null for a stream
        std::shared_ptr<Stream> stream; // a stream's, null for a file
    };
    std::list<Kept> kept; // the one read last first
};

// Reads the input `path` into `out`, at most `maxSize` bytes. A path that opens as a file is
// that file, whatever it holds, so nothing that opened before means anything else now. Only a
// path that does not open is read as ARCHIVE:MEMBER (SplitArchivePath). False, with `problem`
// set to a phrase that can follow "cannot be read: " ("No such file or directory", "GAME.PAK
// holds no member called X.WSA", ...), when it cannot be read. With `kept`, the archive file of
// an ARCHIVE:MEMBER path is taken from there.
bool ReadInput(const std::string& path, size_t maxSize, std::vector<unsigned char>* out,
               std::string* problem, KeptArchives* kept = nullptr);

// ReadInput for readers that use only the start of what they read: at most `maxBytes` bytes of
// the input `path` go to `out`, and `size` is set to its whole size (as ReadFileHead gives it
// for a file; a member's size for a member). With `kept`, as for ReadInput.
bool ReadInputHead(const std::string& path, size_t maxBytes, std::vector<unsigned char>* out,
                   uint64_t* size, std::string* problem, KeptArchives* kept = nullptr);

// For a path that does not open as a file: the archive file it names, the longest part before a
// ':' that opens as a file (or, when none does, the longest that names a file, not a folder, so
// that reading it says why it does not open), and the member path after it. False when the path
// opens as a file or no part of it names one.
bool SplitArchivePath(const std::string& path, std::string* archive, std::string* member);

// The member at `memberPath` (MEMBER or INNER:MEMBER...) of the archive `archiveName` whose
// bytes are `data`. A member path is first looked for whole, then split at its ':'s, the longest
// member first, so names that hold a ':' are found too.
bool ReadArchiveMember(const unsigned char* data, size_t size, const std::string& archiveName,
                       const std::string& memberPath, size_t maxSize,
                       std::vector<unsigned char>* out, std::string* problem);

} // namespace vorn
