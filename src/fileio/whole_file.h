// Reading a whole file, or its start, into memory, for readers that work on a file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn {

// A file size that is not known: a stream (a pipe, a device) went on past what was read.
constexpr uint64_t kUnknownSize = UINT64_MAX;

// Reads at most `maxBytes` bytes from the start of the file at `path` into `out` and sets
// `size` to the whole file's size: a regular file's as the file system gives it, anything
// else's as read when it ended within `maxBytes`, else kUnknownSize. So a stream without end
// (/dev/zero) costs no more than `maxBytes`. False, with `problem` set to a readable reason and
// `out` empty, when it cannot be opened or read or when it is a folder.
bool ReadFileHead(const char* path, size_t maxBytes, std::vector<unsigned char>* out,
                  uint64_t* size, std::string* problem);

// Reads the whole file at `path`, at most `maxSize` bytes of it. False, with `problem` set to a
// readable reason and `out` empty, when it cannot be opened or read, when it is a folder, or
// when it holds more than `maxSize` bytes (a regular file is refused before it is read).
bool ReadWholeFile(const char* path, size_t maxSize, std::vector<unsigned char>* out,
                   std::string* problem);

} // namespace vorn
