// Writing wsatool's output files and its diagnostics.
#pragma once

#include "inspect/printable.h"

#include <string>
#include <vector>

namespace wsatool {

// Why an output is not written over what is already at its name.
inline constexpr char kExistsAlready[] = "it exists already (--force replaces it)";

// Notes a file the run reads (a file, or the archive file of ARCHIVE:MEMBER): no output ever
// replaces it, even with --force. Safe to call from several threads.
void NoteInput(const std::string& path);

// Whether an output may be written at `path`: nothing there, a regular file or a symbolic link
// (both only when `overwrite`). A folder, device, fifo or socket is never replaced, nor a file
// noted as an input. False, with `problem` a readable phrase ("it exists already (--force
// replaces it)"), when it may not.
bool OutputNameFree(const std::string& path, bool overwrite, std::string* problem);

// One output file, written under a temporary name in its folder and put under its final name
// only by Commit, so the final name never holds a partial file. The temporary name is short
// (".wsatool-XXXXXX"), so it fits wherever the final name does. A replaced regular file's
// permissions pass to the new one; a replaced symbolic link is replaced itself, never written
// through. What is not committed is removed when the object goes.
class OutputFile
{
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) = delete;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks the final name (OutputNameFree) and creates the temporary file beside it.
    bool Open(const std::string& path, bool overwrite, std::string* problem);
    bool Write(const unsigned char* bytes, size_t size, std::string* problem);
    bool Write(const std::vector<unsigned char>& bytes, std::string* problem)
    {
        return Write(bytes.data(), bytes.size(), problem);
    }
    // Closes the temporary file, reporting what the file system did not take.
    bool Close(std::string* problem);
    // Puts the closed file under its final name, checking that name again first: without
    // `overwrite` a name taken meanwhile is kept, and a folder, device, fifo or socket is never
    // replaced.
    bool Commit(std::string* problem);

    const std::string& Path() const { return path; }

private:
    void Discard();

    std::string path;
    std::string temp;
    int fd = -1;
    bool overwrite = false;
};

// Writes `bytes` to `path` through an OutputFile.
bool WriteFileSafely(const std::string& path, const unsigned char* bytes, size_t size,
                     bool overwrite, std::string* problem);

inline bool WriteFileSafely(const std::string& path, const std::vector<unsigned char>& bytes,
                            bool overwrite, std::string* problem)
{
    return WriteFileSafely(path, bytes.data(), bytes.size(), overwrite, problem);
}

// The folders a command made, taken away again as it ends where they are still empty (the
// deepest first), so that a run that wrote nothing into them leaves none behind.
class MadeFolders
{
public:
    MadeFolders() = default;
    ~MadeFolders();
    MadeFolders(const MadeFolders&) = delete;
    MadeFolders& operator=(const MadeFolders&) = delete;

    std::vector<std::string> levels; // in the order they were made
};

// Makes the folder `path` and every missing level above it, as mkdir -p does, adding each level
// it made to `made`. False, with `problem` naming the level that could not be made and why
// ("cannot make the folder a/b: Permission denied").
bool MakeFolders(const std::string& path, std::string* problem, MadeFolders* made);

// "wsatool: FILE: PROBLEM" on standard error, made printable.
void ReportProblem(const std::string& file, const std::string& problem);

// "wsatool: FILE: warning: TEXT" on standard error, made printable.
void ReportWarning(const std::string& file, const std::string& text);

// Flushes standard output and tells whether everything written to it arrived; when not, says
// so on standard error. A full disk or a closed pipe is a failure of the command, not a success.
bool FinishStandardOutput();

} // namespace wsatool
