// Lists of member names, for archives that store none (MIX): one name a line.
#pragma once

#include <string>
#include <vector>

namespace wsatool {

// Reads the names in the file at `path`: one a line, without the white space around it; empty
// lines are passed over. False, with `problem` a phrase that can follow "FILE: ", when the file
// cannot be read or holds a name with a control character.
bool ReadNameList(const std::string& path, std::vector<std::string>* names, std::string* problem);

} // namespace wsatool
