#include "animation.h"

#include "archive/input.h"

namespace wsatool {

bool LoadAnimation(const char* path, Animation* out, bool* invalid, std::string* problem)
{
    std::string why;
    *invalid = false;
    if (!vorn::ReadInput(path, vorn::kMaxFileSize, &out->data, &why)) {
        *problem = "cannot be read: " + why;
        return false;
    }
    if (!vorn::ParseWsaHeader(out->data.data(), out->data.size(), &out->header, &why)) {
        *invalid = true;
        *problem = "not a valid WSA file: " + why;
        return false;
    }
    return true;
}

} // namespace wsatool
