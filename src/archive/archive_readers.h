// The PAK directory reader, for archive.cpp to choose from (MIX's is in mix.h). It has the
// contract of ReadArchive (archive.h) for its own kind.
#pragma once

#include "archive/archive.h"

namespace vorn {

bool ReadPak(const unsigned char* data, size_t size, Archive* out, std::string* problem);

} // namespace vorn
