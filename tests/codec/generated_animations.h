// Generated animations for the encoder's tests and benchmarks, and for any test that needs
// frames of a known kind. Everything is built from a small seeded generator, so a kind, size,
// frame count and seed always give the same frames on every host.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn {
namespace testing {

enum class AnimationKind
{
    Noise,            // random pixels: each frame redraws about half the rows, the first over black
    Flat,             // each frame one solid colour, a different one every frame
    SparseMotion,     // sprites moving over a still tiled background
    FullScreenChange, // a tiled background scrolling under a moving sprite: most pixels change
    ScatteredRuns,    // a still tiled picture; each frame recolours short runs (3 to 5 pixels)
                      // scattered over the whole of it, as flickering lights and water do
};

constexpr AnimationKind kAllAnimationKinds[] = {
    AnimationKind::Noise, AnimationKind::Flat, AnimationKind::SparseMotion,
    AnimationKind::FullScreenChange, AnimationKind::ScatteredRuns};

inline const char* AnimationKindName(AnimationKind kind)
{
    switch (kind) {
    case AnimationKind::Noise:
        return "Noise";
    case AnimationKind::Flat:
        return "Flat";
    case AnimationKind::SparseMotion:
        return "SparseMotion";
    case AnimationKind::FullScreenChange:
        return "FullScreenChange";
    case AnimationKind::ScatteredRuns:
        return "ScatteredRuns";
    }
    return "?";
}

struct GeneratedAnimation
{
    unsigned int width = 0;
    unsigned int height = 0;
    std::vector<std::vector<unsigned char>> frames; // width x height pixels each
};

// xorshift32: small and the same everywhere, unlike the standard distributions.
class TestRng
{
public:
    explicit TestRng(uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}

    uint32_t next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

    unsigned int below(unsigned int n) { return next() % n; }

private:
    uint32_t state_;
};

namespace generated_detail {

constexpr unsigned int kTile = 16;
constexpr unsigned int kTileKinds = 8;

// A tiled picture in the manner of game art: a few 16 x 16 tiles (bands, dithers, textures,
// solids) of a few colours each, laid out at random over a map `mapWidth` tiles wide.
class Backdrop
{
public:
    Backdrop(TestRng& rng, unsigned int mapWidth, unsigned int mapHeight)
        : mapWidth_(mapWidth), mapHeight_(mapHeight), tiles_(kTileKinds * kTile * kTile),
          map_(mapWidth * mapHeight)
    {
        for (unsigned int t = 0; t < kTileKinds; t++) {
            unsigned char a = 16 + rng.below(224);
            unsigned char b = 16 + rng.below(224);
            unsigned char c = 16 + rng.below(224);
            unsigned int style = t % 4;
            for (unsigned int y = 0; y < kTile; y++)
                for (unsigned int x = 0; x < kTile; x++) {
                    unsigned char v = a;
                    if (style == 0)
                        v = static_cast<unsigned char>(a + y / 4); // bands
                    else if (style == 1)
                        v = (x + y) % 2 ? a : b; // dither
                    else if (style == 2)
                        v = rng.below(5) == 0 ? c : b + rng.below(4); // speckled texture
                    tiles_[(t * kTile + y) * kTile + x] = v;
                }
        }
        for (auto& m : map_)
            m = rng.below(kTileKinds);
    }

    unsigned char at(unsigned int x, unsigned int y) const
    {
        unsigned int tx = (x / kTile) % mapWidth_;
        unsigned int ty = (y / kTile) % mapHeight_;
        unsigned int t = map_[ty * mapWidth_ + tx];
        return tiles_[(t * kTile + y % kTile) * kTile + x % kTile];
    }

private:
    unsigned int mapWidth_;
    unsigned int mapHeight_;
    std::vector<unsigned char> tiles_;
    std::vector<unsigned char> map_;
};

// An elliptical figure with an outline and a dithered body, moving and bouncing off the edges.
struct Sprite
{
    int x, y, dx, dy;
    unsigned int w, h;
    unsigned char outline, body;

    Sprite(TestRng& rng, unsigned int width, unsigned int height, unsigned int scale)
    {
        w = std::max(2u, width / scale + rng.below(width / scale + 1));
        h = std::max(2u, height / scale + rng.below(height / scale + 1));
        w = std::min(w, width);
        h = std::min(h, height);
        x = static_cast<int>(rng.below(width - w + 1));
        y = static_cast<int>(rng.below(height - h + 1));
        dx = static_cast<int>(rng.below(7)) - 3;
        dy = static_cast<int>(rng.below(5)) - 2;
        if (dx == 0 && dy == 0)
            dx = 1;
        outline = 1 + rng.below(15);
        body = 16 + rng.below(224);
    }

    void draw(std::vector<unsigned char>& picture, unsigned int width) const
    {
        const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
        for (unsigned int sy = 0; sy < h; sy++)
            for (unsigned int sx = 0; sx < w; sx++) {
                double ex = (sx - cx) / (cx + 0.5), ey = (sy - cy) / (cy + 0.5);
                double r = ex * ex + ey * ey;
                if (r > 1.0)
                    continue;
                // A shaded body: a ramp of four colours picked by a fixed pattern of the
                // figure's own pixels, so the texture moves with it.
                uint32_t t = (sx * 73856093u) ^ (sy * 19349663u);
                t = (t ^ (t >> 13)) * 0x5bd1e995u;
                unsigned char v = r > 0.7 ? outline
                                          : static_cast<unsigned char>(
                                                body + (t >> 30) + ((sx + sy) % 2 && sy > h / 2));
                picture[(y + sy) * width + x + sx] = v;
            }
    }

    void move(unsigned int width, unsigned int height)
    {
        x += dx;
        y += dy;
        if (x < 0 || x + w > width) {
            dx = -dx;
            x = std::clamp(x, 0, static_cast<int>(width - w));
        }
        if (y < 0 || y + h > height) {
            dy = -dy;
            y = std::clamp(y, 0, static_cast<int>(height - h));
        }
    }
};

} // namespace generated_detail

// Frames of the given kind; the first frame is the one a viewer shows first.
inline GeneratedAnimation GenerateAnimation(AnimationKind kind, unsigned int width,
                                            unsigned int height, unsigned int frameCount,
                                            uint32_t seed = 1)
{
    using namespace generated_detail;
    GeneratedAnimation anim;
    anim.width = width;
    anim.height = height;
    const size_t size = static_cast<size_t>(width) * height;
    TestRng rng(seed * 2654435761u + static_cast<uint32_t>(kind));
    std::vector<unsigned char> picture(size, 0);
    const unsigned int mapW = (width + kTile - 1) / kTile;
    const unsigned int mapH = (height + kTile - 1) / kTile;

    switch (kind) {
    case AnimationKind::Noise:
        // Half the rows only: a picture of nothing but noise does not fit a frame.
        for (unsigned int f = 0; f < frameCount; f++) {
            for (unsigned int y = 0; y < height; y++)
                if (rng.below(2) != 0)
                    for (unsigned int x = 0; x < width; x++)
                        picture[y * width + x] = static_cast<unsigned char>(rng.next() >> 24);
            anim.frames.push_back(picture);
        }
        break;
    case AnimationKind::Flat:
        for (unsigned int f = 0; f < frameCount; f++)
            anim.frames.emplace_back(size, static_cast<unsigned char>(17 + 53 * f));
        break;
    case AnimationKind::SparseMotion: {
        Backdrop backdrop(rng, mapW, mapH);
        std::vector<Sprite> sprites;
        for (int s = 0; s < 3; s++)
            sprites.emplace_back(rng, width, height, 10);
        for (unsigned int f = 0; f < frameCount; f++) {
            for (unsigned int y = 0; y < height; y++)
                for (unsigned int x = 0; x < width; x++)
                    picture[y * width + x] = backdrop.at(x, y);
            for (auto& s : sprites) {
                s.draw(picture, width);
                s.move(width, height);
            }
            anim.frames.push_back(picture);
        }
        break;
    }
    case AnimationKind::FullScreenChange: {
        Backdrop backdrop(rng, mapW * 3, mapH);
        Sprite sprite(rng, width, height, 5);
        for (unsigned int f = 0; f < frameCount; f++) {
            for (unsigned int y = 0; y < height; y++)
                for (unsigned int x = 0; x < width; x++)
                    picture[y * width + x] = backdrop.at(x + 3 * f, y);
            sprite.draw(picture, width);
            sprite.move(width, height);
            anim.frames.push_back(picture);
        }
        break;
    }
    case AnimationKind::ScatteredRuns: {
        Backdrop backdrop(rng, mapW, mapH);
        for (unsigned int y = 0; y < height; y++)
            for (unsigned int x = 0; x < width; x++)
                picture[y * width + x] = backdrop.at(x, y);
        // About one run for every 300 pixels, each a colour of a small ramp.
        const size_t runs = size / 300 + 1;
        for (unsigned int f = 0; f < frameCount; f++) {
            if (f > 0)
                for (size_t r = 0; r < runs; r++) {
                    const unsigned int length = 3 + rng.below(3);
                    const unsigned int y = rng.below(height);
                    const unsigned int x = rng.below(width);
                    const unsigned char colour = static_cast<unsigned char>(200 + rng.below(8));
                    for (unsigned int i = 0; i < length && x + i < width; i++)
                        picture[y * width + x + i] = colour;
                }
            anim.frames.push_back(picture);
        }
        break;
    }
    }
    return anim;
}

} // namespace testing
} // namespace vorn
