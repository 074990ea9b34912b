// Fuzzes wsatool's image readers. The first byte chooses the reader and the rest is the file it
// reads: bit 0 clear for PNG ('P'), set for GIF ('G'); for PNG, bit 1 set ('R') rewrites the CRC
// of every whole chunk first, so that mutated chunks reach libpng's parsing instead of all
// failing its checksum. The readers take a path, so the bytes go to one temporary file per
// process, rewritten for each input. What an accepted image
// promises is checked: its size, every pixel within the palette, one logical screen for all
// frames of a GIF; a refusal must say why and leave nothing behind.
#include "image/image_read.h"
#include "input_file.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Require(bool promise)
{
    if (!promise)
        std::abort();
}

// A PNG is its 8-byte signature and then chunks: length (4 bytes, big-endian), type (4), data
// (length bytes), CRC-32 of type and data (4).
std::vector<uint8_t> WithChunkCrcsRepaired(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> png(data, data + size);
    size_t pos = 8;
    while (pos + 12 <= png.size()) {
        const size_t length = static_cast<size_t>(png[pos]) << 24 | png[pos + 1] << 16 |
                              png[pos + 2] << 8 | png[pos + 3];
        if (length > png.size() - pos - 12)
            break;
        const uLong crc = crc32(0, png.data() + pos + 4, static_cast<uInt>(length + 4));
        for (int i = 0; i < 4; i++)
            png[pos + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        pos += 12 + length;
    }
    return png;
}

void RequireWellFormed(const vorn::IndexedImage& image)
{
    Require(image.width > 0 && image.height > 0);
    Require(image.pixels.size() == static_cast<size_t>(image.width) * image.height);
    Require(!image.palette.empty() && image.palette.size() <= 256);
    Require(image.transparent >= -1 && image.transparent < static_cast<int>(image.palette.size()));
    for (unsigned char index : image.pixels)
        Require(index < image.palette.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static InputFile file("fuzz_image_read");
    const bool png = (data[0] & 1) == 0;
    std::vector<uint8_t> repaired;
    if (png && (data[0] & 2))
        repaired = WithChunkCrcsRepaired(data + 1, size - 1);
    const char* path = repaired.empty() ? file.Write(data + 1, size - 1)
                                        : file.Write(repaired.data(), repaired.size());
    std::string problem;
    if (png) {
        vorn::IndexedImage image;
        if (vorn::ReadPng(path, &image, &problem)) {
            RequireWellFormed(image);
        } else {
            Require(!problem.empty());
            Require(image.pixels.empty() && image.palette.empty());
        }
        // By colour every PNG is read, and every pixel has its four samples.
        vorn::RgbaImage colours;
        problem.clear();
        if (vorn::ReadPngColours(path, &colours, &problem))
            Require(colours.pixels.size() == 4ull * colours.width * colours.height);
        else
            Require(!problem.empty() && colours.pixels.empty());
    } else {
        std::vector<vorn::IndexedImage> frames;
        if (vorn::ReadGif(path, &frames, &problem)) {
            Require(!frames.empty());
            for (const vorn::IndexedImage& frame : frames) {
                RequireWellFormed(frame);
                Require(frame.width == frames[0].width && frame.height == frames[0].height);
                Require(frame.palette.size() == frames[0].palette.size());
            }
        } else {
            Require(!problem.empty());
            Require(frames.empty());
        }
    }
    return 0;
}
