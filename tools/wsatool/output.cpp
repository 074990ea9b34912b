#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace wsatool {
namespace {

bool WriteAll(int fd, const unsigned char* bytes, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool WriteFileSafely(const std::string& path, const unsigned char* bytes, size_t size,
                     bool overwrite, std::string* problem)
{
    struct stat existing;
    if (!overwrite && lstat(path.c_str(), &existing) == 0) {
        *problem = kExistsAlready;
        return false;
    }

    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = folder + "." + base + ".XXXXXX";
    int fd = mkstemp(&temp[0]);
    if (fd < 0) {
        *problem = std::string("cannot create a file beside it: ") + std::strerror(errno);
        return false;
    }
    // mkstemp makes the file private; give it the permissions a new file would have. The
    // umask can only be read by changing it, so it is read once: threads writing at the same
    // time would otherwise see each other's 0 and could leave it 0.
    static const mode_t mask = [] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    fchmod(fd, 0666 & ~mask);

    bool written = WriteAll(fd, bytes, size);
    int savedErrno = errno;
    if (close(fd) != 0 && written) {
        written = false;
        savedErrno = errno;
    }
    if (!written) {
        unlink(temp.c_str());
        *problem = std::string("cannot write it: ") + std::strerror(savedErrno);
        return false;
    }

    if (overwrite) {
        if (rename(temp.c_str(), path.c_str()) == 0)
            return true;
    } else {
        // A hard link fails when the name has been taken meanwhile, where rename would replace.
        if (link(temp.c_str(), path.c_str()) == 0) {
            unlink(temp.c_str());
            return true;
        }
        // File systems without hard links: a fresh check is the best that can be done.
        if (errno == EEXIST || lstat(path.c_str(), &existing) == 0) {
            unlink(temp.c_str());
            *problem = kExistsAlready;
            return false;
        }
        if (rename(temp.c_str(), path.c_str()) == 0)
            return true;
    }
    savedErrno = errno;
    unlink(temp.c_str());
    *problem = std::string("cannot write it: ") + std::strerror(savedErrno);
    return false;
}

bool MakeFolder(const std::string& path, std::string* problem)
{
    struct stat info;
    if (mkdir(path.c_str(), 0777) == 0 || (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)))
        return true;
    *problem = std::string("cannot make the folder: ") + std::strerror(errno);
    return false;
}

void ReportProblem(const std::string& file, const std::string& problem)
{
    std::fprintf(stderr, "wsatool: %s: %s\n", file.c_str(), problem.c_str());
}

void ReportWarning(const std::string& file, const std::string& text)
{
    std::fprintf(stderr, "wsatool: %s: warning: %s\n", file.c_str(), text.c_str());
}

} // namespace wsatool
