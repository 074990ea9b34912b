#include "fileio/whole_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vorn {

WholeFileRead ReadFileHead(const char* path, size_t maxBytes, std::vector<unsigned char>* out,
                           uint64_t* size, std::string* problem)
{
    out->clear();
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "rb"), std::fclose);
    if (!file) {
        *problem = std::strerror(errno);
        return WholeFileRead::NotOpened;
    }
    struct stat info;
    const bool known = fstat(fileno(file.get()), &info) == 0;
    if (known && S_ISDIR(info.st_mode)) {
        *problem = std::strerror(EISDIR);
        return WholeFileRead::NotOpened;
    }
    const bool regular = known && S_ISREG(info.st_mode);
    if (regular)
        out->reserve(std::min<uint64_t>(static_cast<uint64_t>(info.st_size), maxBytes));
    unsigned char chunk[65536];
    bool more = false;
    for (;;) {
        // One byte past `maxBytes` tells a stream that ends there from one that goes on.
        const size_t left = maxBytes - out->size();
        const size_t want = left < sizeof chunk ? left + 1 : sizeof chunk;
        const size_t got = std::fread(chunk, 1, want, file.get());
        if (got == 0)
            break;
        const size_t keep = std::min(got, left);
        out->insert(out->end(), chunk, chunk + keep);
        if (keep < got) {
            more = true;
            break;
        }
    }
    if (std::ferror(file.get())) {
        *problem = std::strerror(errno);
        out->clear();
        return WholeFileRead::Failed;
    }
    const uint64_t fileSize = regular ? static_cast<uint64_t>(info.st_size) : 0;
    if (more)
        *size = regular ? std::max<uint64_t>(fileSize, uint64_t{maxBytes} + 1) : kUnknownSize;
    else
        *size = std::max<uint64_t>(fileSize, out->size());
    return WholeFileRead::Read;
}

WholeFileRead TryReadWholeFile(const char* path, size_t maxSize, std::vector<unsigned char>* out,
                               std::string* problem)
{
    out->clear();
    struct stat info;
    uint64_t size = 0;
    if (stat(path, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<uint64_t>(info.st_size) > maxSize) {
        size = kUnknownSize;
    } else {
        const WholeFileRead read = ReadFileHead(path, maxSize, out, &size, problem);
        if (read != WholeFileRead::Read)
            return read;
    }
    if (size > maxSize) {
        out->clear();
        *problem = "it is larger than " + std::to_string(maxSize) + " bytes";
        return WholeFileRead::Failed;
    }
    return WholeFileRead::Read;
}

} // namespace vorn
