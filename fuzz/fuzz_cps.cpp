// Fuzzes the CPS picture reader: a header it accepts lies in the bytes, and a picture it returns
// is always one whole screen, whatever the body holds.
#include "fileio/cps.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vorn::CpsPicture picture;
    std::string problem;
    if (!vorn::DecodeCps(data, size, &picture, &problem)) {
        if (problem.empty())
            std::abort();
        return 0;
    }
    const vorn::CpsHeader& h = picture.header;
    if (picture.pixels.size() != vorn::kScreenSize || h.bodyOffset > size ||
        (h.hasPalette && h.paletteOffset + vorn::kPaletteSize > size) ||
        picture.damaged == picture.why.empty())
        std::abort();
    return 0;
}
