/*
 * Writes each output by way of a temporary file in the target's folder: Open creates it, Write
 * fills it, Close ends it and Commit links or renames it into place, in that order. A step that
 * fails once the temporary exists removes it. Open and Commit both ask OutputNameFree, which looks
 * in the shared, locked set that NoteInput fills, so an input is protected only from the moment it
 * is noted. The rest makes folders, takes the empty ones away again and prints diagnostics.
 */
#include "output.h"

#include "archive/input.h"
#include "interrupt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

namespace wsatool {
namespace {

std::string Reason(const char* what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

// The permissions a new file gets. The umask can only be read by changing it, so it is read
// once: threads writing at the same time would otherwise see each other's 0 and could keep it.
mode_t NewFileMode()
{
    static const mode_t mask = [] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    // A umask of 022 gives 0644.
    return 0666 & ~mask;
}

// Held for each use of the set below, by NoteInput as it adds and by OutputNameFree as it
// searches.
std::mutex inputsLock;
// Device and inode identify a file whatever path leads to it, so an output name that is another
// hard link to an input is recognised as well.
std::set<std::pair<dev_t, ino_t>> inputs; // the noted inputs' files

} // namespace

void NoteInput(const std::string& path)
{
    struct stat info;
    std::string archive, member;
    // The path is tried as it stands first, so an existing file with a colon in its name is not
    // split. stat follows symbolic links, so what gets noted is the file that is really read.
    if (stat(path.c_str(), &info) != 0 &&
        !(vorn::SplitArchivePath(path, &archive, &member) && stat(archive.c_str(), &info) == 0))
        return;
    if (!S_ISREG(info.st_mode))
        return;
    const std::lock_guard<std::mutex> hold(inputsLock);
    inputs.insert({info.st_dev, info.st_ino});
}

bool OutputNameFree(const std::string& path, bool overwrite, std::string* problem)
{
    struct stat info;
    // lstat looks at the name itself: a dangling link counts as taken, and a link to a folder is a
    // link here, not a folder.
    if (lstat(path.c_str(), &info) != 0)
        return true; // nothing there (or nothing that can be seen: creating it will tell)
    const char* kind = S_ISDIR(info.st_mode)                            ? "a folder"
                       : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "a device"
                       : S_ISFIFO(info.st_mode)                         ? "a fifo"
                       : S_ISSOCK(info.st_mode)                         ? "a socket"
                                                                        : nullptr;
    if (kind) {
        *problem = std::string("it is ") + kind + ", which is never replaced by a file";
        return false;
    }
    if (!overwrite) {
        *problem = kExistsAlready;
        return false;
    }
    // A symbolic link is replaced itself, so only a file that is an input is at stake.
    if (S_ISREG(info.st_mode)) {
        const std::lock_guard<std::mutex> hold(inputsLock);
        if (inputs.count({info.st_dev, info.st_ino}) != 0) {
            *problem = "it is an input of this run, which is never replaced, not even with --force";
            return false;
        }
    }
    return true;
}

// The temporary changes hands. The source is left without a descriptor or a temporary name, so its
// destructor neither closes nor unlinks what the new object now owns.
OutputFile::OutputFile(OutputFile&& other) noexcept
    : path(std::move(other.path)), temp(std::move(other.temp)), fd(other.fd),
      overwrite(other.overwrite)
{
    other.temp.clear();
    other.fd = -1;
}

OutputFile::~OutputFile()
{
    Discard();
}

// Closes and removes whatever is held and marks it as gone, so it can be called in any state and
// more than once. The final name is not touched.
void OutputFile::Discard()
{
    if (fd >= 0)
        close(fd);
    fd = -1;
    if (!temp.empty()) {
        unlink(temp.c_str());
        TemporaryGone(temp);
    }
    temp.clear();
}

bool OutputFile::Open(const std::string& target, bool replace, std::string* problem)
{
    // An object that is opened again first drops what it had not committed.
    Discard();
    path = target;
    overwrite = replace;
    if (!OutputNameFree(path, overwrite, problem))
        return false;
    struct stat existing;
    // Looked up before anything is created. A symbolic link does not count, so its replacement
    // gets a new file's permissions.
    const bool replacesFile =
        overwrite && lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);

    const size_t slash = path.rfind('/');
    // "out/a.png" gives "out/.wsatool-XXXXXX" and "a.png" gives ".wsatool-XXXXXX". The same folder
    // normally means the same file system, without which neither link nor rename works.
    std::string name =
        (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + ".wsatool-XXXXXX";
    fd = MakeTemporary(&name);
    if (fd < 0) {
        // Kept at once, because the stat below can change errno.
        const int error = errno;
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        struct stat there;
        if (error == ENOENT && stat(folder.c_str(), &there) != 0)
            *problem = "its folder " + folder + " does not exist";
        else
            *problem = Reason("cannot create a file beside it", error);
        return false;
    }
    // Set only after the file exists, so a failed Open leaves no name for Discard to unlink.
    temp = name;
    // mkstemp makes the file private: give it the permissions of the file it replaces, or
    // those of a new file.
    fchmod(fd, replacesFile ? existing.st_mode & 07777 : NewFileMode());
    return true;
}

bool OutputFile::Write(const unsigned char* bytes, size_t size, std::string* problem)
{
    while (size > 0) {
        // write may take fewer bytes than asked; the loop goes on with the rest. A result of 0
        // sets no errno, so it is reported as a full disk.
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *problem = Reason("cannot write it", n < 0 ? errno : ENOSPC);
            Discard();
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool OutputFile::Close(std::string* problem)
{
    const int result = close(fd);
    // Cleared before the result is looked at, so that Discard does not close the number a second
    // time, when it may already belong to another file.
    fd = -1;
    if (result != 0) {
        *problem = Reason("cannot write it", errno);
        Discard();
        return false;
    }
    return true;
}

bool OutputFile::Commit(std::string* problem)
{
    // The name may have been taken, or become an input, since Open looked.
    if (!OutputNameFree(path, overwrite, problem)) {
        Discard();
        return false;
    }
    if (!overwrite) {
        // A hard link fails when the name has been taken meanwhile, where rename would replace.
        if (link(temp.c_str(), path.c_str()) == 0) {
            // After the link both names lead to the same file, and Discard takes away only the
            // temporary one.
            Discard();
            return true;
        }
        // File systems without hard links: the fresh check above is the best that can be done.
        if (errno == EEXIST) {
            *problem = kExistsAlready;
            Discard();
            return false;
        }
    }
    // Reached with overwrite, or when link failed for a reason other than a taken name.
    if (rename(temp.c_str(), path.c_str()) == 0) {
        TemporaryGone(temp);
        // Without this the destructor would try to unlink a name that is no longer this object's.
        temp.clear();
        return true;
    }
    *problem = Reason("cannot write it", errno);
    Discard();
    return false;
}

bool WriteFileSafely(const std::string& path, const unsigned char* bytes, size_t size,
                     bool overwrite, std::string* problem)
{
    // The first step that fails ends the chain, and the destructor clears up what is left.
    OutputFile file;
    return file.Open(path, overwrite, problem) && file.Write(bytes, size, problem) &&
           file.Close(problem) && file.Commit(problem);
}

MadeFolders::~MadeFolders()
{
    // Backwards because "a" can only go once "a/b" is gone. FolderGone is called for each level,
    // whether rmdir removed it or not.
    for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
        rmdir(level->c_str()); // refused where something was written
        FolderGone(*level);
    }
}

bool MakeFolders(const std::string& path, std::string* problem, MadeFolders* made)
{
    // "a/b/c" is tried as "a", "a/b" and "a/b/c". The search starts one past the last slash, so
    // the leading one of "/a" does not end a level; levels of nothing but slashes are skipped.
    for (size_t slash = 0; slash != std::string::npos;) {
        slash = path.find('/', slash + 1);
        const std::string level = path.substr(0, slash);
        if (level.find_first_not_of('/') == std::string::npos)
            continue;
        if (MakeFolder(level) == 0) {
            made->levels.push_back(level);
            continue;
        }
        // mkdir's reason is kept before stat can replace it.
        const int error = errno;
        struct stat info;
        // A level that is already a folder, or a link to one, is fine whatever mkdir's error was,
        // and is not added to the made ones.
        if (stat(level.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;
        *problem = error == EEXIST
                       ? level + " is in the way of a folder"
                       : "cannot make the folder " + level + ": " + std::strerror(error);
        return false;
    }
    return true;
}

void ReportProblem(const std::string& file, const std::string& problem)
{
    std::fprintf(stderr, "wsatool: %s: %s\n", vorn::Printable(file).c_str(),
                 vorn::Printable(problem).c_str());
}

void ReportWarning(const std::string& file, const std::string& text)
{
    std::fprintf(stderr, "wsatool: %s: warning: %s\n", vorn::Printable(file).c_str(),
                 vorn::Printable(text).c_str());
}

bool FinishStandardOutput()
{
    // Cleared because ferror can tell of an earlier write while fflush itself succeeds; errno then
    // stays 0 and the general wording is used.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (flushed && !std::ferror(stdout))
        return true;
    std::fprintf(stderr, "wsatool: cannot write to standard output: %s\n",
                 error ? std::strerror(error) : "a write failed");
    return false;
}

} // namespace wsatool
