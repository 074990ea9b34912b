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
#include "codec/encoder.h"
#include "fileio/byte_reader.h"

#include <algorithm>
#include <cstring>

namespace vorn {
namespace {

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

std::vector<unsigned char> EncodePaletteFile(const unsigned char* sixBit)
{
    // Bytes 4 and 5 hold the expanded size; the other header bytes are not read.
    std::vector<unsigned char> file(kHeaderSize, 0);
    file[4] = kPaletteSize & 0xFF;
    file[5] = kPaletteSize >> 8;
    const std::vector<unsigned char> body = Encode80(sixBit, kPaletteSize, EncodeStyle::Best);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

} // namespace vorn
