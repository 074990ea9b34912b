/*
 * Maps RGB pictures onto a palette borrowed from another file. LoadPaletteFrom gets 768 bytes of
 * 6-bit components out of a PNG, an animation or a palette file, and MatchColours looks each pixel
 * up in them. ColoursOf widens an indexed picture to the RGBA that MatchColours takes. Both sides
 * of a match are compared by the top 6 bits of each component, so 8-bit colours differing only in
 * their low two bits are the same colour here.
 */
#include "palette_from.h"

#include "inspect/palette.h"
#include "output.h"

#include "anim/wsa_format.h"
#include "archive/input.h"
#include "inspect/contents.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace wsatool {
namespace {

// One 8-bit component survives 6 bits when it is the 6-bit value times 4, or that value
// widened to the full range (63 as 255).
bool ExactIn6Bits(unsigned char v)
{
    const unsigned int c = v >> 2;
    // The second form repeats the top two bits at the bottom: 130 gives c = 32 and 128 | 2 = 130,
    // so it is exact, while 129 fits neither form.
    return (c << 2) == v || ((c << 2) | (c >> 4)) == v;
}

// A colour's key at 6-bit precision.
uint32_t Key(unsigned int r, unsigned int g, unsigned int b)
{
    // Six bits a component fill 18 bits without overlap, so two different 6-bit colours never
    // share a key.
    return (r >> 2) << 12 | (g >> 2) << 6 | (b >> 2);
}

std::string Hex(const unsigned char* rgb)
{
    // Seven characters and the terminating null.
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", rgb[0], rgb[1], rgb[2]);
    return text;
}

} // namespace

std::vector<unsigned char> SixBitPalette(const std::vector<vorn::Rgb>& colours,
                                         const std::string& file)
{
    std::vector<unsigned char> palette(vorn::kPaletteSize, 0);
    std::vector<size_t> lossy;
    // Entries past 256 are dropped, as they would be written beyond the palette's end.
    for (size_t i = 0; i < colours.size() && i < 256; i++) {
        const vorn::Rgb& c = colours[i];
        palette[3 * i] = c.r >> 2;
        palette[3 * i + 1] = c.g >> 2;
        palette[3 * i + 2] = c.b >> 2;
        if (!ExactIn6Bits(c.r) || !ExactIn6Bits(c.g) || !ExactIn6Bits(c.b))
            lossy.push_back(i);
    }
    if (!lossy.empty()) {
        // Limits the warning's length: 15 lossy colours give 12 indices "and 3 more".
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

bool LoadPaletteFrom(const char* path, unsigned char sixBit[768], std::string* problem)
{
    std::vector<unsigned char> bytes;
    if (!vorn::ReadKeptInput(path, vorn::kMaxFileSize, &bytes, problem))
        return false;
    if (vorn::IsPng(bytes.data(), bytes.size())) {
        vorn::IndexedImage image;
        if (!vorn::ReadPng(path, &image, problem))
            return false;
        // Always a whole palette, however few colours the PNG declares; MatchColours treats the
        // black filling as ordinary entries.
        const std::vector<unsigned char> palette = SixBitPalette(image.palette, path);
        std::memcpy(sixBit, palette.data(), vorn::kPaletteSize);
        return true;
    }
    // A raw palette is never taken for an animation, however its bytes happen to read.
    vorn::WsaHeader header;
    // A failed parse is no error here, only the sign to try the bytes as a palette file, so its
    // reason is dropped.
    std::string unused;
    if (bytes.size() != vorn::kPaletteSize &&
        vorn::ParseWsaHeader(bytes.data(), bytes.size(), &header, &unused)) {
        if (!header.hasPalette) {
            *problem = "it is a WSA file without a palette";
            return false;
        }
        std::memcpy(sixBit, bytes.data() + header.paletteOffset, vorn::kPaletteSize);
        return true;
    }
    // Taken before the call, because arguments are evaluated in no fixed order and the vector may
    // be moved from first.
    const uint64_t size = bytes.size();
    return vorn::DecodePaletteImage(std::move(bytes), size, sixBit, problem);
}

bool MatchColours(const vorn::RgbaImage& image, const unsigned char* sixBit,
                  const std::string& paletteName, const ColourMatch& match,
                  std::vector<unsigned char>* indices, size_t* moved, std::string* problem)
{
    // The first entry of each colour; later entries of the same colour are never chosen.
    std::unordered_map<uint32_t, unsigned char> exact;
    // Runs from 255 down to 0 so that the lowest index is written last and wins: of equal entries
    // 5 and 9, 5 stays. The shifts by 2 cancel those in Key.
    for (unsigned int i = 256; i-- > 0;)
        exact[Key(sixBit[3 * i] << 2, sixBit[3 * i + 1] << 2, sixBit[3 * i + 2] << 2)] =
            static_cast<unsigned char>(i);

    const size_t count = static_cast<size_t>(image.width) * image.height;
    indices->assign(count, 0);
    *moved = 0;
    std::unordered_map<uint32_t, unsigned char> closest; // colours already moved
    for (size_t p = 0; p < count; p++) {
        const unsigned char* c = &image.pixels[4 * p];
        // Tested before the colour, so the hidden RGB of a transparent pixel can never cause a
        // refusal.
        if (c[3] == 0) {
            (*indices)[p] = static_cast<unsigned char>(match.transparentIndex);
            continue;
        }
        const uint32_t key = Key(c[0], c[1], c[2]);
        const auto found = exact.find(key);
        if (found != exact.end()) {
            (*indices)[p] = found->second;
            continue;
        }
        // Returning here leaves `indices` filled only up to this pixel.
        if (!match.nearest) {
            *problem = "pixel " + std::to_string(p % image.width) + "," +
                       std::to_string(p / image.width) + " has the colour " + Hex(c) +
                       ", which the palette of " + paletteName +
                       " does not hold (--nearest takes the closest entry)";
            return false;
        }
        // The distance depends on nothing but the 6-bit key, so each missing colour needs the
        // 256-entry search once.
        auto near = closest.find(key);
        if (near == closest.end()) {
            unsigned int best = 0;
            long bestDistance = -1;
            for (unsigned int i = 0; i < 256; i++) {
                const long dr = long(c[0] >> 2) - sixBit[3 * i];
                const long dg = long(c[1] >> 2) - sixBit[3 * i + 1];
                const long db = long(c[2] >> 2) - sixBit[3 * i + 2];
                const long distance = dr * dr + dg * dg + db * db;
                // Strictly less keeps the first of equally close entries; the negative start makes
                // entry 0 the first candidate.
                if (bestDistance < 0 || distance < bestDistance) {
                    best = i;
                    bestDistance = distance;
                }
            }
            near = closest.emplace(key, static_cast<unsigned char>(best)).first;
        }
        (*indices)[p] = near->second;
        (*moved)++;
    }
    return true;
}

vorn::RgbaImage ColoursOf(const vorn::IndexedImage& image)
{
    vorn::RgbaImage out;
    out.width = image.width;
    out.height = image.height;
    out.pixels.resize(image.pixels.size() * 4);
    for (size_t p = 0; p < image.pixels.size(); p++) {
        const unsigned char index = image.pixels[p];
        // An index beyond the declared palette becomes black, as SixBitPalette fills such entries.
        const vorn::Rgb c =
            index < image.palette.size() ? image.palette[index] : vorn::Rgb{0, 0, 0};
        out.pixels[4 * p] = c.r;
        out.pixels[4 * p + 1] = c.g;
        out.pixels[4 * p + 2] = c.b;
        // What a GIF leaves unpainted is transparent, as in a PNG's fully transparent pixels.
        out.pixels[4 * p + 3] = image.painted.empty() || image.painted[p] ? 0xFF : 0;
    }
    return out;
}

} // namespace wsatool
