// Reading a whole file into memory, for readers that work on a file's bytes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vorn {

enum class WholeFileRead
{
    Read,
    NotOpened, // no such file, not allowed, a folder: the path names no file that can be read
    Failed,    // it opened, but could not be read whole or is larger than allowed
};

// Reads the whole file at `path`, at most `maxSize` bytes of it. Anything but Read comes with
// `problem` set to a readable reason and `out` empty.
WholeFileRead TryReadWholeFile(const char* path, size_t maxSize, std::vector<unsigned char>* out,
                               std::string* problem);

// TryReadWholeFile, for callers to whom only success matters.
inline bool ReadWholeFile(const char* path, size_t maxSize, std::vector<unsigned char>* out,
                          std::string* problem)
{
    return TryReadWholeFile(path, maxSize, out, problem) == WholeFileRead::Read;
}

} // namespace vorn
