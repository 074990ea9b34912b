// The inputs that every front end takes: a file, or a member of an archive named as
// ARCHIVE:MEMBER, where MEMBER may itself be INNER:MEMBER for an archive inside the archive, to
// any depth. Nothing here prints or ends the process.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vorn {

// Archives are read whole; their offsets are 32-bit, so none is larger than this.
constexpr size_t kMaxArchiveSize = 0xFFFFFFFFu;

// Reads the input `path` into `out`, at most `maxSize` bytes. A path that opens as a file is
// that file, whatever it holds, so nothing that opened before means anything else now. Only a
// path that does not open is read as ARCHIVE:MEMBER (SplitArchivePath). False, with `problem`
// set to a phrase that can follow "cannot be read: " ("No such file or directory", "GAME.PAK
// holds no member called X.WSA", ...), when it cannot be read.
bool ReadInput(const std::string& path, size_t maxSize, std::vector<unsigned char>* out,
               std::string* problem);

// For a path that does not open as a file: the archive file it names, the part before a ':' that
// opens as a file (the longest such part), and the member path after it. False when the path
// opens as a file or no part of it does.
bool SplitArchivePath(const std::string& path, std::string* archive, std::string* member);

// The member at `memberPath` (MEMBER or INNER:MEMBER...) of the archive `archiveName` whose
// bytes are `data`. A member path is first looked for whole, then split at its ':'s, the longest
// member first, so names that hold a ':' are found too.
bool ReadArchiveMember(const unsigned char* data, size_t size, const std::string& archiveName,
                       const std::string& memberPath, size_t maxSize,
                       std::vector<unsigned char>* out, std::string* problem);

} // namespace vorn
