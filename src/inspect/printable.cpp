/*
 * Walks the text byte by byte; escaping the backslash too keeps a literal "\x1b" in a name
 * distinct from an escaped control byte.
 */
#include "inspect/printable.h"

namespace vorn {

std::string Printable(const std::string& text)
{
    std::string out;
    for (const char ch : text) {
        // A signed char would turn bytes from 0x80 up negative, so they would pass the test below
        // 0x20.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

} // namespace vorn
