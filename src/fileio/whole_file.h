// Reading a whole file, or its start, into memory, for readers that work on a file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn {

enum class WholeFileRead
{
    Read,
    NotOpened, // no such file, not allowed, a folder: the path names no file that can be read
    Failed,    // it opened, but could not be read whole or is larger than allowed
};

// A file size that is not known: a stream (a pipe, a device) went on past what was read.
constexpr uint64_t kUnknownSize = UINT64_MAX;

// Reads at most `maxBytes` bytes from the start of the file at `path` into `out` and sets
// `size` to the whole file's size: a regular file's as the file system gives it, anything
// else's as read when it ended within `maxBytes`, else kUnknownSize. So a stream without end
// (/dev/zero) costs no more than `maxBytes`. Anything but Read comes with `problem` set to a
// readable reason and `out` empty.
WholeFileRead ReadFileHead(const char* path, size_t maxBytes, std::vector<unsigned char>* out,
                           uint64_t* size, std::string* problem);

// Reads the whole file at `path`, at most `maxSize` bytes of it (a larger regular file is
// refused before it is read). Anything but Read comes with `problem` set to a readable reason
// and `out` empty.
WholeFileRead TryReadWholeFile(const char* path, size_t maxSize, std::vector<unsigned char>* out,
                               std::string* problem);

// TryReadWholeFile, for callers to whom only success matters.
inline bool ReadWholeFile(const char* path, size_t maxSize, std::vector<unsigned char>* out,
                          std::string* problem)
{
    return TryReadWholeFile(path, maxSize, out, problem) == WholeFileRead::Read;
}

} // namespace vorn
