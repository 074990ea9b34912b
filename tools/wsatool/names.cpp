/*
 * Cuts a file, read whole, into lines, trims each one and collects what is left, in file order and
 * with repeated names kept.
 */
#include "names.h"

#include "fileio/whole_file.h"

namespace wsatool {
namespace {

// Name lists hold a few thousand names at the most.
constexpr size_t kMaxNameListSize = 16 << 20;

bool IsSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

} // namespace

bool ReadNameList(const std::string& path, std::vector<std::string>* names, std::string* problem)
{
    std::vector<unsigned char> bytes;
    std::string why;
    if (!vorn::ReadWholeFile(path.c_str(), kMaxNameListSize, &bytes, &why)) {
        *problem = "cannot be read: " + why;
        return false;
    }
    // Emptied only after the read succeeded; a bad line further on leaves the names before it in
    // the list.
    names->clear();
    size_t line = 1;
    for (size_t start = 0; start < bytes.size(); line++) {
        size_t end = start;
        while (end < bytes.size() && bytes[end] != '\n')
            end++;
        size_t first = start, last = end;
        while (first < last && IsSpace(bytes[first]))
            first++;
        while (last > first && IsSpace(bytes[last - 1]))
            last--;
        // Trimming took tabs and carriage returns from the ends only, so one inside a name is
        // refused here.
        for (size_t i = first; i < last; i++)
            if (bytes[i] < 0x20 || bytes[i] == 0x7F) {
                *problem = "line " + std::to_string(line) +
                           " holds a control character, which no member name has";
                return false;
            }
        if (last > first)
            names->emplace_back(bytes.begin() + first, bytes.begin() + last);
        // On a last line without a newline this gives size + 1, which ends the loop too.
        start = end + 1;
    }
    return true;
}

} // namespace wsatool
