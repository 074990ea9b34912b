// The directory readers of each kind of archive, for archive.cpp to choose from. Each has the
// contract of ReadArchive (archive.h) for its own kind.
#pragma once

#include "archive/archive.h"

namespace vorn {

bool ReadPak(const unsigned char* data, size_t size, Archive* out, std::string* problem);

} // namespace vorn
