#include "fileio/whole_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vorn {

WholeFileRead TryReadWholeFile(const char* path, size_t maxSize, std::vector<unsigned char>* out,
                               std::string* problem)
{
    out->clear();
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "rb"), std::fclose);
    if (!file) {
        *problem = std::strerror(errno);
        return WholeFileRead::NotOpened;
    }
    struct stat info;
    if (fstat(fileno(file.get()), &info) == 0 && S_ISDIR(info.st_mode)) {
        *problem = std::strerror(EISDIR);
        return WholeFileRead::NotOpened;
    }
    unsigned char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        if (got > maxSize - out->size()) {
            out->clear();
            *problem = "it is larger than " + std::to_string(maxSize) + " bytes";
            return WholeFileRead::Failed;
        }
        out->insert(out->end(), chunk, chunk + got);
    }
    if (std::ferror(file.get())) {
        *problem = std::strerror(errno);
        out->clear();
        return WholeFileRead::Failed;
    }
    return WholeFileRead::Read;
}

} // namespace vorn
