#include "inspect/palette.h"

#include "archive/input.h"
#include "fileio/colour.h"
#include "fileio/cps.h"
#include "fileio/palette_file.h"
#include "fileio/whole_file.h"
#include "inspect/contents.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace vorn {

const char kDamagedPaletteWarning[] =
    "the palette is damaged; colours that did not decode are black";

namespace {

bool ReadPaletteFile(const char* path, unsigned char* sixBit, std::string* problem)
{
    // The reader counts only the low 16 bits of the length, as the viewer does, so it never
    // uses more than the first 65535 bytes: nothing beyond them is read.
    constexpr size_t kReadable = 0xFFFF;
    std::vector<unsigned char> image;
    uint64_t size = 0;
    // A member comes from its archive as the run read it.
    if (!ReadKeptInputHead(path, kReadable, &image, &size, problem))
        return false;
    if (size == vorn::kUnknownSize) {
        *problem = "it goes on past " + std::to_string(kReadable) +
                   " bytes and is no regular file, so its length, which tells a raw palette "
                   "from a compressed one, cannot be known";
        return false;
    }
    return DecodePaletteImage(std::move(image), size, sixBit, problem);
}

} // namespace

bool LoadPaletteFile(const char* path, unsigned char* sixBit, std::string* problem)
{
    if (!IsStream(path))
        return ReadPaletteFile(path, sixBit, problem);
    // A palette map may name a stream for several files, read on several threads: its palette
    // is read once, by the first to ask.
    struct StreamPalette
    {
        bool ok = false;
        unsigned char sixBit[vorn::kPaletteSize] = {};
        std::string problem = "cannot be read: out of memory"; // should reading it throw
    };
    static OncePerStream<StreamPalette> kept;
    const StreamPalette& palette = kept.Get(path, [&](StreamPalette* read) {
        read->ok = ReadPaletteFile(path, read->sixBit, &read->problem);
    });
    if (!palette.ok) {
        *problem = palette.problem;
        return false;
    }
    std::memcpy(sixBit, palette.sixBit, sizeof palette.sixBit);
    return true;
}

bool DecodePaletteImage(std::vector<unsigned char> image, uint64_t size, unsigned char* sixBit,
                        std::string* problem)
{
    // A file that shrank while it was read is taken as long as what was read. A CPS picture is
    // never longer than 64778 bytes, so one has been read whole.
    image.resize(static_cast<size_t>(std::min<uint64_t>(size & 0xFFFF, image.size())));
    return DecodeWholePalette(image, sixBit, problem);
}

bool DecodeWholePalette(const std::vector<unsigned char>& image, unsigned char* sixBit,
                        std::string* problem)
{
    bool damaged = false;
    if (!DecodePalette(image, sixBit, &damaged, problem))
        return false;
    if (damaged) {
        *problem = "not a palette file: it is not 768 bytes long and its compressed body does "
                   "not decode";
        return false;
    }
    return true;
}

bool DecodePalette(const std::vector<unsigned char>& image, unsigned char* sixBit, bool* damaged,
                   std::string* problem)
{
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

ColourSource ShownColours(const unsigned char* own, const unsigned char* paletteFile,
                          unsigned char* sixBit)
{
    if (own) {
        std::memcpy(sixBit, own, vorn::kPaletteSize);
        return ColourSource::Own;
    }
    if (paletteFile) {
        std::memcpy(sixBit, paletteFile, vorn::kPaletteSize);
        return ColourSource::PaletteFile;
    }
    vorn::VgaDefaultPalette(sixBit);
    return ColourSource::VgaDefault;
}

const unsigned char* OwnPalette(const Animation& animation)
{
    const vorn::WsaHeader& h = animation.header;
    return h.hasPalette ? animation.data.data() + h.paletteOffset : nullptr;
}

} // namespace vorn
