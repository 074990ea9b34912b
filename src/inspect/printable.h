// Names and messages made safe to show: a file name or a reason may hold any bytes, terminal
// escapes included.
#pragma once

#include <string>

namespace vorn {

// `text` safe to print on a terminal: control characters and backslashes as C escapes ("\033"
// as "\x1b", a backslash as "\\"); every other byte as it is.
std::string Printable(const std::string& text);

} // namespace vorn
