// make --palette-from: mapping a full-screen RGBA picture to a palette's indices, when every
// colour is in the palette, and when none is and --nearest searches the palette once for each
// distinct colour (a picture of many distinct colours being the costly case).
#include "palette_from.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// 256 distinct 6-bit colours.
std::vector<unsigned char> Palette()
{
    std::vector<unsigned char> six(768);
    for (unsigned int i = 0; i < 256; i++) {
        six[3 * i] = static_cast<unsigned char>(i & 63);
        six[3 * i + 1] = static_cast<unsigned char>((i >> 2) & 63);
        six[3 * i + 2] = static_cast<unsigned char>((i * 5) & 63);
    }
    return six;
}

// 320 x 200 pixels: the palette's own colours, or `distinct` (at most 16384) colours the
// palette does not hold.
vorn::RgbaImage Picture(const std::vector<unsigned char>& six, bool inPalette, size_t distinct)
{
    vorn::RgbaImage image;
    image.width = 320;
    image.height = 200;
    image.pixels.resize(size_t{320} * 200 * 4);
    for (size_t p = 0; p < size_t{320} * 200; p++) {
        unsigned char* c = &image.pixels[4 * p];
        if (inPalette) {
            const size_t i = p % 256;
            c[0] = static_cast<unsigned char>(six[3 * i] << 2);
            c[1] = static_cast<unsigned char>(six[3 * i + 1] << 2);
            c[2] = static_cast<unsigned char>(six[3 * i + 2] << 2);
        } else {
            // Entry i has red i & 63 and green i >> 2, so its red's top 4 bits are its green's
            // low 4 bits; these colours have them differ, and no entry holds them.
            const size_t k = p % distinct;
            const size_t green = k & 63;
            c[0] = static_cast<unsigned char>((((green & 15) ^ 1) << 2 | ((k >> 6) & 3)) << 2);
            c[1] = static_cast<unsigned char>(green << 2);
            c[2] = static_cast<unsigned char>(((k >> 8) & 63) << 2);
        }
        c[3] = 255;
    }
    return image;
}

void MatchExact(benchmark::State& state)
{
    const std::vector<unsigned char> six = Palette();
    const vorn::RgbaImage image = Picture(six, true, 0);
    std::vector<unsigned char> indices;
    for (auto _ : state) {
        size_t moved = 0;
        std::string problem;
        benchmark::DoNotOptimize(
            wsatool::MatchColours(image, six.data(), "game.pal", {}, &indices, &moved, &problem));
    }
    state.SetItemsProcessed(state.iterations() * 64000);
}
BENCHMARK(MatchExact);

void MatchNearest(benchmark::State& state)
{
    const std::vector<unsigned char> six = Palette();
    const vorn::RgbaImage image = Picture(six, false, static_cast<size_t>(state.range(0)));
    wsatool::ColourMatch match;
    match.nearest = true;
    std::vector<unsigned char> indices;
    for (auto _ : state) {
        size_t moved = 0;
        std::string problem;
        benchmark::DoNotOptimize(wsatool::MatchColours(image, six.data(), "game.pal", match,
                                                       &indices, &moved, &problem));
    }
    state.SetItemsProcessed(state.iterations() * 64000);
}
BENCHMARK(MatchNearest)->Arg(256)->Arg(16384);

} // namespace
