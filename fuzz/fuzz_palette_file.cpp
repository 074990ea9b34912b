// Feeds arbitrary bytes to the palette-file reader as the image of a palette file, with the
// input's own size and with sizes whose low 16 bits (the only ones the reader counts) stay
// within the input: a raw palette behind the cut, and a cut chosen by the input's first bytes.
#include "fileio/palette_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Check(const uint8_t* data, unsigned int fileSize)
{
    unsigned char sixBit[768];
    const vorn::PaletteFileStatus status = vorn::DecodePaletteFile(data, fileSize, sixBit);
    const unsigned int length = fileSize & 0xFFFF;
    if (length == 768 &&
        (status != vorn::PaletteFileStatus::Ok || std::memcmp(sixBit, data, 768) != 0))
        std::abort();
    if ((length != 768 && length < 10) != (status == vorn::PaletteFileStatus::TooShort))
        std::abort();
    if (status == vorn::PaletteFileStatus::TooShort &&
        std::any_of(sixBit, sixBit + 768, [](unsigned char b) { return b != 0; }))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const unsigned int within = static_cast<unsigned int>(std::min<size_t>(size, 0xFFFF));
    Check(data, static_cast<unsigned int>(std::min<size_t>(size, 0xFFFFFFFF)));
    Check(data, 0x10000 + within);
    if (size >= 768)
        Check(data, 0x10000u * (1 + data[0]) + 768);
    if (size >= 2) {
        const unsigned int chosen = (data[0] | data[1] << 8) % (within + 1);
        Check(data, 0xFFFF0000u + chosen);
    }
    return 0;
}
