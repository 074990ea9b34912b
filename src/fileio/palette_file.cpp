// Palette files, in two forms told apart by the file's length alone:
//
//   raw         exactly 768 bytes: the 6-bit palette (red, green, blue for colour 0 to 255)
//   compressed  any other length, little-endian:
//                 offset 0  4 bytes  not interpreted
//                 offset 4  2 bytes  uncompressed size, the body's expansion (768 or more)
//                 offset 6  4 bytes  not interpreted
//                 offset 10 ...      body: a format-80 stream ending with its end command;
//                                    the first 768 expanded bytes are the 6-bit palette
//
// The length is taken as an unsigned 16-bit count, so a file 65536 bytes longer than a raw
// palette is read as one. Not read: compressed files under 10 bytes (no colours at all). A
// declared size below 768 still expands into 768 bytes; a body that breaks off, has no end
// command or expands beyond its buffer keeps what it decoded and counts as damaged.
#include "fileio/palette_file.h"

#include "codec/compression.h"
#include "driver/messages.h"
#include "fileio/byte_reader.h"
#include "fileio/palette.h"
#include "fileio/vorn_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr unsigned int kPaletteSize = 768;
constexpr unsigned int kHeaderSize = 10;

} // namespace

PaletteFileStatus DecodePaletteFile(const unsigned char* image, unsigned int fileSize,
                                    unsigned char* sixBit)
{
    const unsigned int length = fileSize & 0xFFFF;
    std::memset(sixBit, 0, kPaletteSize);
    if (length == kPaletteSize) {
        std::memcpy(sixBit, image, kPaletteSize);
        return PaletteFileStatus::Ok;
    }
    if (length < kHeaderSize)
        return PaletteFileStatus::TooShort;

    const ByteReader header(image, length);
    std::vector<unsigned char> expansion(std::max(header.Word(4), kPaletteSize), 0);
    const int written = Compression::decode80(image + kHeaderSize, length - kHeaderSize,
                                              expansion.data(), expansion.size());
    std::memcpy(sixBit, expansion.data(), kPaletteSize);
    return written < 0 ? PaletteFileStatus::Damaged : PaletteFileStatus::Ok;
}

WWPalette::WWPalette(const char* path)
{
    std::vector<unsigned char> image;
    {
        std::unique_ptr<VornFile> file(new VornFile(path, FILE_READ));
        image.resize(file->FileSize() & 0xFFFF);
        file->Read(image.data(), static_cast<int>(image.size()));
    }

    unsigned char sixBit[kPaletteSize];
    switch (DecodePaletteFile(image.data(), static_cast<unsigned int>(image.size()), sixBit)) {
    case PaletteFileStatus::TooShort:
        Error("Palette file %s is too short to hold a palette", path);
    case PaletteFileStatus::Damaged:
        Warning("Palette file %s is damaged", path);
        break;
    case PaletteFileStatus::Ok:
        break;
    }
    GetPal(sixBit);
}

bool ReadWholeFile(const char* path, std::vector<unsigned char>* out, std::string* problem)
{
    out->clear();
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "rb"), std::fclose);
    if (!file) {
        *problem = std::strerror(errno);
        return false;
    }
    unsigned char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0)
        out->insert(out->end(), chunk, chunk + got);
    if (std::ferror(file.get())) {
        *problem = std::strerror(errno);
        out->clear();
        return false;
    }
    return true;
}
