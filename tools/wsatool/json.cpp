#include "json.h"

#include <cstdio>

namespace wsatool {

// Valid UTF-8 passes through; control characters, quotes and backslashes are
// escaped; a byte that is not part of valid UTF-8 (file names are bytes) becomes \udcXX, the
// lone surrogate that Python's "surrogateescape" maps back to that byte, so
// os.fsencode(json.loads(...)) gives the file's name exactly.
std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    char escape[8];
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            i++;
            continue;
        }
        if (c < 0x20) {
            switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            }
            i++;
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            i++;
            continue;
        }
        // The length of a well-formed UTF-8 sequence starting here, or 0 (overlong forms,
        // surrogates and code points above U+10FFFF are not well-formed).
        size_t length = 0;
        if (c >= 0xC2 && c <= 0xDF)
            length = 2;
        else if (c >= 0xE0 && c <= 0xEF)
            length = 3;
        else if (c >= 0xF0 && c <= 0xF4)
            length = 4;
        bool ok = length > 0 && i + length <= n;
        for (size_t k = 1; ok && k < length; k++)
            ok = (s[i + k] & 0xC0) == 0x80;
        if (ok && length == 3)
            ok = !(c == 0xE0 && s[i + 1] < 0xA0) && !(c == 0xED && s[i + 1] >= 0xA0);
        if (ok && length == 4)
            ok = !(c == 0xF0 && s[i + 1] < 0x90) && !(c == 0xF4 && s[i + 1] >= 0x90);
        if (ok) {
            out.append(text, i, length);
            i += length;
        } else {
            std::snprintf(escape, sizeof escape, "\\udc%02x", c);
            out += escape;
            i++;
        }
    }
    return out + "\"";
}

std::string JsonObject(const JsonFields& fields, size_t indent)
{
    const std::string inside(indent + 2, ' ');
    std::string out = "{";
    for (size_t f = 0; f < fields.size(); f++)
        out += (f ? ",\n" : "\n") + inside + JsonString(fields[f].first) + ": " + fields[f].second;
    return out + "\n" + std::string(indent, ' ') + "}";
}

std::string JsonLine(const JsonFields& fields)
{
    std::string out = "{";
    for (size_t f = 0; f < fields.size(); f++)
        out += (f ? ", " : "") + JsonString(fields[f].first) + ": " + fields[f].second;
    return out + "}";
}

std::string JsonDocument(const std::vector<std::string>& items)
{
    std::string out = "[";
    for (size_t i = 0; i < items.size(); i++)
        out += (i ? ",\n  " : "\n  ") + items[i];
    return out + (items.empty() ? "]\n" : "\n]\n");
}

} // namespace wsatool
