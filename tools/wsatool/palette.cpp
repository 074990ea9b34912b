#include "palette.h"

#include "archive/input.h"
#include "contents.h"
#include "fileio/cps.h"
#include "fileio/palette_file.h"
#include "output.h"

namespace wsatool {
namespace {

// One 8-bit component survives 6 bits when it is the 6-bit value times 4, or that value
// widened to the full range (63 as 255).
bool ExactIn6Bits(unsigned char v)
{
    const unsigned int c = v >> 2;
    return (c << 2) == v || ((c << 2) | (c >> 4)) == v;
}

} // namespace

std::vector<unsigned char> SixBitPalette(const std::vector<vorn::Rgb>& colours,
                                         const std::string& file)
{
    std::vector<unsigned char> palette(vorn::kPaletteSize, 0);
    std::vector<size_t> lossy;
    for (size_t i = 0; i < colours.size() && i < 256; i++) {
        const vorn::Rgb& c = colours[i];
        palette[3 * i] = c.r >> 2;
        palette[3 * i + 1] = c.g >> 2;
        palette[3 * i + 2] = c.b >> 2;
        if (!ExactIn6Bits(c.r) || !ExactIn6Bits(c.g) || !ExactIn6Bits(c.b))
            lossy.push_back(i);
    }
    if (!lossy.empty()) {
        constexpr size_t kNamed = 12;
        std::string list;
        for (size_t k = 0; k < lossy.size() && k < kNamed; k++)
            list += (k ? ", " : "") + std::to_string(lossy[k]);
        if (lossy.size() > kNamed)
            list += " and " + std::to_string(lossy.size() - kNamed) + " more";
        ReportWarning(file, std::string(lossy.size() == 1 ? "colour " : "colours ") + list +
                                (lossy.size() == 1 ? " loses" : " lose") + " precision in 6 bits");
    }
    return palette;
}

bool LoadPaletteFile(const char* path, unsigned char* sixBit, bool* damaged, std::string* problem)
{
    std::vector<unsigned char> image;
    if (!ReadInput(path, vorn::kMaxFileSize, &image, problem))
        return false;
    switch (vorn::ReadCpsPalette(image.data(), image.size(), sixBit)) {
    case vorn::CpsPalette::Palette:
        *damaged = false;
        return true;
    case vorn::CpsPalette::NoPalette:
        *problem = "is a CPS picture without a palette";
        return false;
    case vorn::CpsPalette::NotCps:
        break;
    }
    // The reader counts only the low 16 bits of the length, as the viewer does.
    switch (
        vorn::DecodePaletteFile(image.data(), static_cast<unsigned int>(image.size()), sixBit)) {
    case vorn::PaletteFileStatus::TooShort:
        *problem = "too short to hold a palette";
        return false;
    case vorn::PaletteFileStatus::Damaged:
        *damaged = true;
        return true;
    case vorn::PaletteFileStatus::Ok:
        *damaged = false;
        return true;
    }
    return false;
}

} // namespace wsatool
