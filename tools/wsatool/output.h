// Writing wsatool's output files and its diagnostics.
#pragma once

#include <string>
#include <vector>

namespace wsatool {

// Why an output is not written over what is already at its name.
inline constexpr char kExistsAlready[] = "it exists already (--force replaces it)";

// Writes `bytes` to `path` through a temporary file in the same folder that is renamed into
// place, so `path` never holds a partial file. An existing `path` is left untouched unless
// `overwrite`. False, with `problem` a readable phrase and no file left behind, on failure.
bool WriteFileSafely(const std::string& path, const unsigned char* bytes, size_t size,
                     bool overwrite, std::string* problem);

inline bool WriteFileSafely(const std::string& path, const std::vector<unsigned char>& bytes,
                            bool overwrite, std::string* problem)
{
    return WriteFileSafely(path, bytes.data(), bytes.size(), overwrite, problem);
}

// Makes the folder `path` (one level, as mkdir does) unless it is one already. False, with
// `problem` a readable phrase, when it is not a folder and cannot be made one.
bool MakeFolder(const std::string& path, std::string* problem);

// "wsatool: FILE: PROBLEM" on standard error.
void ReportProblem(const std::string& file, const std::string& problem);

// "wsatool: FILE: warning: TEXT" on standard error.
void ReportWarning(const std::string& file, const std::string& text);

} // namespace wsatool
