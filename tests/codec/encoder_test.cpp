/*
 * Tests the frame encoder by round trip and by layout. The round trips encode a picture against
 * the one before it, expand the result with Compression's decoders and compare pixels. The layout
 * tests compare what Encode40 and Encode80 write with commands spelled out by hand. A frame is a
 * format 40 delta packed in format 80, so decoding undoes format 80 first. The limit tests check
 * that a delta larger than kMaxFrameDelta is refused in both styles.
 */
#include "codec/compression.h"
#include "codec/encode40.h"
#include "codec/encode80.h"
#include "codec/encoder.h"
#include "codec/generated_animations.h"
#include "support/named_case.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace vorn {
namespace {

using Bytes = std::vector<unsigned char>;
using testing::AnimationKind;

Bytes repeat(unsigned int n, unsigned char value)
{
    // Parentheses select the count-and-value constructor; braces would be read as a list of two
    // bytes.
    return Bytes(n, value);
}

// The left operand is taken by value, so noise + noise works: insert grows a copy and never reads
// from the vector it is growing.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Decodes a frame as the viewer does, with the bounded decoders: format 80 into a buffer of
// kMaxFrameDelta bytes, then format 40 onto the previous picture.
Bytes decodeFrame(const EncodedFrame& frame, Bytes picture)
{
    Bytes delta(kMaxFrameDelta);
    int expanded =
        Compression::decode80(frame.data.data(), frame.data.size(), delta.data(), delta.size());
    // EXPECT, not ASSERT, because GoogleTest's fatal assertions can only be used in functions that
    // return void.
    EXPECT_EQ(expanded, static_cast<int>(frame.deltaSize));
    // A negative result must not reach decode40 as a length. The empty picture returned instead
    // fails the caller's comparison as well.
    if (expanded < 0)
        return {};
    // The delta is applied in place. picture is this function's own copy, so the caller can decode
    // a second frame onto the same previous picture.
    EXPECT_GE(Compression::decode40(delta.data(), expanded, picture.data(), picture.size()), 0);
    return picture;
}

struct AnimationCase
{
    const char* name;
    AnimationKind kind;
    unsigned int width, height, frames;
};

// Besides each kind at full size, the table holds the edges: a single frame, 255 frames, a 1 x 1
// picture, and 37 x 11, which is no multiple of the generator's 16-pixel tiles.
const AnimationCase kAnimations[] = {
    {"Noise", AnimationKind::Noise, 320, 200, 3},
    {"Flat", AnimationKind::Flat, 320, 200, 3},
    {"SparseMotion", AnimationKind::SparseMotion, 320, 200, 4},
    {"FullScreenChange", AnimationKind::FullScreenChange, 320, 200, 3},
    {"ScatteredRuns", AnimationKind::ScatteredRuns, 320, 200, 4},
    {"OneFrame", AnimationKind::SparseMotion, 320, 200, 1},
    {"Frames255", AnimationKind::SparseMotion, 24, 16, 255},
    {"OnePixel", AnimationKind::Noise, 1, 1, 4},
    {"OddSize", AnimationKind::FullScreenChange, 37, 11, 5},
};

class GeneratedAnimationTest : public ::testing::TestWithParam<AnimationCase>
{
};

TEST_P(GeneratedAnimationTest, BothStylesDecodeToTheFramesAndBestIsNeverLarger)
{
    const AnimationCase& c = GetParam();
    testing::GeneratedAnimation anim = GenerateAnimation(c.kind, c.width, c.height, c.frames);
    // The first frame is encoded as a change from an all-zero picture, so it needs no special
    // case.
    Bytes shown(c.width * c.height, 0);
    for (size_t f = 0; f < anim.frames.size(); f++) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const Bytes& next = anim.frames[f];
        EncodedFrame best, original;
        ASSERT_TRUE(EncodeFrame(shown.data(), next.data(), next.size(), EncodeStyle::Best, &best));
        ASSERT_TRUE(
            EncodeFrame(shown.data(), next.data(), next.size(), EncodeStyle::Original, &original));
        EXPECT_EQ(decodeFrame(best, shown), next);
        EXPECT_EQ(decodeFrame(original, shown), next);
        // Compares the packed sizes, not deltaSize: Best may choose a longer format 40 delta if it
        // packs smaller.
        EXPECT_LE(best.data.size(), original.data.size());
        // Continues from the generated frame rather than the decoded one, so a wrong decode in one
        // frame does not spread to the next.
        shown = next;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, GeneratedAnimationTest, ::testing::ValuesIn(kAnimations),
                         CaseName());

TEST(OriginalStyleTest, Format40IsTheOriginalToolsLayout)
{
    // The end mark is the long form, 0x80 and a low-first word, with a word of zero.
    const Bytes end = {0x80, 0x00, 0x00};
    Bytes alternating;
    // Neighbours differ, so no fill can shorten the run, and over zeros the XOR values are the
    // bytes themselves.
    for (int i = 0; i < 128; i++)
        alternating.push_back(1 + i % 2);
    // Short forms are n for an XOR run and 0x80 | n for a skip, both up to 127, and 0x00, n, value
    // for a fill up to 255. Beyond that the word after 0x80 carries the count, and its top bits
    // tell the command: 0x0080 skips 128, 0x8080 starts a run of 128, 0xC100 fills 256.
    const struct
    {
        const char* name;
        Bytes prev, next, expected;
    } cases[] = {
        {"unchanged picture", {1, 2, 3}, {1, 2, 3}, end},
        {"XOR of the previous byte", {0x10, 0x10}, {0x11, 0x10}, Bytes{0x01, 0x01} + end},
        {"unchanged byte splits the run",
         {0, 0, 0},
         {1, 0, 2},
         Bytes{0x01, 1, 0x81, 0x01, 2} + end},
        {"three equal values stay a run",
         {0, 0, 0, 0},
         {5, 5, 5, 1},
         Bytes{0x04, 5, 5, 5, 1} + end},
        {"four equal values fill",
         {0, 0, 0, 0, 0},
         {5, 5, 5, 5, 1},
         Bytes{0x00, 0x04, 5, 0x01, 1} + end},
        {"no trailing skip", {0, 0, 0, 0}, {7, 0, 0, 0}, Bytes{0x01, 7} + end},
        {"skip of 127 is short", repeat(128, 0), repeat(127, 0) + Bytes{9},
         Bytes{0xFF, 0x01, 9} + end},
        {"skip of 128 is long", repeat(129, 0), repeat(128, 0) + Bytes{9},
         Bytes{0x80, 0x80, 0x00, 0x01, 9} + end},
        {"fill of 255 is short", repeat(255, 0), repeat(255, 3), Bytes{0x00, 0xFF, 3} + end},
        {"fill of 256 is long", repeat(256, 0), repeat(256, 3), Bytes{0x80, 0x00, 0xC1, 3} + end},
        {"run of 128 is long", repeat(128, 0), alternating,
         Bytes{0x80, 0x80, 0x80} + alternating + end},
    };
    for (const auto& c : cases) {
        Bytes out;
        Encode40(c.prev.data(), c.next.data(), c.next.size(), kOriginalLayout, &out);
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST(Format40LayoutTest, ChainsOfShortSkipsEndInSkipsOf127)
{
    const Delta40Layout chains{0, 3, 1000};
    const Bytes end = {0x80, 0x00, 0x00};
    // The remainder comes first and the skips of 127 follow: 300 is 46 + 127 + 127, written AE FF
    // FF. At 1000 this layout changes to the long form, 0x03E8 written low byte first.
    const struct
    {
        const char* name;
        unsigned int gap;
        Bytes skips;
    } cases[] = {
        {"one short skip", 127, {0xFF}},
        {"odd part first", 128, {0x81, 0xFF}},
        {"whole skips only", 254, {0xFF, 0xFF}},
        {"odd part before two", 300, {0x80 | 46, 0xFF, 0xFF}},
        {"long from the layout's limit", 1000, {0x80, 0xE8, 0x03}},
    };
    for (const auto& c : cases) {
        // One byte more than the gap, so that a changed byte follows it; unchanged bytes at the
        // end of a picture get no skip command.
        const Bytes prev(c.gap + 1, 0);
        Bytes next = prev;
        next.back() = 9;
        Bytes out;
        Encode40(prev.data(), next.data(), next.size(), chains, &out);
        EXPECT_EQ(out, c.skips + Bytes({0x01, 9}) + end) << c.name;
    }
}

// The scans for the next changed byte, the next unchanged one and the end of a run of equal
// values read a word at a time: each boundary is put at every place in the first three words,
// and the unchanged byte is followed by a 0x01, which a test for zero bytes may also flag.
TEST(Format40LayoutTest, BoundariesAtEveryPlaceInAWord)
{
    const Bytes end = {0x80, 0x00, 0x00};
    // With k at most 24, each count stays within the short commands, and only the place of the
    // boundary varies.
    for (unsigned int k = 1; k <= 24; k++) {
        SCOPED_TRACE("boundary after " + std::to_string(k) + " bytes");
        const Bytes zeros(k + 24, 0);
        Bytes distinct; // no two neighbours equal, so no fill
        // Values 2 and 3 are never zero, so each byte counts as changed against the zero picture.
        for (unsigned int i = 0; i < k; i++)
            distinct.push_back(static_cast<unsigned char>(2 + i % 2));
        // Each picture is k + 24 bytes long, the length of zeros. In the last case the expected
        // form changes at four equal values: k = 3 gives 04 05 05 05 06, while k = 4 gives 00 04
        // 05 01 06.
        const struct
        {
            const char* name;
            Bytes next, expected;
        } cases[] = {
            {"first change", repeat(k, 0) + Bytes{9} + repeat(23, 0),
             Bytes{static_cast<unsigned char>(0x80 | k), 0x01, 9} + end},
            {"first unchanged byte", distinct + Bytes{0, 1} + repeat(22, 0),
             Bytes{static_cast<unsigned char>(k)} + distinct + Bytes{0x81, 0x01, 1} + end},
            {"end of equal values", repeat(k, 5) + Bytes{6} + repeat(23, 0),
             k >= 4 ? Bytes{0x00, static_cast<unsigned char>(k), 5, 0x01, 6} + end
                    : Bytes{static_cast<unsigned char>(k + 1)} + repeat(k, 5) + Bytes{6} + end},
        };
        for (const auto& c : cases) {
            Bytes out;
            Encode40(zeros.data(), c.next.data(), c.next.size(), kOriginalLayout, &out);
            EXPECT_EQ(out, c.expected) << c.name;
        }
    }
}

// Inputs that exercise every command of format 80: literals, fills, relative copies that
// overlap what they write, short and long absolute copies, far and near sources.
std::vector<std::pair<std::string, Bytes>> format80Inputs()
{
    testing::TestRng rng(7);
    Bytes noise(5000);
    for (auto& b : noise)
        b = static_cast<unsigned char>(rng.next() >> 24);
    Bytes tiles;
    // Rows repeat every 16, so the same bytes return 160 * 16 = 2560 positions later, and the
    // first row of each tile is a run of 16 equal values.
    for (int row = 0; row < 400; row++)
        for (int x = 0; x < 160; x++)
            tiles.push_back(static_cast<unsigned char>((x / 16 * 37 + row % 16 * (x % 16)) & 0xFF));
    Bytes sparse(20000, 0);
    // Steps of 1 to 300 leave zero runs of many lengths between single non-zero bytes.
    for (size_t i = 0; i < sparse.size(); i += 1 + rng.below(300))
        sparse[i] = static_cast<unsigned char>(1 + rng.below(4));
    // The run of 65536 is one more than a 16-bit count can hold, so a single fill cannot cover it.
    return {
        {"empty", {}},
        {"one byte", {42}},
        {"run of 3", repeat(3, 5)},
        {"run of 65536", repeat(65536, 1)},
        {"noise", noise},
        {"noise then its repeat", noise + noise},
        {"tiles", tiles},
        {"sparse", sparse},
        {"alternating", Bytes(1000, 0) + repeat(500, 1) + Bytes(1000, 0)},
    };
}

TEST(Format80WriterTest, EveryWriterDecodesToItsInput)
{
    using Writer = void (*)(const unsigned char*, unsigned int, std::vector<unsigned char>*);
    const struct
    {
        const char* name;
        Writer write;
    } writers[] = {
        {"greedy", Encode80Greedy}, {"quick", Encode80Quick}, {"optimal", Encode80Optimal}};
    for (const auto& [name, in] : format80Inputs())
        for (const auto& w : writers) {
            SCOPED_TRACE(name + " by " + w.name);
            Bytes out;
            w.write(in.data(), in.size(), &out);
            // The 16 spare bytes let a decode that runs too long show up as a wrong count instead
            // of stopping at the buffer's end.
            Bytes back(in.size() + 16, 0xEE);
            ASSERT_EQ(Compression::decode80(out.data(), out.size(), back.data(), back.size()),
                      static_cast<int>(in.size()));
            back.resize(in.size());
            EXPECT_EQ(back, in);
        }
}

TEST(OriginalStyleTest, Format80IsGreedyWithFillsFrom65)
{
    Bytes distinct;
    for (int i = 0; i < 64; i++)
        distinct.push_back(i + 1);
    // Repeated once, these 20 bytes give a match longer than 10 whose source is position 0.
    const Bytes first20(distinct.begin(), distinct.begin() + 20);
    // Literals are 0x80 | n, and 0x80 alone ends the data. An absolute copy is 0xC0 | (n - 3) with
    // a low-first position: FC 00 00 copies 63 bytes from 0, reading bytes it has just written.
    // The relative copy 10 03 takes 1 + 3 = 4 bytes from 3 back.
    const struct
    {
        const char* name;
        Bytes in, expected;
    } cases[] = {
        {"empty", {}, {0x80}},
        {"run of 65 fills", repeat(65, 'A'), {0xFE, 0x41, 0x00, 'A', 0x80}},
        {"run of 64 is a byte and its copy", repeat(64, 'A'), {0x81, 'A', 0xFC, 0x00, 0x00, 0x80}},
        {"short repeat copies relative",
         {'A', 'B', 'C', 'A', 'B', 'C', 'A'},
         {0x83, 'A', 'B', 'C', 0x10, 0x03, 0x80}},
        {"match over 10 copies absolute", first20 + first20,
         Bytes{0x80 | 20} + first20 + Bytes{0xC0 | 17, 0x00, 0x00, 0x80}},
        {"literals of 63 at most", distinct,
         Bytes{0x80 | 63} + Bytes(distinct.begin(), distinct.begin() + 63) + Bytes{0x81, 64, 0x80}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Encode80(c.in.data(), c.in.size(), EncodeStyle::Original), c.expected) << c.name;
}

// A full 320 x 200 picture drawn over zeros with no zero byte and no two equal neighbours: its
// delta is one XOR run of every byte, 15 bytes of commands over the expansion buffer.
Bytes noRepeatPicture()
{
    Bytes picture(kMaxFrameDelta);
    // Values run from 1 to 255 and start again at 1, so neither a zero nor an equal pair appears
    // at the wrap. A long run holds at most 16383 bytes, so 64000 bytes need four commands of 3
    // bytes, and the end mark adds 3 more: the 15 over.
    for (size_t i = 0; i < picture.size(); i++)
        picture[i] = 1 + i % 255;
    return picture;
}

TEST(FrameLimitTest, PictureWithoutRepeatsIsRefused)
{
    const Bytes zeros(kMaxFrameDelta, 0);
    const Bytes next = noRepeatPicture();
    for (EncodeStyle style : {EncodeStyle::Best, EncodeStyle::Original}) {
        EncodedFrame frame;
        // Old contents are put in first, to show that a refusal clears the frame rather than
        // leaving it as it was.
        frame.data = {1, 2, 3};
        EXPECT_FALSE(EncodeFrame(zeros.data(), next.data(), next.size(), style, &frame));
        EXPECT_TRUE(frame.data.empty());
        EXPECT_EQ(frame.deltaSize, 0u);
    }
}

TEST(FrameLimitTest, OneFillOf40BringsTheSamePictureUnderTheLimit)
{
    const Bytes zeros(kMaxFrameDelta, 0);
    Bytes next = noRepeatPicture();
    // In long runs the delta takes 1000 + 3 bytes before the fill, 3 for the fill, 62960 + 12
    // after it and 3 for the end: 63981, under the 64000 allowed.
    std::fill(next.begin() + 1000, next.begin() + 1040, 7); // neighbours 235 and 21
    for (EncodeStyle style : {EncodeStyle::Best, EncodeStyle::Original}) {
        EncodedFrame frame;
        ASSERT_TRUE(EncodeFrame(zeros.data(), next.data(), next.size(), style, &frame));
        EXPECT_LE(frame.deltaSize, kMaxFrameDelta);
        EXPECT_EQ(decodeFrame(frame, zeros), next);
    }
}

} // namespace
} // namespace vorn
