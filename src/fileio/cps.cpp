// CPS pictures, as read here.
//
// All numbers are unsigned little-endian.
//
//   offset 0   2 bytes  size field: the file's size minus 2 (files written with format 80) or
//                       the file's size itself (files written with format 3); both are read
//   offset 2   2 bytes  method: 0 the picture is stored as it is, 3 a format-3 stream, 4 a
//                       format-80 stream (codec/compression.cpp)
//   offset 4   4 bytes  the unpacked size: 64000, one 320 x 200 screen
//   offset 8   2 bytes  palette size: 0, or 768 for a 6-bit palette (red, green, blue for
//                       colour 0 to 255) that follows at offset 10
//   then                the picture, to the end of the file
//
// Refused: files shorter than the header and its palette, other methods, unpacked sizes and
// palette sizes, and a size field smaller than the file less 2 (bytes that belong to no
// picture). A size field larger than the file tells that the file was cut short; the picture is
// then read as far as it goes and reported as damaged, as is a body that does not decode into
// exactly 64000 pixels.
#include "fileio/cps.h"

#include "codec/compression.h"
#include "fileio/byte_reader.h"

#include <algorithm>
#include <cstring>

namespace vorn {
namespace {

constexpr size_t kHeaderSize = 10;

} // namespace

bool ParseCpsHeader(const unsigned char* data, size_t size, CpsHeader* header, std::string* problem)
{
    const ByteReader in(data, size);
    if (size < kHeaderSize) {
        *problem = "it is shorter than a CPS header (" + std::to_string(kHeaderSize) + " bytes)";
        return false;
    }
    CpsHeader h;
    h.sizeField = in.Word(0);
    h.method = in.Word(2);
    const uint32_t unpacked = in.DWord(4);
    const unsigned int paletteSize = in.Word(8);
    if (h.method != 0 && h.method != 3 && h.method != 4) {
        *problem = "its method (" + std::to_string(h.method) + ") is none of 0, 3 and 4";
        return false;
    }
    if (unpacked != kScreenSize) {
        *problem = "its unpacked size (" + std::to_string(unpacked) + ") is not " +
                   std::to_string(kScreenSize);
        return false;
    }
    if (paletteSize != 0 && paletteSize != kPaletteSize) {
        *problem = "its palette size (" + std::to_string(paletteSize) + ") is neither 0 nor " +
                   std::to_string(kPaletteSize);
        return false;
    }
    if (!in.Has(kHeaderSize, paletteSize)) {
        *problem = "its palette runs past the end of the file";
        return false;
    }
    if (size >= 2 && h.sizeField < size - 2) {
        *problem = "its size field (" + std::to_string(h.sizeField) +
                   ") is smaller than the file (" + std::to_string(size) + " bytes)";
        return false;
    }
    h.hasPalette = paletteSize != 0;
    h.paletteOffset = kHeaderSize;
    h.bodyOffset = kHeaderSize + paletteSize;
    *header = h;
    return true;
}

bool DecodeCps(const unsigned char* data, size_t size, CpsPicture* out, std::string* problem)
{
    *out = CpsPicture();
    if (!ParseCpsHeader(data, size, &out->header, problem))
        return false;
    const CpsHeader& h = out->header;
    const unsigned char* body = data + h.bodyOffset;
    const size_t bodySize = size - h.bodyOffset;
    out->pixels.assign(kScreenSize, 0);
    int decoded;
    switch (h.method) {
    case 0:
        decoded = static_cast<int>(std::min<size_t>(bodySize, kScreenSize));
        std::memcpy(out->pixels.data(), body, static_cast<size_t>(decoded));
        break;
    case 3:
        decoded = Compression::decode3(body, bodySize, out->pixels.data(), kScreenSize,
                                       static_cast<int>(kScreenSize));
        break;
    default:
        decoded = Compression::decode80(body, bodySize, out->pixels.data(), kScreenSize);
        break;
    }
    const bool cut = h.sizeField > size; // neither of the two sizes it may state
    if (decoded < 0) {
        out->damaged = true;
        out->why = "the picture does not decode";
    } else if (static_cast<size_t>(decoded) < kScreenSize) {
        out->damaged = true;
        out->why = "the picture ends after " + std::to_string(decoded) + " of " +
                   std::to_string(kScreenSize) + " pixels";
    }
    if (cut) {
        const std::string note = "the file is cut short (its header gives " +
                                 std::to_string(h.sizeField) + " bytes, it holds " +
                                 std::to_string(size) + ")";
        out->why = out->damaged ? note + "; " + out->why : note;
        out->damaged = true;
    }
    return true;
}

CpsPalette ReadCpsPalette(const unsigned char* data, size_t size, unsigned char* sixBit)
{
    // No palette file reads as a CPS header: a raw palette is 768 bytes of 6-bit colours, where
    // the unpacked size 64000 has a byte above 63, and a compressed palette file declares 768
    // bytes where a CPS picture declares 64000.
    CpsHeader header;
    std::string problem;
    if (size == kPaletteSize || !ParseCpsHeader(data, size, &header, &problem))
        return CpsPalette::NotCps;
    if (!header.hasPalette)
        return CpsPalette::NoPalette;
    std::memcpy(sixBit, data + header.paletteOffset, kPaletteSize);
    return CpsPalette::Palette;
}

} // namespace vorn
