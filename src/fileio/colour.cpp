#include "fileio/colour.h"

#include "codec/limits.h"

#include <cstring>

namespace vorn {

void VgaDefaultPalette(unsigned char* sixBit)
{
    std::memset(sixBit, 0, kPaletteSize);
    auto set = [sixBit](int index, int r, int g, int b) {
        sixBit[3 * index] = static_cast<unsigned char>(r);
        sixBit[3 * index + 1] = static_cast<unsigned char>(g);
        sixBit[3 * index + 2] = static_cast<unsigned char>(b);
    };

    // 0-15: the 16 EGA colours. Bit 0 is blue, bit 1 green, bit 2 red, each worth 42; bit 3
    // adds 21 to all three. Colour 6 is brown rather than dark yellow: its green is halved.
    for (int i = 0; i < 16; i++) {
        const int bright = (i & 8) ? 21 : 0;
        const int g = (i == 6) ? 21 : ((i & 2) ? 42 : 0) + bright;
        set(i, ((i & 4) ? 42 : 0) + bright, g, ((i & 1) ? 42 : 0) + bright);
    }

    // 16-31: a grey ramp from black to white.
    static const unsigned char kGreys[16] = {0,  5,  8,  11, 14, 17, 20, 24,
                                             28, 32, 36, 40, 45, 50, 56, 63};
    for (int i = 0; i < 16; i++)
        set(16 + i, kGreys[i], kGreys[i], kGreys[i]);

    // 32-247: nine rings of 24 hues, for three intensities (high, medium, low), each in three
    // saturations (high, medium, low). A ring walks the edges of the colour hexagon, blue,
    // magenta, red, yellow, green, cyan and back, in four steps per edge; one component rises
    // or falls through the ring's five levels while the other two stay at its extremes.
    static const unsigned char kLevels[9][5] = {
        {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
    };
    int index = 32;
    for (const unsigned char* level : kLevels) {
        // Each component's step (0 to 4) at each of the 24 hues: red rises from blue to
        // magenta and falls from yellow to green; green rises from red to yellow and falls
        // from cyan to blue; blue falls from magenta to red and rises from green to cyan.
        for (int hue = 0; hue < 24; hue++) {
            const int edge = hue / 4, step = hue % 4;
            static const int kRed[6][2] = {{0, 1}, {4, 0}, {4, 0}, {4, -1}, {0, 0}, {0, 0}};
            static const int kGreen[6][2] = {{0, 0}, {0, 0}, {0, 1}, {4, 0}, {4, 0}, {4, -1}};
            static const int kBlue[6][2] = {{4, 0}, {4, -1}, {0, 0}, {0, 0}, {0, 1}, {4, 0}};
            auto at = [edge, step](const int(*table)[2]) {
                return table[edge][0] + table[edge][1] * step;
            };
            set(index++, level[at(kRed)], level[at(kGreen)], level[at(kBlue)]);
        }
    }
    // 248-255 stay black.
}

std::vector<Rgb> SixBitToRgb(const unsigned char* sixBit, bool fullRange)
{
    std::vector<Rgb> colours(256);
    for (int i = 0; i < 256; i++) {
        colours[i].r = WidenSixBit(sixBit[3 * i], fullRange);
        colours[i].g = WidenSixBit(sixBit[3 * i + 1], fullRange);
        colours[i].b = WidenSixBit(sixBit[3 * i + 2], fullRange);
    }
    return colours;
}

} // namespace vorn
