// Writing the JSON documents of wsatool's --json options.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace wsatool {

// `text` as a JSON string, quotes included.
std::string JsonString(const std::string& text);

// The values, each written by `format`, as a JSON array on one line.
template <typename T, typename Format>
std::string JsonArray(const std::vector<T>& values, Format format)
{
    std::string out = "[";
    for (size_t i = 0; i < values.size(); i++)
        out += (i ? ", " : "") + format(values[i]);
    return out + "]";
}

// Names and values already written as JSON.
using JsonFields = std::vector<std::pair<std::string, std::string>>;

// An object with one field a line, each indented by `indent` spaces plus 2; its closing brace
// is indented by `indent`, its opening one not at all.
std::string JsonObject(const JsonFields& fields, size_t indent);

// An object on one line: {"name": value, ...}.
std::string JsonLine(const JsonFields& fields);

// The items, already written as JSON, as an array with one item a line, indented by 2 spaces,
// and a line end after it.
std::string JsonDocument(const std::vector<std::string>& items);

} // namespace wsatool
