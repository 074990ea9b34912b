/*
 * Loads a WSA file in two steps: the bytes are read whole, then moved into an Animation and
 * checked there by parsing the header.
 */
#include "animation.h"

#include "archive/input.h"

#include <utility>

namespace wsatool {

bool LoadAnimation(const char* path, Animation* out, bool* invalid, std::string* problem)
{
    std::string why;
    std::vector<unsigned char> data;
    *invalid = false;
    if (!vorn::ReadInput(path, vorn::kMaxFileSize, &data, &why)) {
        *problem = "cannot be read: " + why;
        return false;
    }
    *invalid = !ParseAnimation(std::move(data), out, problem);
    return !*invalid;
}

bool ParseAnimation(std::vector<unsigned char> data, Animation* out, std::string* problem)
{
    // The bytes stay in `out` even when the header is refused, so only the return value tells
    // whether `header` can be used.
    out->data = std::move(data);
    std::string why;
    if (!vorn::ParseWsaHeader(out->data.data(), out->data.size(), &out->header, &why)) {
        *problem = "not a valid WSA file: " + why;
        return false;
    }
    return true;
}

} // namespace wsatool
