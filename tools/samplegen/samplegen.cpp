// samplegen DIR: draws the frames of the bundled sample animations as indexed PNG images, from
// which scripts/make-samples makes the WSA files with `wsatool make`, and writes the wheel's
// palette files.
//
//   art/ball/NNN.png      320 x 200, 24 frames: a red ball bouncing on a meadow under a sky in
//                         which clouds drift by (made with the 14-byte layout, its palette and
//                         the loop frame)
//   art/wheel/NNN.png     160 x 100, 30 frames: a spinning wheel of twelve coloured spokes (made
//                         with the 12-byte layout at 80,50 and no palette)
//   wheel.pal             the wheel's colours as a raw 768-byte palette file
//   wheel-compressed.pal  the same colours as a compressed palette file
//
// Every picture is computed from the frame number alone, so the files come out the same on
// every run. Each PNG holds the animation's 6-bit palette as 8-bit colours of exactly four
// times the value, which `wsatool make` turns back into the same 6-bit palette.
#include "codec/encoder.h"
#include "fileio/palette_file.h"
#include "image/image_write.h"
#include "inspect/palette.h"
#include "output.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

using Picture = std::vector<unsigned char>;

struct Rgb
{
    double r, g, b; // 0 to 1
};

Rgb Mix(Rgb a, Rgb b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb Scale(Rgb c, double f)
{
    return {c.r * f, c.g * f, c.b * f};
}

// A 6-bit palette: 256 red, green, blue triples of 0 to 63.
class Palette
{
public:
    Palette() : bytes(768, 0) {}
    void Set(unsigned int index, Rgb c)
    {
        auto six = [](double v) {
            return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 1.0) * 63));
        };
        bytes[3 * index] = six(c.r);
        bytes[3 * index + 1] = six(c.g);
        bytes[3 * index + 2] = six(c.b);
    }
    const std::vector<unsigned char>& Bytes() const { return bytes; }

private:
    std::vector<unsigned char> bytes;
};

// --- The bouncing ball -------------------------------------------------------------------

namespace ball {

constexpr unsigned int kWidth = 320;
constexpr unsigned int kHeight = 200;
constexpr unsigned int kFrames = 24;     // the loop frame brings the last one back to the first
constexpr unsigned int kBounce = 12;     // frames per bounce
constexpr unsigned int kHorizon = 150;   // first row of the meadow
constexpr unsigned int kShades = 64;     // colours per band
constexpr unsigned int kSky = 0;         // sky, top to horizon
constexpr unsigned int kMeadow = 64;     // meadow, horizon to bottom
constexpr unsigned int kBall = 128;      // ball, dark to highlight
constexpr unsigned int kShadow = 192;    // meadow under the ball's shadow
constexpr unsigned int kCloud = 256 - 8; // cloud, from shaded to bright (the shadow's top 8)
constexpr double kRadius = 16;
constexpr double kCentreX = 160;
constexpr double kFloor = 172; // where the ball's bottom touches the meadow
constexpr double kLift = 110;  // height of a bounce

Palette Colours()
{
    Palette p;
    for (unsigned int i = 0; i < kShades; i++) {
        const double t = i / double(kShades - 1);
        p.Set(kSky + i, Mix({0.10, 0.18, 0.55}, {0.70, 0.85, 1.00}, t));
        const Rgb grass = Mix({0.25, 0.62, 0.18}, {0.10, 0.38, 0.08}, t);
        p.Set(kMeadow + i, grass);
        p.Set(kShadow + i, Scale(grass, 0.55));
        // Lambert shading from dark red to a warm orange, with a white highlight at the top.
        const Rgb body = Mix({0.22, 0.02, 0.02}, {1.00, 0.35, 0.12}, t);
        p.Set(kBall + i, Mix(body, {1, 1, 0.95}, std::pow(t, 12)));
    }
    for (unsigned int i = 0; i < 8; i++)
        p.Set(kCloud + i, Mix({0.78, 0.82, 0.90}, {1, 1, 1}, i / 7.0));
    return p;
}

Picture Draw(unsigned int frame)
{
    Picture pic(kWidth * kHeight);
    // Each bounce is a parabola; at the bottom the ball is squashed a little.
    const double phase = (frame % kBounce) / double(kBounce);
    const double height = kLift * 4 * phase * (1 - phase);
    const double squash = height < 8 ? 1 - (8 - height) / 40 : 1;
    const double rx = kRadius / std::sqrt(squash), ry = kRadius * squash;
    const double cy = kFloor - height - ry;
    // The shadow shrinks and fades as the ball rises.
    const double closeness = 1 - height / kLift;
    const double sx = 14 + 16 * closeness, sy = 3 + 3 * closeness;
    // Two clouds half a screen apart drift half a screen per loop, coming back in from the left.
    const double cloudX = std::fmod(frame * (kWidth / 2.0) / kFrames + 60, kWidth / 2.0);

    for (unsigned int y = 0; y < kHeight; y++) {
        for (unsigned int x = 0; x < kWidth; x++) {
            unsigned char& px = pic[y * kWidth + x];
            if (y < kHorizon) {
                px = static_cast<unsigned char>(kSky + y * kShades / kHorizon);
                // Three overlapping puffs a cloud; the one leaving on the right re-enters.
                for (double wrap : {-kWidth / 2.0, 0.0, kWidth / 2.0}) {
                    const double cx = cloudX + wrap;
                    const double puffs[3][3] = {{cx, 42, 16}, {cx + 20, 34, 20}, {cx + 42, 44, 14}};
                    for (const auto& puff : puffs) {
                        const double dx = x - puff[0], dy = (y - puff[1]) * 1.6;
                        const double d = std::sqrt(dx * dx + dy * dy) / puff[2];
                        if (d < 1 && y < 52)
                            px = static_cast<unsigned char>(kCloud + std::lround((1 - d) * 7));
                    }
                }
            } else {
                const unsigned int band = (y - kHorizon) * kShades / (kHeight - kHorizon);
                const double dx = (x - kCentreX) / sx, dy = (y - kFloor) / sy;
                px = static_cast<unsigned char>((dx * dx + dy * dy < 1 ? kShadow : kMeadow) +
                                                std::min(band, 55u));
            }
            // The ball, lit from the upper left.
            const double nx = (x + 0.5 - kCentreX) / rx, ny = (y + 0.5 - cy) / ry;
            const double r2 = nx * nx + ny * ny;
            if (r2 < 1) {
                const double nz = std::sqrt(1 - r2);
                const double light = std::max(0.0, (-0.45 * nx - 0.55 * ny + 0.70 * nz));
                // 16 bands of light rather than 64: the bands compress far better.
                px = static_cast<unsigned char>(kBall + 4 * std::lround(light * 15) +
                                                3 * (light > 0.97));
            }
        }
    }
    return pic;
}

} // namespace ball

// --- The spinning wheel ------------------------------------------------------------------

namespace wheel {

constexpr unsigned int kWidth = 160;
constexpr unsigned int kHeight = 100;
constexpr unsigned int kFrames = 30;
constexpr unsigned int kSpokes = 12;
constexpr unsigned int kBackground = 1; // 1 to 15: the backdrop, dark at the edges
constexpr unsigned int kSpoke = 16;     // 16 shades for each of the 12 spokes
constexpr unsigned int kHub = 208;      // 16 greys
constexpr unsigned int kRim = 224;      // 16 golds
constexpr double kRadius = 44;
constexpr double kHubRadius = 9;
constexpr double kRimWidth = 4;

Rgb Hue(double h)
{
    const double k[3] = {5, 3, 1};
    double c[3];
    for (int i = 0; i < 3; i++) {
        const double t = std::fmod(k[i] + h * 6, 6);
        c[i] = 1 - std::max(0.0, std::min({t, 4 - t, 1.0}));
    }
    return {c[0], c[1], c[2]};
}

Palette Colours()
{
    Palette p; // colour 0, the screen around the animation, stays black
    for (unsigned int i = 0; i < 15; i++)
        p.Set(kBackground + i, Mix({0.02, 0.02, 0.08}, {0.12, 0.10, 0.30}, i / 14.0));
    for (unsigned int s = 0; s < kSpokes; s++)
        for (unsigned int i = 0; i < 16; i++)
            p.Set(kSpoke + s * 16 + i, Scale(Hue(s / double(kSpokes)), 0.45 + 0.55 * i / 15));
    for (unsigned int i = 0; i < 16; i++) {
        p.Set(kHub + i, Mix({0.25, 0.25, 0.28}, {0.95, 0.95, 1.0}, i / 15.0));
        p.Set(kRim + i, Mix({0.45, 0.30, 0.05}, {1.0, 0.90, 0.45}, i / 15.0));
    }
    return p;
}

Picture Draw(unsigned int frame)
{
    Picture pic(kWidth * kHeight);
    // A third of a turn over the whole animation: four spokes' worth, so it reads as spinning.
    const double turn = frame * (2 * kPi / 3) / kFrames;
    for (unsigned int y = 0; y < kHeight; y++) {
        for (unsigned int x = 0; x < kWidth; x++) {
            const double dx = x + 0.5 - kWidth / 2.0, dy = y + 0.5 - kHeight / 2.0;
            const double r = std::sqrt(dx * dx + dy * dy);
            unsigned char& px = pic[y * kWidth + x];
            if (r < kHubRadius) {
                // A dome lit from the upper left.
                const double light = 0.5 - (dx + dy) / (4 * kHubRadius);
                px = static_cast<unsigned char>(kHub +
                                                std::lround(std::clamp(light, 0.0, 1.0) * 15));
            } else if (r < kRadius - kRimWidth) {
                double angle = std::atan2(dy, dx) - turn;
                angle = std::fmod(angle + 4 * kPi, 2 * kPi);
                const unsigned int spoke =
                    std::min(kSpokes - 1, static_cast<unsigned int>(angle / (2 * kPi) * kSpokes));
                // Brighter towards the rim, with a thin dark seam between spokes.
                const double within = angle / (2 * kPi) * kSpokes - spoke;
                unsigned int shade = static_cast<unsigned int>(15 * r / kRadius);
                if (within < 0.06 || within > 0.94)
                    shade /= 3;
                px = static_cast<unsigned char>(kSpoke + spoke * 16 + shade);
            } else if (r < kRadius) {
                const double light = 0.5 - (dx + dy) / (2 * kRadius) * 0.9;
                px = static_cast<unsigned char>(kRim +
                                                std::lround(std::clamp(light, 0.0, 1.0) * 15));
            } else {
                const double edge = std::min(1.0, r / (kWidth / 2.0));
                px = static_cast<unsigned char>(kBackground + std::lround((1 - edge) * 14));
            }
        }
    }
    return pic;
}

} // namespace wheel

// --- Output ------------------------------------------------------------------------------

bool WriteFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::string problem;
    if (!wsatool::WriteFileSafely(path, bytes, true, &problem)) {
        std::fprintf(stderr, "samplegen: %s: %s\n", path.c_str(), problem.c_str());
        return false;
    }
    return true;
}

bool MakeFolder(const std::string& path)
{
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "samplegen: %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// Writes the frames as `folder`/000.png, 001.png and on.
template <typename DrawFn>
bool WriteFrames(const std::string& folder, DrawFn draw, unsigned int frames, unsigned int width,
                 unsigned int height, const Palette& colours)
{
    if (!MakeFolder(folder))
        return false;
    // The viewer's x 4, so that make's 6-bit conversion gives the palette back exactly.
    const std::vector<vorn::Rgb> palette = vorn::SixBitToRgb(colours.Bytes().data(), false);
    for (unsigned int f = 0; f < frames; f++) {
        char name[16];
        std::snprintf(name, sizeof name, "/%03u.png", f);
        const std::string path = folder + name;
        const Picture picture = draw(f);
        std::vector<unsigned char> png;
        std::string problem;
        if (!vorn::WritePng(&png, width, height, picture.data(), palette, {}, &problem)) {
            std::fprintf(stderr, "samplegen: %s: %s\n", path.c_str(), problem.c_str());
            return false;
        }
        if (!WriteFile(path, png))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: samplegen DIR\n"
                             "Draws the sample animations' frames into DIR/art and writes the\n"
                             "palette files into DIR; DIR is made if missing.\n");
        return 2;
    }
    const std::string dir = argv[1];
    const Palette wheelColours = wheel::Colours();
    const bool ok = MakeFolder(dir) && MakeFolder(dir + "/art") &&
                    WriteFrames(dir + "/art/ball", ball::Draw, ball::kFrames, ball::kWidth,
                                ball::kHeight, ball::Colours()) &&
                    WriteFrames(dir + "/art/wheel", wheel::Draw, wheel::kFrames, wheel::kWidth,
                                wheel::kHeight, wheelColours) &&
                    WriteFile(dir + "/wheel.pal", wheelColours.Bytes()) &&
                    WriteFile(dir + "/wheel-compressed.pal",
                              vorn::EncodePaletteFile(wheelColours.Bytes().data()));
    return ok ? 0 : 1;
}
