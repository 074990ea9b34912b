// Fuzzes the PNG writer through a round trip. Input: the width - 1 (first byte, modulo 128);
// the second byte's low three bits the row filter (modulo 5), bit 3 the fast effort, bit 4
// choosing the filter as a sequence's first frame does, its top three bits the height - 1; the
// third byte the highest index a pixel may have (each pixel is taken modulo it + 1, so that
// every bit depth is reached) and the fourth the transparent index, or none when above the
// highest; then the pixels, read cyclically (zeros when there are none). The written file is
// read back with wsatool's reader: it must hold the same size, indices and transparency, and
// the normal effort's palette must end after the highest index used.
#include "image/image_read.h"
#include "image/image_write.h"
#include "input_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    static InputFile file("fuzz_png_write");
    const unsigned int width = (data[0] & 0x7F) + 1, height = (data[1] >> 5) + 1;
    const unsigned int highest = data[2];
    vorn::PngSettings settings;
    settings.filter = static_cast<vorn::PngFilter>((data[1] & 7) % 5);
    settings.effort = data[1] & 8 ? vorn::PngEffort::Fast : vorn::PngEffort::Normal;
    settings.chooseFilter = (data[1] & 16) != 0;
    settings.transparent = data[3] <= highest ? data[3] : -1;
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height, 0);
    if (size > 4)
        for (size_t i = 0; i < pixels.size(); i++)
            pixels[i] = static_cast<unsigned char>(data[4 + i % (size - 4)] % (highest + 1));
    std::vector<vorn::Rgb> palette(256);
    for (unsigned int i = 0; i < 256; i++)
        palette[i] = vorn::Rgb{static_cast<unsigned char>(i), static_cast<unsigned char>(~i),
                               static_cast<unsigned char>(i * 3)};

    std::vector<unsigned char> png;
    std::string problem;
    if (!vorn::WritePng(&png, width, height, pixels.data(), palette, settings, &problem))
        std::abort();
    vorn::IndexedImage back;
    if (!vorn::ReadPng(file.Write(png.data(), png.size()), &back, &problem) ||
        back.width != width || back.height != height || back.pixels != pixels ||
        back.transparent != settings.transparent)
        std::abort();
    const size_t used = std::max<size_t>(*std::max_element(pixels.begin(), pixels.end()),
                                         std::max(settings.transparent, 0)) +
                        1;
    if (back.palette.size() != (settings.effort == vorn::PngEffort::Fast ? 256 : used))
        std::abort();
    for (size_t i = 0; i < back.palette.size(); i++)
        if (back.palette[i] != palette[i])
            std::abort();
    return 0;
}
