// Reading a whole file into memory, for readers that work on a file's bytes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vorn {

// Reads the whole file at `path`, at most `maxSize` bytes of it. False, with `problem` set to a
// readable reason and `out` empty, when it cannot be opened or read, when it is a folder, or
// when it holds more than `maxSize` bytes.
bool ReadWholeFile(const char* path, size_t maxSize, std::vector<unsigned char>* out,
                   std::string* problem);

} // namespace vorn
