// wsatool's GIF and PNG encoders, in memory: every output is read back (giflib through wsatool's
// GIF reader, libpng through its PNG reader) and must give the exact frames, indices and delays;
// the smaller encodings are never larger than the fast one.
#include "anim/player.h"
#include "codec/generated_animations.h"
#include "image/gif_encode.h"
#include "image/image_read.h"
#include "image/image_write.h"
#include "inspect/animation.h"
#include "support/scratch_dir.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using vorn::testing::AnimationKind;

struct Frames
{
    std::string name;
    unsigned int width = 0, height = 0;
    std::vector<Bytes> pictures;
};

std::vector<vorn::Rgb> GreyRamp()
{
    std::vector<vorn::Rgb> colours(256);
    for (unsigned int i = 0; i < 256; i++)
        colours[i] = vorn::Rgb{static_cast<unsigned char>(i), static_cast<unsigned char>(255 - i),
                               static_cast<unsigned char>(i * 7)};
    return colours;
}

// The generated kinds, with a few pixels of 0 scattered over each so that --transparent has
// work, a repeated frame, and the bundled samples.
std::vector<Frames> Animations()
{
    std::vector<Frames> out;
    for (AnimationKind kind : vorn::testing::kAllAnimationKinds) {
        auto a = vorn::testing::GenerateAnimation(kind, 96, 60, 12);
        for (size_t f = 0; f < a.frames.size(); f++)
            for (size_t i = f * 37 % 101; i < a.frames[f].size(); i += 389 + f)
                a.frames[f][i] = 0;
        a.frames.insert(a.frames.begin() + 5, a.frames[4]);
        out.push_back(Frames{vorn::testing::AnimationKindName(kind), a.width, a.height, a.frames});
    }
    for (const char* sample : {"ball", "wheel"}) {
        const std::string path = std::string(VORN_SOURCE_DIR "/samples/") + sample + ".wsa";
        vorn::Animation animation;
        bool invalid = false;
        std::string problem;
        if (!vorn::LoadAnimation(path.c_str(), &animation, &invalid, &problem)) {
            ADD_FAILURE() << path << ": " << problem;
            continue;
        }
        Frames f{sample, animation.header.width, animation.header.height, {}};
        vorn::Player player(animation.header, animation.data.data());
        for (size_t i = 0; i < player.FrameCount(); i++) {
            player.Apply(i);
            f.pictures.emplace_back(player.FrameBuffer(),
                                    player.FrameBuffer() + player.FrameSize());
        }
        out.push_back(f);
    }
    return out;
}

std::vector<size_t> Uses(const Frames& f)
{
    std::vector<size_t> uses;
    for (size_t i = 0; i < f.pictures.size(); i++)
        vorn::CountGifUses(i ? f.pictures[i - 1].data() : nullptr, f.pictures[i].data(),
                           f.pictures[i].size(), &uses);
    return uses;
}

// The rows in which `picture` differs from `before`, widened by `margin` rows on each side
// (the end possibly past the picture); none when they are equal.
vorn::ChangedRows RowsDiffering(const Bytes& before, const Bytes& picture, unsigned int width,
                                unsigned int margin)
{
    unsigned int first = UINT_MAX, end = 0;
    for (size_t i = 0; i < picture.size(); i++)
        if (before[i] != picture[i]) {
            const unsigned int y = static_cast<unsigned int>(i / width);
            first = std::min(first, y);
            end = y + 1;
        }
    if (end == 0)
        return vorn::ChangedRows{0, 0};
    return vorn::ChangedRows{first > margin ? first - margin : 0, end + margin};
}

constexpr unsigned int kNoRows = UINT_MAX; // AddFrame told nothing of the rows that changed

// With `repeat`, a picture equal to the one before is given as RepeatFrame. With `rowMargin`
// other than kNoRows, each picture after the first is given with the rows in which it differs
// from the one before, widened by that many.
Bytes EncodeGif(const Frames& f, vorn::GifSettings settings, unsigned int delayMs = 100,
                bool repeat = false, unsigned int rowMargin = kNoRows,
                const std::vector<vorn::Rgb>& palette = GreyRamp())
{
    if (!settings.fast && settings.uses.empty())
        settings.uses = Uses(f);
    Bytes out;
    std::string problem;
    vorn::GifWriter gif;
    EXPECT_TRUE(gif.Begin(&out, f.width, f.height, palette, settings, &problem)) << problem;
    for (size_t i = 0; i < f.pictures.size(); i++) {
        const vorn::ChangedRows rows =
            i > 0 && rowMargin != kNoRows
                ? RowsDiffering(f.pictures[i - 1], f.pictures[i], f.width, rowMargin)
                : vorn::ChangedRows{};
        EXPECT_TRUE(repeat && i > 0 && f.pictures[i] == f.pictures[i - 1]
                        ? gif.RepeatFrame(delayMs, &problem)
                        : gif.AddFrame(f.pictures[i].data(), delayMs, &problem, rows))
            << problem;
    }
    EXPECT_TRUE(gif.Finish(&problem)) << problem;
    return out;
}

std::vector<vorn::IndexedImage> DecodeGif(const Bytes& gif)
{
    ScratchDir dir;
    const std::string path = dir.Write("a.gif", gif);
    std::vector<vorn::IndexedImage> frames;
    std::string problem;
    EXPECT_TRUE(vorn::ReadGif(path.c_str(), &frames, &problem)) << problem;
    return frames;
}

// What is wrong with the LZW data of the GIF's images, read as strictly as a decoder may: each
// image's codes, at the width a decoder reads them at, give its pixels and then the end code,
// with nothing but zero bits after it; "" when every image does.
std::string LzwProblem(const Bytes& gif)
{
    size_t at = 13;
    if (gif.size() < at)
        return "too short";
    if (gif[10] & 0x80)
        at += 3u << ((gif[10] & 7) + 1);
    for (unsigned int image = 0; at < gif.size() && gif[at] != 0x3B; image++) {
        const std::string which = "image " + std::to_string(image) + ": ";
        auto subBlocks = [&](Bytes* data) {
            while (at < gif.size() && gif[at] != 0) {
                const size_t n = gif[at++];
                if (data)
                    data->insert(data->end(), gif.begin() + at,
                                 gif.begin() + std::min(gif.size(), at + n));
                at += n;
            }
            at++;
        };
        if (gif[at] == 0x21) { // an extension
            at += 2;
            subBlocks(nullptr);
            image--;
            continue;
        }
        if (gif[at] != 0x2C || at + 11 > gif.size())
            return which + "no image descriptor";
        auto word = [&](size_t i) { return size_t{gif[i]} | size_t{gif[i + 1]} << 8; };
        const size_t pixels = word(at + 5) * word(at + 7);
        if (gif[at + 9] & 0x80)
            at += 3u << ((gif[at + 9] & 7) + 1);
        at += 10;
        const unsigned int minCodeSize = gif[at++];
        Bytes data;
        subBlocks(&data);
        const unsigned int clear = 1u << minCodeSize;
        unsigned int width = minCodeSize + 1, next = clear + 2;
        int previous = -1;
        std::vector<size_t> lengths(4096, 1);
        size_t bit = 0, decoded = 0;
        for (;;) {
            if (bit + width > data.size() * 8)
                return which + "the data ends before the end code, after " +
                       std::to_string(decoded) + " of " + std::to_string(pixels) + " pixels";
            unsigned int code = 0;
            for (unsigned int b = 0; b < width; b++, bit++)
                code |= ((data[bit / 8] >> (bit % 8)) & 1u) << b;
            if (code == clear) {
                width = minCodeSize + 1;
                next = clear + 2;
                previous = -1;
                continue;
            }
            if (code == clear + 1)
                break;
            if (previous >= 0 && next < 4096) {
                lengths[next] = lengths[static_cast<unsigned int>(previous)] + 1;
                next++;
            }
            if (code >= next)
                return which + "code " + std::to_string(code) + " is not in the table";
            decoded += lengths[code];
            if (next == (1u << width) && width < 12)
                width++;
            previous = static_cast<int>(code);
        }
        if (decoded != pixels)
            return which + std::to_string(decoded) + " pixels of " + std::to_string(pixels);
        for (; bit < data.size() * 8; bit++)
            if ((data[bit / 8] >> (bit % 8)) & 1u)
                return which + "bits after the end code";
    }
    return "";
}

// Each image's graphic control block, as giflib reads the file.
std::vector<GraphicsControlBlock> ControlBlocks(const Bytes& bytes)
{
    ScratchDir dir;
    const std::string path = dir.Write("a.gif", bytes);
    std::vector<GraphicsControlBlock> out;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif || DGifSlurp(gif) != GIF_OK) {
        ADD_FAILURE() << "giflib cannot read the GIF";
    } else {
        for (int i = 0; i < gif->ImageCount; i++) {
            GraphicsControlBlock gcb{};
            DGifSavedExtensionToGCB(gif, i, &gcb);
            out.push_back(gcb);
        }
    }
    if (gif)
        DGifCloseFile(gif, &error);
    return out;
}

std::vector<int> Disposals(const Bytes& bytes)
{
    std::vector<int> out;
    for (const GraphicsControlBlock& gcb : ControlBlocks(bytes))
        out.push_back(gcb.DisposalMode);
    return out;
}

// In 1/100 s.
std::vector<int> Delays(const Bytes& bytes)
{
    std::vector<int> out;
    for (const GraphicsControlBlock& gcb : ControlBlocks(bytes))
        out.push_back(gcb.DelayTime);
    return out;
}

// Wsatool's reader gives every frame back, with its delay, equal frames in a row included.
void ExpectSameAnimation(const Frames& f, const std::vector<vorn::IndexedImage>& decoded,
                         unsigned int delayMs)
{
    ASSERT_EQ(decoded.size(), f.pictures.size());
    for (size_t d = 0; d < decoded.size(); d++) {
        const vorn::IndexedImage& got = decoded[d];
        ASSERT_EQ(got.pixels.size(), f.pictures[d].size());
        const size_t wrong =
            std::mismatch(got.pixels.begin(), got.pixels.end(), f.pictures[d].begin()).first -
            got.pixels.begin();
        ASSERT_EQ(wrong, got.pixels.size()) << "frame " << d << " differs at pixel " << wrong;
        EXPECT_EQ(got.delayMs, delayMs) << "frame " << d;
    }
}

struct GifCase
{
    const char* name;
    bool fast;
    bool transparentZero;
};

const GifCase kGifCases[] = {{"Smallest", false, false},
                             {"SmallestTransparent", false, true},
                             {"Fast", true, false},
                             {"FastTransparent", true, true}};

TEST(GifEncoder, EveryKindAndSampleDecodesToItsFramesAndDelaysInEveryMode)
{
    for (const Frames& f : Animations())
        for (const GifCase& c : kGifCases) {
            SCOPED_TRACE(f.name + " " + c.name);
            vorn::GifSettings settings;
            settings.fast = c.fast;
            settings.transparentZero = c.transparentZero;
            const unsigned int delay = f.name == "ball" ? 70 : 100;
            const Bytes gif = EncodeGif(f, settings, delay);
            ExpectSameAnimation(f, DecodeGif(gif), delay);
            EXPECT_EQ(LzwProblem(gif), "");
        }
}

TEST(GifEncoder, NoModeIsLargerThanFast)
{
    for (const Frames& f : Animations())
        for (bool transparentZero : {false, true}) {
            vorn::GifSettings fast;
            fast.fast = true;
            fast.transparentZero = transparentZero;
            vorn::GifSettings smallest = fast;
            smallest.fast = false;
            EXPECT_LE(EncodeGif(f, smallest).size(), EncodeGif(f, fast).size())
                << f.name << (transparentZero ? " transparent" : "");
        }
}

// A decoder that has read an image's last code counts the code it would add next, and reads the
// end code one bit wider when that code no longer fits: the end code is written at that width.
// In this picture it is the data's last bits, so written narrower it would be cut off.
TEST(GifEncoder, TheEndCodeIsWrittenAtTheWidthTheDecoderReadsItAt)
{
    Frames f{"dots", 5, 5, {Bytes(25, 0)}};
    for (size_t i : {1, 12, 21})
        f.pictures[0][i] = 1;
    for (const GifCase& c : kGifCases) {
        SCOPED_TRACE(c.name);
        vorn::GifSettings settings;
        settings.fast = c.fast;
        settings.transparentZero = c.transparentZero;
        const Bytes gif = EncodeGif(f, settings);
        EXPECT_EQ(LzwProblem(gif), "");
        ExpectSameAnimation(f, DecodeGif(gif), 100);
    }
}

// Frames large enough to fill the code table, where it is cleared or kept full and codes are
// chosen looking ahead: tiles scrolling under a sprite, noise of all 256 colours (the widest
// codes), long runs, noise and a long run again (long strings, a full table, then long matches in
// it, which the fewest codes are not worth looking for in), and noise of
// a few colours whose rows change by halves (pixels that may stay transparent, in a full table).
TEST(GifEncoder, FramesThatFillTheCodeTableDecodeToTheirFramesAndAreNoLargerThanFast)
{
    std::vector<Frames> cases;
    for (AnimationKind kind : {AnimationKind::FullScreenChange, AnimationKind::Noise}) {
        const auto a = vorn::testing::GenerateAnimation(kind, 320, 200, 3);
        cases.push_back(
            Frames{vorn::testing::AnimationKindName(kind), a.width, a.height, a.frames});
    }
    vorn::testing::TestRng rng(7);
    Bytes runs(320 * 200);
    for (size_t i = 0; i < runs.size(); i++)
        runs[i] = static_cast<unsigned char>(i < 16000 ? i / 4000 : i < 24000 ? rng.below(256) : 1);
    cases.push_back(
        Frames{"runs, noise, a run", 320, 200, {runs, Bytes(runs.rbegin(), runs.rend())}});
    for (unsigned int colours : {3, 8, 64}) {
        Frames halves{std::to_string(colours) + " colours, rows changing by halves", 320, 200, {}};
        Bytes picture(320 * 200);
        for (int f = 0; f < 4; f++) {
            for (unsigned int y = 0; y < 200; y++)
                if (f == 0 || rng.below(2) != 0)
                    for (unsigned int x = 0; x < 320; x++)
                        picture[y * 320 + x] = static_cast<unsigned char>(rng.below(colours));
            halves.pictures.push_back(picture);
        }
        cases.push_back(halves);
    }

    for (const Frames& f : cases)
        for (bool transparentZero : {false, true}) {
            SCOPED_TRACE(f.name + (transparentZero ? " transparent" : ""));
            vorn::GifSettings fast;
            fast.fast = true;
            fast.transparentZero = transparentZero;
            vorn::GifSettings smallest = fast;
            smallest.fast = false;
            const Bytes gif = EncodeGif(f, smallest);
            ExpectSameAnimation(f, DecodeGif(gif), 100);
            EXPECT_EQ(LzwProblem(gif), "");
            EXPECT_LE(gif.size(), EncodeGif(f, fast).size());
        }
}

TEST(GifEncoder, EqualFramesInARowAreOneImageThatWsatoolReadsBackFrameByFrame)
{
    const Frames f{"blink", 4, 2, {Bytes(8, 1), Bytes(8, 1), Bytes(8, 1), Bytes(8, 2)}};
    const Bytes gif = EncodeGif(f, {}, 40);
    EXPECT_EQ(Delays(gif), (std::vector<int>{12, 4})) << "what any viewer shows";
    ExpectSameAnimation(f, DecodeGif(gif), 40);

    vorn::GifSettings fast;
    fast.fast = true;
    EXPECT_EQ(Delays(EncodeGif(f, fast, 40)), (std::vector<int>{4, 4, 4, 4}));
}

// Repeating the picture before, as export does for frames without data, writes exactly what
// giving that picture again writes, in every mode: after a still frame, after one that clears
// pixels to a transparent 0, and between frames that change.
TEST(GifEncoder, ARepeatedFrameIsWrittenAsTheSamePictureGivenAgain)
{
    for (const Frames& animation : Animations()) {
        Frames f = animation;
        f.pictures.clear();
        for (size_t i = 0; i < animation.pictures.size(); i++)
            for (size_t copies = 0; copies < 1 + i % 3; copies++)
                f.pictures.push_back(animation.pictures[i]);
        for (const GifCase& c : kGifCases) {
            SCOPED_TRACE(f.name + " " + c.name);
            vorn::GifSettings settings;
            settings.fast = c.fast;
            settings.transparentZero = c.transparentZero;
            EXPECT_EQ(EncodeGif(f, settings, 100, true), EncodeGif(f, settings, 100, false));
        }
    }
    std::string problem;
    vorn::GifWriter gif;
    EXPECT_FALSE(gif.RepeatFrame(100, &problem)) << "nothing to repeat before Begin";
}

// Told the rows each frame changes, the writer looks only at those and the rows of the frame
// before, and writes what it writes without being told, in every mode: a tall picture in which
// each frame changes a few rows, a sprite that comes and goes (restoring what it covered pays),
// pixels cleared to 0 and drawn again (clearing to the background pays under --transparent),
// rows far apart that change together, rows that change back, frames that change nothing, rows
// cleared between the rows that change.
TEST(GifEncoder, FramesGivenWithTheRowsTheyChangeAreWrittenAsWithout)
{
    const unsigned int width = 64, height = 480;
    vorn::testing::TestRng rng(11);
    Bytes still(width * height);
    for (size_t i = 0; i < still.size(); i++)
        still[i] = static_cast<unsigned char>(i % 97 == 0 ? 0 : 1 + (i / width) % 5);
    Frames f{"rows", width, height, {still}};
    for (int frame = 1; frame < 60; frame++) {
        Bytes next = f.pictures.back();
        const unsigned int y = rng.below(height - 8), x = rng.below(width - 8);
        switch (frame % 6) {
        case 0: // nothing changes
            break;
        case 1: // a sprite
            for (unsigned int dy = 0; dy < 6; dy++)
                for (unsigned int dx = 0; dx < 6; dx++)
                    next[(y + dy) * width + x + dx] = 9;
            break;
        case 2: // the frame before undone
            next = f.pictures[f.pictures.size() - 2];
            break;
        case 3: // pixels cleared
            for (int k = 0; k < 20; k++)
                next[(y + rng.below(4)) * width + rng.below(width)] = 0;
            break;
        case 4: // two rows far apart
            for (int k = 0; k < 6; k++) {
                next[y * width + rng.below(width)] = static_cast<unsigned char>(rng.below(12));
                next[((y + height / 2) % height) * width + rng.below(width)] =
                    static_cast<unsigned char>(1 + rng.below(11));
            }
            break;
        default: // a row of the picture as it first was
            std::copy_n(still.begin() + y * width, width, next.begin() + y * width);
            break;
        }
        f.pictures.push_back(next);
    }
    // A sprite, then a row far below it cleared to 0: the rectangle cleared around both spans
    // rows that neither frame changes but that must be drawn again.
    Bytes sprite = still;
    for (unsigned int y = 100; y < 106; y++)
        std::fill_n(sprite.begin() + y * width + 10, 6, 9);
    Bytes cleared = sprite;
    std::fill_n(cleared.begin() + 400 * width + 10, 36, 0);
    f.pictures.insert(f.pictures.end(), {still, sprite, cleared});

    std::vector<int> disposals;
    for (const GifCase& c : kGifCases)
        for (bool repeat : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (repeat ? " repeating" : ""));
            vorn::GifSettings settings;
            settings.fast = c.fast;
            settings.transparentZero = c.transparentZero;
            const Bytes plain = EncodeGif(f, settings, 100, repeat);
            for (unsigned int margin : {0u, 3u})
                EXPECT_EQ(EncodeGif(f, settings, 100, repeat, margin), plain) << margin;
            ExpectSameAnimation(f, DecodeGif(plain), 100);
            const std::vector<int> d = Disposals(plain);
            disposals.insert(disposals.end(), d.begin(), d.end());
        }
    for (int disposal : {DISPOSE_DO_NOT, DISPOSE_BACKGROUND, DISPOSE_PREVIOUS})
        EXPECT_NE(std::count(disposals.begin(), disposals.end(), disposal), 0)
            << "no frame disposed of as " << disposal;
}

TEST(GifReader, AHeldImageSharesItsDelayOutAndIsRefusedWhenItWouldNotFitInMemory)
{
    // Three equal frames of 30 ms, then a fourth; the held image's delay is then set to 10/100 s,
    // which shares out as 40, 30 and 30 ms; a count of 0 stands for one frame; a count of 65535
    // frames of 320 x 200 is more than the reader holds.
    const Frames small{"held", 4, 2, {Bytes(8, 1), Bytes(8, 1), Bytes(8, 1), Bytes(8, 2)}};
    const Bytes good = EncodeGif(small, {}, 30);
    const std::string name = "VORNHOLD1.0";
    const auto at = std::search(good.begin(), good.end(), name.begin(), name.end());
    ASSERT_NE(at, good.end());
    const size_t count = static_cast<size_t>(at - good.begin()) + name.size() + 1;
    ASSERT_EQ(good[count - 1], 2) << "the sub-block's length";
    ASSERT_EQ(good[count], 3);
    const size_t delay = count + 3 + 4; // past the count, its end, 21 F9 04 and the flags
    ASSERT_EQ(good[delay], 9);

    Bytes uneven = good;
    uneven[delay] = 10;
    std::vector<unsigned int> delays;
    for (const vorn::IndexedImage& frame : DecodeGif(uneven))
        delays.push_back(frame.delayMs);
    EXPECT_EQ(delays, (std::vector<unsigned int>{40, 30, 30, 30}));

    Bytes none = good;
    none[count] = 0;
    EXPECT_EQ(DecodeGif(none).size(), 2u);

    const Frames large{"large", 320, 200, {Bytes(64000, 1), Bytes(64000, 1)}};
    Bytes many = EncodeGif(large, {});
    const auto manyAt = std::search(many.begin(), many.end(), name.begin(), name.end());
    ASSERT_NE(manyAt, many.end());
    const size_t manyCount = static_cast<size_t>(manyAt - many.begin()) + name.size() + 1;
    many[manyCount] = many[manyCount + 1] = 0xFF;
    ScratchDir dir;
    const std::string path = dir.Write("many.gif", many);
    std::vector<vorn::IndexedImage> frames;
    std::string problem;
    EXPECT_FALSE(vorn::ReadGif(path.c_str(), &frames, &problem));
    EXPECT_NE(problem.find("too many"), std::string::npos) << problem;
}

TEST(GifEncoder, ASpriteShownOnceOverAStillPictureIsUndoneByRestoringThePrevious)
{
    // A striped picture; frame 1 lays a 6 x 6 block on it, frame 2 shows the picture again with
    // one pixel changed far away: restoring what frame 1 covered leaves that pixel alone to store.
    Bytes still(48 * 32);
    for (size_t i = 0; i < still.size(); i++)
        still[i] = static_cast<unsigned char>(1 + (i / 48) % 5);
    Bytes sprite = still, after = still;
    for (unsigned int y = 4; y < 10; y++)
        for (unsigned int x = 4; x < 10; x++)
            sprite[y * 48 + x] = 9;
    after[30 * 48 + 45] = 7;
    const Frames f{"sprite", 48, 32, {still, sprite, after}};
    const Bytes gif = EncodeGif(f, {});
    EXPECT_EQ(Disposals(gif), (std::vector<int>{DISPOSE_DO_NOT, DISPOSE_PREVIOUS, DISPOSE_DO_NOT}));
    ExpectSameAnimation(f, DecodeGif(gif), 100);
}

// What a viewer that knows nothing of wsatool's extensions shows of each frame, through giflib:
// the colour of each pixel, each image drawn over the screen as its disposal leaves it.
std::vector<std::vector<vorn::Rgb>> ShownColours(const Bytes& bytes)
{
    ScratchDir dir;
    const std::string path = dir.Write("a.gif", bytes);
    std::vector<std::vector<vorn::Rgb>> shown;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif || DGifSlurp(gif) != GIF_OK || !gif->SColorMap) {
        ADD_FAILURE() << "giflib cannot read the GIF";
    } else {
        const GifColorType* table = gif->SColorMap->Colors;
        const size_t width = static_cast<size_t>(gif->SWidth);
        std::vector<vorn::Rgb> screen(width * gif->SHeight, vorn::Rgb{});
        for (int i = 0; i < gif->ImageCount; i++) {
            GraphicsControlBlock gcb{};
            DGifSavedExtensionToGCB(gif, i, &gcb);
            const GifImageDesc& d = gif->SavedImages[i].ImageDesc;
            const std::vector<vorn::Rgb> before = screen;
            for (int y = 0; y < d.Height; y++)
                for (int x = 0; x < d.Width; x++) {
                    const int index = gif->SavedImages[i].RasterBits[y * d.Width + x];
                    if (index != gcb.TransparentColor)
                        screen[(d.Top + y) * width + d.Left + x] =
                            vorn::Rgb{table[index].Red, table[index].Green, table[index].Blue};
                }
            shown.push_back(screen);
            if (gcb.DisposalMode == DISPOSE_PREVIOUS)
                screen = before;
            else if (gcb.DisposalMode == DISPOSE_BACKGROUND)
                for (int y = 0; y < d.Height; y++)
                    for (int x = 0; x < d.Width; x++)
                        screen[(d.Top + y) * width + d.Left + x] = vorn::Rgb{};
        }
    }
    if (gif)
        DGifCloseFile(gif, &error);
    return shown;
}

// Frames of pixels drawn from `colours` whose rows change by halves: every colour is needed in
// every frame, and half of each frame could stay as it is.
Frames RowsChangingByHalves(const std::vector<unsigned char>& colours, unsigned int width,
                            unsigned int height, int frames)
{
    vorn::testing::TestRng rng(11);
    Frames f{"halves", width, height, {}};
    Bytes picture(static_cast<size_t>(width) * height);
    for (int i = 0; i < frames; i++) {
        for (unsigned int y = 0; y < height; y++)
            if (i == 0 || rng.below(2) != 0)
                for (unsigned int x = 0; x < width; x++)
                    picture[y * width + x] = colours[rng.below(colours.size())];
        f.pictures.push_back(picture);
    }
    return f;
}

// The ramp with entries 248 to 255 the colour of 0, as in the VGA default palette.
std::vector<vorn::Rgb> RampWithTwins()
{
    std::vector<vorn::Rgb> palette = GreyRamp();
    std::fill(palette.begin() + 248, palette.end(), palette[0]);
    return palette;
}

TEST(GifEncoder, AFrameNeedingEveryEntryMakesOneOfTwoOfTheSameColourTransparent)
{
    // Noise of all 256 indices: no entry is free for the unchanged rows. Under a palette whose
    // entries 248 to 255 repeat 0's colour, one of them is transparent, its pixels written with
    // a twin: the frames take far fewer bytes; any viewer shows each pixel in its colour, and
    // wsatool's reader gives each its own index back.
    std::vector<unsigned char> all(256);
    for (unsigned int i = 0; i < 256; i++)
        all[i] = static_cast<unsigned char>(i);
    const Frames f = RowsChangingByHalves(all, 160, 100, 5);
    const std::vector<vorn::Rgb> twins = RampWithTwins();
    for (bool transparentZero : {false, true}) {
        SCOPED_TRACE(transparentZero ? "transparent" : "opaque");
        vorn::GifSettings settings;
        settings.transparentZero = transparentZero;
        const Bytes gif = EncodeGif(f, settings, 100, false, kNoRows, twins);
        ExpectSameAnimation(f, DecodeGif(gif), 100);
        const std::vector<std::vector<vorn::Rgb>> shown = ShownColours(gif);
        ASSERT_EQ(shown.size(), f.pictures.size());
        for (size_t d = 0; d < shown.size(); d++)
            for (size_t i = 0; i < shown[d].size(); i++) {
                if (transparentZero && f.pictures[d][i] == 0)
                    continue; // shown as the page behind
                const vorn::Rgb want = twins[f.pictures[d][i]];
                ASSERT_TRUE(shown[d][i] == want) << "frame " << d << " pixel " << i;
            }
        const std::string name = "VORNTWIN1.0";
        const bool listed =
            std::search(gif.begin(), gif.end(), name.begin(), name.end()) != gif.end();
        // With --transparent, 0's entry is every frame's transparent entry: no list.
        EXPECT_EQ(listed, !transparentZero);
        if (!transparentZero) {
            EXPECT_LT(gif.size() * 10, EncodeGif(f, settings).size() * 7)
                << "no smaller than under colours without twins";
        }
    }
}

TEST(GifReader, AListOfTwinsThatCannotBeRightIsIgnored)
{
    // Four colours, 5 and 6 of the same: one of them is transparent and the other written for
    // its pixels. Damaged, the list names an entry the pixels were not written with, or ends
    // inside a number; its pixels then read back as the twin written, and nothing else changes.
    std::vector<vorn::Rgb> palette = GreyRamp();
    palette[6] = palette[5];
    const Frames f = RowsChangingByHalves({1, 5, 6, 9}, 64, 64, 3);
    const Bytes good = EncodeGif(f, {}, 100, false, kNoRows, palette);
    ExpectSameAnimation(f, DecodeGif(good), 100);
    const std::string name = "VORNTWIN1.0";
    const auto at = std::search(good.begin(), good.end(), name.begin(), name.end());
    ASSERT_NE(at, good.end());
    const size_t data = static_cast<size_t>(at - good.begin()) + name.size() + 1;

    Bytes wrongEntry = good;
    wrongEntry[data + 1] = wrongEntry[data]; // written with the transparent entry itself
    Bytes cutShort = good;
    size_t last = 0; // the list's last byte, in its last sub-block
    for (size_t block = data - 1; good[block] != 0; block += good[block] + 1u)
        last = block + good[block];
    cutShort[last] |= 0x80;
    for (const Bytes* damaged : {&wrongEntry, &cutShort}) {
        const std::vector<vorn::IndexedImage> decoded = DecodeGif(*damaged);
        ASSERT_EQ(decoded.size(), f.pictures.size());
        size_t swapped = 0;
        for (size_t d = 0; d < decoded.size(); d++)
            for (size_t i = 0; i < decoded[d].pixels.size(); i++) {
                const unsigned char want = f.pictures[d][i], got = decoded[d].pixels[i];
                if (got == want)
                    continue;
                ASSERT_TRUE((want == 5 && got == 6) || (want == 6 && got == 5))
                    << "frame " << d << " pixel " << i << ": " << int(got);
                swapped++;
            }
        EXPECT_NE(swapped, 0u);
    }
}

TEST(GifEncoder, RefusesAFrameWithAnIndexNotAmongTheColoursUsed)
{
    vorn::GifSettings settings;
    settings.uses.assign(256, 0);
    for (unsigned int i : {0, 1, 2, 200})
        settings.uses[i] = 1;
    Bytes out;
    std::string problem;
    vorn::GifWriter gif;
    ASSERT_TRUE(gif.Begin(&out, 2, 2, GreyRamp(), settings, &problem)) << problem;
    EXPECT_TRUE(gif.AddFrame(Bytes{0, 1, 2, 200}.data(), 100, &problem)) << problem;
    EXPECT_FALSE(gif.AddFrame(Bytes{0, 1, 4, 200}.data(), 100, &problem));
    EXPECT_NE(problem.find("colour 4"), std::string::npos) << problem;
}

TEST(GifEncoder, RefusesImpossibleSizesAndColourLists)
{
    struct Case
    {
        unsigned int width, height;
        size_t flags;
    } cases[] = {{0, 5, 256}, {5, 0, 256}, {65536, 1, 256}, {4, 4, 255}, {4, 4, 257}};
    for (const Case& c : cases) {
        vorn::GifSettings settings;
        settings.uses.assign(c.flags, 1);
        Bytes out;
        std::string problem;
        vorn::GifWriter gif;
        EXPECT_FALSE(gif.Begin(&out, c.width, c.height, GreyRamp(), settings, &problem))
            << c.width << " x " << c.height << ", " << c.flags << " flags";
        EXPECT_FALSE(problem.empty());
    }
}

TEST(GifEncoder, AFewColoursOfHighIndicesAreRenumberedAndReadBackWithTheirOwnIndices)
{
    // Four colours of indices up to 250: a table of 4 entries instead of 256; the palette read
    // back has each colour at its own index and black between.
    const Frames f{
        "high", 4, 2, {Bytes{3, 3, 77, 77, 250, 250, 9, 9}, Bytes{3, 77, 77, 9, 9, 250, 250, 3}}};
    for (bool transparentZero : {false, true}) {
        vorn::GifSettings settings;
        settings.transparentZero = transparentZero;
        const Bytes gif = EncodeGif(f, settings);
        EXPECT_EQ(gif[10] & 7, transparentZero ? 2 : 1) << "table bits - 1";
        const std::vector<vorn::IndexedImage> decoded = DecodeGif(gif);
        ExpectSameAnimation(f, decoded, 100);
        ASSERT_EQ(decoded[0].palette.size(), 251u);
        const std::vector<vorn::Rgb> ramp = GreyRamp();
        for (unsigned int i : {3, 9, 77, 250})
            EXPECT_TRUE(decoded[0].palette[i].r == ramp[i].r &&
                        decoded[0].palette[i].g == ramp[i].g &&
                        decoded[0].palette[i].b == ramp[i].b)
                << "entry " << i;
        EXPECT_EQ(decoded[0].palette[100].r + decoded[0].palette[100].g + decoded[0].palette[100].b,
                  0);
    }
}

TEST(GifReader, AnIndexListThatCannotBeRightIsIgnored)
{
    // The renumbered GIF of two colours, 40 and 90, with its list of indices damaged: an index
    // twice, or a list longer than the colour table. The frames then keep the table's own
    // numbering (0 and 1), in the table's colours.
    const Frames f{"two", 2, 2, {Bytes{40, 90, 90, 40}}};
    const Bytes good = EncodeGif(f, {});
    const std::string name = "VORNINDX1.0";
    const auto at = std::search(good.begin(), good.end(), name.begin(), name.end());
    ASSERT_NE(at, good.end());
    const size_t list = static_cast<size_t>(at - good.begin()) + name.size(); // length byte
    ASSERT_EQ(good[list], 2);
    EXPECT_EQ(DecodeGif(good)[0].pixels, f.pictures[0]);

    Bytes twice = good;
    twice[list + 2] = twice[list + 1];
    Bytes longer = good;
    longer[list] = 3;
    longer.insert(longer.begin() + list + 3, 7);
    for (const Bytes& damaged : {twice, longer}) {
        const std::vector<vorn::IndexedImage> decoded = DecodeGif(damaged);
        ASSERT_EQ(decoded.size(), 1u);
        EXPECT_EQ(decoded[0].pixels, (Bytes{0, 1, 1, 0}));
        const std::vector<vorn::Rgb> ramp = GreyRamp();
        ASSERT_GE(decoded[0].palette.size(), 2u);
        EXPECT_EQ(decoded[0].palette[1].r, ramp[90].r);
    }
}

vorn::IndexedImage DecodePng(const Bytes& png)
{
    ScratchDir dir;
    const std::string path = dir.Write("a.png", png);
    vorn::IndexedImage image;
    std::string problem;
    EXPECT_TRUE(vorn::ReadPng(path.c_str(), &image, &problem)) << problem;
    return image;
}

// The compressed image data of a PNG, its IDAT chunks joined.
Bytes ImageData(const Bytes& png)
{
    Bytes data;
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t length =
            static_cast<size_t>(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        if (std::equal(png.begin() + at + 4, png.begin() + at + 8, "IDAT"))
            data.insert(data.end(), png.begin() + at + 8, png.begin() + at + 8 + length);
        at += 12 + length;
    }
    return data;
}

// The inflated image data of a PNG: its rows, each led by its filter byte.
Bytes PngRows(const Bytes& png)
{
    const Bytes data = ImageData(png);
    Bytes rows(1 << 20);
    uLongf size = rows.size();
    EXPECT_EQ(uncompress(rows.data(), &size, data.data(), data.size()), Z_OK);
    rows.resize(size);
    return rows;
}

Bytes EncodePng(const Bytes& pixels, unsigned int width, unsigned int height,
                vorn::PngEffort effort, int transparent = -1,
                vorn::PngFilter filter = vorn::PngFilter::None, bool chooseFilter = false,
                vorn::PngFilter* filterUsed = nullptr)
{
    vorn::PngSettings settings;
    settings.effort = effort;
    settings.transparent = transparent;
    settings.filter = filter;
    settings.chooseFilter = chooseFilter;
    Bytes out;
    std::string problem;
    EXPECT_TRUE(vorn::WritePng(&out, width, height, pixels.data(), GreyRamp(), settings, &problem,
                               filterUsed))
        << problem;
    return out;
}

const vorn::PngFilter kAllFilters[] = {vorn::PngFilter::None, vorn::PngFilter::Sub,
                                       vorn::PngFilter::Up, vorn::PngFilter::Paeth,
                                       vorn::PngFilter::Adaptive};

std::vector<vorn::PngEffort> Efforts()
{
    std::vector<vorn::PngEffort> efforts = {vorn::PngEffort::Fast, vorn::PngEffort::Normal};
    if (vorn::PngMaxEffortAvailable())
        efforts.push_back(vorn::PngEffort::Max);
    return efforts;
}

TEST(PngEncoder, EveryBitDepthKeepsTheIndicesAndCutsThePaletteAfterTheHighest)
{
    // Highest index 1, 3, 15 and 200 (1, 2, 4 and 8 bits a pixel), rows of odd widths so that
    // the last byte of a packed row is part filled, and a transparent index above them all.
    struct Case
    {
        unsigned int highest, width;
        int transparent;
        size_t entries;
    } cases[] = {{1, 13, -1, 2},    {3, 7, -1, 4}, {15, 5, -1, 16},
                 {200, 9, -1, 201}, {1, 3, 6, 7},  {255, 1, 0, 256}};
    for (const Case& c : cases)
        for (vorn::PngEffort effort : Efforts())
            for (vorn::PngFilter filter : kAllFilters) {
                SCOPED_TRACE("highest " + std::to_string(c.highest) + ", effort " +
                             std::to_string(static_cast<int>(effort)) + ", filter " +
                             std::to_string(static_cast<int>(filter)));
                const unsigned int height = 6;
                Bytes pixels(c.width * height);
                for (size_t i = 0; i < pixels.size(); i++)
                    pixels[i] = static_cast<unsigned char>(i * 5 % (c.highest + 1));
                pixels.back() = static_cast<unsigned char>(c.highest);
                const vorn::IndexedImage got =
                    DecodePng(EncodePng(pixels, c.width, height, effort, c.transparent, filter));
                EXPECT_EQ(got.width, c.width);
                EXPECT_EQ(got.height, height);
                EXPECT_EQ(got.pixels, pixels);
                EXPECT_EQ(got.transparent, c.transparent);
                const std::vector<vorn::Rgb> ramp = GreyRamp();
                ASSERT_EQ(got.palette.size(),
                          effort == vorn::PngEffort::Fast ? size_t(256) : c.entries);
                for (size_t i = 0; i < got.palette.size(); i++)
                    EXPECT_TRUE(got.palette[i].r == ramp[i].r && got.palette[i].g == ramp[i].g &&
                                got.palette[i].b == ramp[i].b)
                        << "entry " << i;
            }
}

TEST(PngEncoder, EveryKindAndSampleKeepsItsPixelsAndNoEffortIsLargerThanFast)
{
    for (const Frames& f : Animations()) {
        SCOPED_TRACE(f.name);
        // The first frames side by side, as a sheet lays them (a few: zopfli takes its time).
        const unsigned int count = std::min(4u, static_cast<unsigned int>(f.pictures.size()));
        Bytes sheet(static_cast<size_t>(f.width) * count * f.height);
        for (unsigned int n = 0; n < count; n++)
            for (unsigned int y = 0; y < f.height; y++)
                std::copy_n(f.pictures[n].begin() + y * f.width, f.width,
                            sheet.begin() + (static_cast<size_t>(y) * count + n) * f.width);
        size_t previous = SIZE_MAX, previousFrame = SIZE_MAX;
        for (vorn::PngEffort effort : Efforts()) {
            const Bytes png = EncodePng(sheet, f.width * count, f.height, effort);
            EXPECT_EQ(DecodePng(png).pixels, sheet);
            EXPECT_LE(png.size(), previous) << "effort " << static_cast<int>(effort);
            previous = png.size();
            // The first frame alone, choosing its filter as a PNG sequence's first frame does.
            const Bytes frame = EncodePng(f.pictures[0], f.width, f.height, effort, -1,
                                          vorn::PngFilter::None, true);
            EXPECT_EQ(DecodePng(frame).pixels, f.pictures[0]);
            EXPECT_LE(frame.size(), previousFrame) << "effort " << static_cast<int>(effort);
            previousFrame = frame.size();
        }
    }
}

// The pictures a filter suits: ramps along the rows, each of its own start and step, are one
// value a row under Sub; rows of noise that each add one to the row above are all ones under
// Up; a few tiles repeated compress best unfiltered. `halves` has ramps above climbing rows.
struct FilterPictures
{
    static constexpr unsigned int w = 64, h = 48;
    Bytes ramp = Bytes(w * h), climbing = Bytes(w * h), tiles = Bytes(w * h), halves = Bytes(w * h);
    FilterPictures()
    {
        for (unsigned int y = 0; y < h; y++)
            for (unsigned int x = 0; x < w; x++) {
                const size_t i = y * w + x;
                ramp[i] = static_cast<unsigned char>((y * 2654435761u >> 24) + (1 + y % 3) * x);
                climbing[i] = static_cast<unsigned char>((x * 2654435761u >> 24) + y);
                tiles[i] = static_cast<unsigned char>(((x / 8 + y / 8) % 2) * 9 + (x + y) % 3);
                halves[i] = y < h / 2 ? ramp[i] : climbing[i];
            }
    }
};

TEST(PngEncoder, TheFilterChosenIsTheOneThePictureCallsFor)
{
    const FilterPictures p;
    const unsigned int w = p.w, h = p.h;
    struct Case
    {
        const char* name;
        const Bytes& pixels;
        vorn::PngEffort effort;
        vorn::PngFilter want;
    };
    const Case cases[] = {{"ramp", p.ramp, vorn::PngEffort::Normal, vorn::PngFilter::Sub},
                          {"climbing", p.climbing, vorn::PngEffort::Normal, vorn::PngFilter::Up},
                          {"tiles", p.tiles, vorn::PngEffort::Normal, vorn::PngFilter::None},
                          {"ramp, fast", p.ramp, vorn::PngEffort::Fast, vorn::PngFilter::None}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vorn::PngSettings settings;
        settings.effort = c.effort;
        EXPECT_EQ(vorn::ChoosePngFilter(w, h, c.pixels.data(), settings), c.want);
        // Choosing while writing keeps the stream of the filter chosen: the same file as that
        // filter written outright.
        vorn::PngFilter used = vorn::PngFilter::Sub;
        const Bytes chosen =
            EncodePng(c.pixels, w, h, c.effort, -1, vorn::PngFilter::None, true, &used);
        EXPECT_EQ(used, c.want);
        EXPECT_EQ(chosen, EncodePng(c.pixels, w, h, c.effort, -1, c.want));
    }
}

TEST(PngEncoder, TheMaximumEffortChoosesTheSmallestOfEveryFilter)
{
    if (!vorn::PngMaxEffortAvailable())
        GTEST_SKIP() << "built without zopfli";
    // Every filter is ranked: on these pictures the file chosen is the smallest of all five
    // written outright, and ChoosePngFilter names the filter that writing chooses.
    const FilterPictures p;
    vorn::PngSettings settings;
    settings.effort = vorn::PngEffort::Max;
    const std::pair<const char*, const Bytes*> pictures[] = {
        {"ramp", &p.ramp}, {"climbing", &p.climbing}, {"tiles", &p.tiles}, {"halves", &p.halves}};
    for (const auto& [name, pixels] : pictures) {
        SCOPED_TRACE(name);
        vorn::PngFilter used = vorn::PngFilter::None;
        const Bytes chosen = EncodePng(*pixels, p.w, p.h, vorn::PngEffort::Max, -1,
                                       vorn::PngFilter::None, true, &used);
        EXPECT_EQ(vorn::ChoosePngFilter(p.w, p.h, pixels->data(), settings), used);
        for (vorn::PngFilter filter : kAllFilters) {
            const Bytes outright = EncodePng(*pixels, p.w, p.h, vorn::PngEffort::Max, -1, filter);
            EXPECT_LE(chosen.size(), outright.size()) << static_cast<int>(filter);
            if (filter == used) {
                EXPECT_EQ(chosen, outright);
            }
        }
    }
    // Where zlib's order is not zopfli's, its runner-up is tried too. On the left half of the
    // ball sample's frame 3, zlib's whole search ranks Up first and Paeth 0.6% behind, while
    // zopfli makes Paeth 1.5% smaller than Up.
    Bytes ball;
    for (const Frames& f : Animations())
        if (f.name == "ball")
            for (unsigned int y = 0; y < f.height; y++)
                ball.insert(ball.end(), f.pictures[3].begin() + y * f.width,
                            f.pictures[3].begin() + y * f.width + f.width / 2);
    ASSERT_EQ(ball.size(), 160u * 200);
    vorn::PngFilter used = vorn::PngFilter::None;
    const Bytes chosen =
        EncodePng(ball, 160, 200, vorn::PngEffort::Max, -1, vorn::PngFilter::None, true, &used);
    EXPECT_EQ(used, vorn::PngFilter::Paeth);
    EXPECT_LT(chosen.size(),
              EncodePng(ball, 160, 200, vorn::PngEffort::Max, -1, vorn::PngFilter::Up).size());
}

TEST(PngEncoder, AdaptiveRowsTakeTheFilterThatSuitsEach)
{
    // The ramps leave their smallest differences under Sub, the climbing rows under Up (or
    // Paeth, which can be a little smaller where neighbours differ by one) but for the first,
    // whose row above is a ramp.
    const FilterPictures p;
    const Bytes png =
        EncodePng(p.halves, p.w, p.h, vorn::PngEffort::Normal, -1, vorn::PngFilter::Adaptive);
    EXPECT_EQ(DecodePng(png).pixels, p.halves);
    const Bytes rows = PngRows(png);
    ASSERT_EQ(rows.size(), (p.w + 1) * p.h);
    std::string types;
    for (unsigned int y = 0; y < p.h; y++)
        types += static_cast<char>('0' + rows[y * (p.w + 1)]);
    SCOPED_TRACE(types);
    EXPECT_EQ(types.substr(0, p.h / 2), std::string(p.h / 2, '1'));
    EXPECT_EQ(types.substr(p.h / 2 + 1).find_first_not_of("24"), std::string::npos);
    EXPECT_NE(types.find('2'), std::string::npos);
}

// The deflate blocks of a PNG's image data, counted by inflating it a block at a time.
size_t DeflateBlocks(const Bytes& png)
{
    Bytes data = ImageData(png);
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    Bytes out(1 << 20);
    z.next_in = data.data();
    z.avail_in = static_cast<uInt>(data.size());
    // inflate stops after the zlib header and after each block's end code.
    size_t stops = 0;
    for (int result = Z_OK; result == Z_OK;) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        result = inflate(&z, Z_BLOCK);
        if (result == Z_OK && (z.data_type & 128))
            stops++;
        EXPECT_TRUE(result == Z_OK || result == Z_STREAM_END) << result;
    }
    inflateEnd(&z);
    return stops - 1;
}

TEST(PngEncoder, APictureWhoseHalvesDifferGetsABlockOfItsOwnForEach)
{
    // Scattered pixels of 16 colours above, of 16 others below: too few for zlib to end a block
    // of itself, so one code would serve both. The fast effort writes what zlib makes.
    const unsigned int w = 128, h = 96;
    Bytes pixels(w * h);
    vorn::testing::TestRng rng(1);
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = static_cast<unsigned char>(rng.below(16) + (i < pixels.size() / 2 ? 0 : 100));
    const Bytes normal = EncodePng(pixels, w, h, vorn::PngEffort::Normal);
    EXPECT_EQ(DecodePng(normal).pixels, pixels);
    EXPECT_GE(DeflateBlocks(normal), 2u);
    EXPECT_EQ(DeflateBlocks(EncodePng(pixels, w, h, vorn::PngEffort::Fast)), 1u);
    // Alike throughout, the picture stays one block.
    for (size_t i = pixels.size() / 2; i < pixels.size(); i++)
        pixels[i] = static_cast<unsigned char>(pixels[i] - 100);
    EXPECT_EQ(DeflateBlocks(EncodePng(pixels, w, h, vorn::PngEffort::Normal)), 1u);
}

// At the maximum effort a large picture's parts (1 MB each) are compressed on several threads
// and their bits joined. Whatever the parts' sizes and the threads, the stream must be one
// zlib stream of the input, the same on any number of threads. Smaller parts stand in for 1 MB;
// each ends at whichever bit of its last byte it comes to.
TEST(PngEncoder, ZopfliPartsOnThreadsJoinIntoOneStream)
{
    if (!vorn::PngMaxEffortAvailable())
        GTEST_SKIP() << "this build has no zopfli";
    const Bytes in =
        vorn::testing::GenerateAnimation(vorn::testing::AnimationKind::SparseMotion, 64, 48, 1)
            .frames[0];
    for (size_t part : {size_t(97), size_t(700), in.size()}) {
        Bytes one, many, back(in.size());
        ASSERT_TRUE(vorn::ZopfliCompressInParts(in.data(), in.size(), part, 1, &one));
        ASSERT_TRUE(vorn::ZopfliCompressInParts(in.data(), in.size(), part, 4, &many));
        EXPECT_EQ(many, one) << part;
        uLongf size = back.size();
        ASSERT_EQ(uncompress(back.data(), &size, many.data(), many.size()), Z_OK) << part;
        EXPECT_EQ(size, in.size()) << part;
        EXPECT_EQ(back, in) << part;
    }
}

TEST(PngEncoder, RefusesImpossiblePictures)
{
    Bytes out;
    std::string problem;
    const Bytes pixel(1, 0);
    EXPECT_FALSE(vorn::WritePng(&out, 0, 1, pixel.data(), GreyRamp(), {}, &problem));
    EXPECT_FALSE(problem.empty());
    vorn::PngSettings settings;
    settings.transparent = 256;
    problem.clear();
    EXPECT_FALSE(vorn::WritePng(&out, 1, 1, pixel.data(), GreyRamp(), settings, &problem));
    EXPECT_FALSE(problem.empty());
}

} // namespace
