/*
 * Loads a file's bytes into memory up to a caller's limit and reports why when it cannot.
 * ReadFileHead does the reading and accepts a longer file, keeping its head and passing back a
 * size above the limit; TryReadWholeFile calls it and turns such a size into a refusal. Both empty
 * the output vector first, so earlier contents never survive a failure.
 */
#include "fileio/whole_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vorn {
namespace {

// Empties `bytes` and gives its memory back: a refused stream may have filled a gigabyte.
void Release(std::vector<unsigned char>* bytes)
{
    std::vector<unsigned char>().swap(*bytes);
}

} // namespace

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
    // The size from fstat only saves reallocations; the loop below still reads to the real end, so
    // a file that grew or shrank is handled.
    if (regular)
        out->reserve(std::min<uint64_t>(static_cast<uint64_t>(info.st_size), maxBytes));
    // On the heap: a 64 KiB buffer would take most of a small stack.
    std::vector<unsigned char> buffer(65536);
    unsigned char* const chunk = buffer.data();
    const size_t chunkSize = buffer.size();
    bool more = false;
    for (;;) {
        // One byte past `maxBytes` tells a stream that ends there from one that goes on.
        const size_t left = maxBytes - out->size();
        // With maxBytes 100, the first pass asks for 101 bytes: getting 101 keeps 100 and sets
        // `more`, while getting 100 leads to a one-byte request that meets the end.
        const size_t want = left < chunkSize ? left + 1 : chunkSize;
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
    // fread gives 0 both at the end and on an error, so only ferror tells them apart.
    if (std::ferror(file.get())) {
        *problem = std::strerror(errno);
        Release(out);
        return WholeFileRead::Failed;
    }
    const uint64_t fileSize = regular ? static_cast<uint64_t>(info.st_size) : 0;
    // At least maxBytes + 1, even if fstat gave less, so callers can detect the cut by comparing
    // sizes.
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
    // A regular file already over the limit is refused without being opened or read.
    if (stat(path, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<uint64_t>(info.st_size) > maxSize) {
        size = kUnknownSize;
    } else {
        const WholeFileRead read = ReadFileHead(path, maxSize, out, &size, problem);
        if (read != WholeFileRead::Read)
            return read;
    }
    if (size > maxSize) {
        Release(out);
        *problem = "it is larger than " + std::to_string(maxSize) + " bytes";
        return WholeFileRead::Failed;
    }
    return WholeFileRead::Read;
}

} // namespace vorn
