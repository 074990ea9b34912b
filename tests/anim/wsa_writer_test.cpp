/*
 * Checks that what WriteWsa encodes comes back unchanged through ParseWsaHeader, FrameData and
 * PlayFrames, and that options it cannot store are refused with an exact message and an emptied
 * output. One parameterized suite sends three small pictures through combinations of header
 * length, palette, loop and continuation; a second one holds the refusals. Single tests cover byte
 * positions, very long tables, files without frame data, the order of encoding and agreement with
 * kWsaLayouts. The tests share only the builders for pictures and options, and each test writes
 * into its own buffer.
 */
#include "anim/wsa_writer.h"
#include "support/named_case.h"

#include "anim/wsa_fixtures.h"
#include "anim/wsa_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>

using namespace vorn;
using namespace vorn::fixtures;

namespace {

// At 9 x 7 a picture has 63 pixels. Width and height differ, so a swap of the two header fields
// would show.
constexpr unsigned int kWidth = 9;
constexpr unsigned int kHeight = 7;

// Three pictures: a gradient, a few pixels changed, then a block filled.
std::vector<Bytes> Pictures()
{
    std::vector<Bytes> p(3, Bytes(kWidth * kHeight));
    // The cast wraps the gradient at 256: pixel 36 is 36 * 7 + 3 = 255 and pixel 37 is 262 - 256 =
    // 6.
    for (size_t i = 0; i < p[0].size(); i++)
        p[0][i] = static_cast<unsigned char>(i * 7 + 3);
    p[1] = p[0];
    // Pixel 0 was 3 and pixel 40 was 27, so both really change: to 0 and to 27 ^ 0x55 = 78.
    p[1][0] = 0;
    p[1][40] ^= 0x55;
    p[2] = p[1];
    // Fills pixels 10 to 29, from row 1, column 1 to row 3, column 2, so the change runs across
    // row ends. None of the 20 pixels was 0xEE before.
    std::fill(p[2].begin() + 10, p[2].begin() + 30, 0xEE);
    return p;
}

struct RoundTrip
{
    std::string name;
    WsaWriteOptions options;
};

VORN_PRINT_CASE_BY_NAME(RoundTrip)

std::vector<RoundTrip> RoundTrips()
{
    // Static because the options hold a bare pointer to these bytes, and the tests run long after
    // this function has returned.
    static const Bytes palette = TestPalette();
    std::vector<RoundTrip> cases;
    for (unsigned int length : {14u, 12u, 10u, 8u})
        for (bool withPalette : {false, true})
            for (bool loop : {false, true})
                for (bool continuation : {false, true}) {
                    // The writer refuses a palette in these two layouts, which the refusal suite
                    // checks. That leaves 32 - 8 = 24 cases.
                    if (withPalette && (length == 12 || length == 8))
                        continue;
                    RoundTrip c;
                    // All four loop variables go into the name, so no two cases share one; the
                    // fullest is Header14PaletteLoopContinuation.
                    c.name = "Header" + std::to_string(length) + (withPalette ? "Palette" : "") +
                             (loop ? "Loop" : "") + (continuation ? "Continuation" : "");
                    c.options.headerLength = length;
                    c.options.palette = withPalette ? palette.data() : nullptr;
                    c.options.loop = loop;
                    c.options.continuation = continuation;
                    // The 14-byte layout gets x = 311, which needs more than one byte, and the
                    // 12-byte layout gets 255, the largest x its byte can hold. The shorter
                    // layouts keep the default position because they cannot store one.
                    if (length == 14) {
                        c.options.xpos = 320 - kWidth; // at the screen's corner
                        c.options.ypos = 200 - kHeight;
                    } else if (length == 12) {
                        c.options.xpos = 255;
                        c.options.ypos = 17;
                    }
                    cases.push_back(c);
                }
    return cases;
}

class WsaRoundTrip : public testing::TestWithParam<RoundTrip>
{
};

TEST_P(WsaRoundTrip, ReadsBackAsWrittenAndDecodesExactly)
{
    const WsaWriteOptions& o = GetParam().options;
    const std::vector<Bytes> pictures = Pictures();
    Bytes file;
    std::string problem;
    ASSERT_TRUE(WriteWsa(pictures, kWidth, kHeight, o, &file, &problem)) << problem;

    WsaHeader h;
    ASSERT_TRUE(ParseWsaHeader(file.data(), file.size(), &h, &problem)) << problem;
    EXPECT_EQ(h.headerLength, o.headerLength);
    // The 14- and 12-byte layouts are recognised without trying; the 10- and 8-byte ones are
    // expected to be found by trying.
    EXPECT_EQ(h.foundByTrying, o.headerLength <= 10);
    EXPECT_EQ(h.numFrames, 3u);
    EXPECT_EQ(h.width, kWidth);
    EXPECT_EQ(h.height, kHeight);
    EXPECT_EQ(h.xpos, o.xpos);
    EXPECT_EQ(h.ypos, o.ypos);
    EXPECT_EQ(h.storedLoop, o.loop);
    EXPECT_EQ(h.looping, o.loop && o.headerLength == 14); // the viewer's rule
    ASSERT_EQ(h.hasPalette, o.palette != nullptr);
    if (h.hasPalette) {
        EXPECT_TRUE(std::equal(o.palette, o.palette + 768, file.begin() + h.paletteOffset));
    }

    // The delta field: 37 above the largest expanded delta.
    Bytes start = o.continuation ? pictures[0] : Bytes(kWidth * kHeight, 0);
    size_t largest = 0;
    // The viewer's rule leaves h.looping false for a loop frame outside the 14-byte layout. This
    // copy of the header counts that frame as playable, so its delta takes part in the maximum
    // too.
    const WsaHeader stored = WithLoopFramePlayed(h);
    for (unsigned int i = 0; i < stored.PlayableFrames(); i++)
        if (!FrameData(stored, i).empty) {
            const FrameSpan s = FrameData(stored, i);
            // Each frame is applied to a fresh copy of the start picture because only deltaSize
            // matters here. The pixels are thrown away; PlayFrames below checks the real sequence.
            Bytes scratch = start;
            largest = std::max(largest, ApplyFrameData(file.data() + s.begin, s.end - s.begin,
                                                       scratch.data(), scratch.size())
                                            .deltaSize);
        }
    EXPECT_EQ(h.delta, largest + 37);

    EXPECT_EQ(FrameData(h, 0).empty, o.continuation);
    std::vector<unsigned int> damaged;
    const std::vector<Bytes> played = PlayFrames(file, WithLoopFramePlayed(h), start, &damaged);
    EXPECT_TRUE(damaged.empty());
    // The loop frame adds a fourth picture in every layout, since the header passed in has it
    // played even where the viewer would skip it.
    ASSERT_EQ(played.size(), o.loop ? 4u : 3u);
    for (size_t i = 0; i < 3; i++)
        EXPECT_EQ(played[i], pictures[i]) << "frame " << i;
    if (o.loop) {
        EXPECT_EQ(played[3], pictures[0]) << "the loop frame leads back to the first picture";
    }
}

INSTANTIATE_TEST_SUITE_P(Options, WsaRoundTrip, testing::ValuesIn(RoundTrips()), CaseName());

TEST(WsaWriter, FieldsLieWhereEachLayoutKeepsThem)
{
    const Bytes palette = TestPalette();
    const std::vector<Bytes> pictures = Pictures();
    Bytes file;
    std::string problem;
    WsaWriteOptions o;
    o.headerLength = 12;
    o.xpos = 200;
    o.ypos = 150;
    ASSERT_TRUE(WriteWsa(pictures, kWidth, kHeight, o, &file, &problem)) << problem;
    // The two delta bytes are taken from the file itself and so match by construction; the round
    // trip checks their value. This layout has one byte each for x and y, after width and height.
    EXPECT_EQ(Head(file, 12),
              (Bytes{3, 0, kWidth, 0, kHeight, 0, 200, 150, file[8], file[9], 0, 0}));
    // Three frames need five table entries, two more than there are frames, so the first frame
    // starts at 12 + 20 = 32.
    EXPECT_EQ(file[12], 12 + 4 * 5); // the first frame right after the table

    o.headerLength = 14;
    o.palette = palette.data();
    ASSERT_TRUE(WriteWsa(pictures, kWidth, kHeight, o, &file, &problem)) << problem;
    // Here the position comes before the size and takes two words. The last byte compared is the
    // low byte of the first table entry, 34; the palette's 768 bytes are 3 * 256 and would leave
    // that byte the same if counted.
    EXPECT_EQ(Head(file, 15), (Bytes{3, 0, 200, 0, 150, 0, kWidth, 0, kHeight, 0, file[10],
                                     file[11], 1, 0, 14 + 4 * 5}));
}

// From 16380 frames on, the first entry of a short layout reaches the header's words at 10 and
// 12, which name and flag the 14-byte layout; the file must still read back as written.
TEST(WsaWriter, ManyFramesReadBackAsTheirShortLayout)
{
    // With the 8-byte header the table ends at 8 + 4 * 16402 = 65616, or 0x10050. The upper half
    // of that first entry, 1, lies in bytes 10 and 11.
    std::vector<Bytes> pictures(16400);
    for (size_t i = 0; i < pictures.size(); i++)
        pictures[i] = {static_cast<unsigned char>(i % 3)};
    for (unsigned int length : {10u, 8u}) {
        WsaWriteOptions o;
        o.headerLength = length;
        o.style = EncodeStyle::Original; // the quicker encoder: 1-pixel frames need no search
        Bytes file;
        std::string problem;
        ASSERT_TRUE(WriteWsa(pictures, 1, 1, o, &file, &problem)) << length << ": " << problem;
        // Makes sure the files really have something in those header words; with zeros there the
        // test would not reach the case it is about.
        ASSERT_NE(file[10] | file[11] | file[12] | file[13], 0);
        WsaHeader h;
        ASSERT_TRUE(ParseWsaHeader(file.data(), file.size(), &h, &problem)) << problem;
        EXPECT_EQ(h.headerLength, length);
        EXPECT_EQ(h.numFrames, 16400u);
        // Comparing the last picture is enough to cover the chain, because each delta builds on
        // the picture before it and an error would carry on. Its pixel is 16399 % 3 = 1, unlike
        // the starting 0.
        EXPECT_EQ(PlayFrames(file, h, {0}).back(), pictures.back()) << length;
    }
}

TEST(WsaWriter, SinglePictureAlreadyOnScreenStoresNoData)
{
    const std::vector<Bytes> pictures = {Pictures()[0]};
    WsaWriteOptions o;
    o.continuation = true;
    for (unsigned int length : {14u, 12u, 10u, 8u}) {
        o.headerLength = length;
        Bytes file;
        std::string problem;
        ASSERT_TRUE(WriteWsa(pictures, kWidth, kHeight, o, &file, &problem)) << problem;
        // One frame takes 1 + 2 = 3 entries of 4 bytes, so the file ends with its table. The
        // reader must still tell the four layouts apart without any frame data to go by.
        EXPECT_EQ(file.size(), length + 12u); // the header and three entries
        WsaHeader h;
        ASSERT_TRUE(ParseWsaHeader(file.data(), file.size(), &h, &problem)) << problem;
        EXPECT_EQ(h.headerLength, length);
        EXPECT_TRUE(FrameData(h, 0).empty);
    }
}

// One call that must fail, with the complete message expected for it.
struct Refusal
{
    const char* name;
    WsaWriteOptions options;
    std::vector<Bytes> pictures;
    unsigned int width, height;
    const char* problem;
};

VORN_PRINT_CASE_BY_NAME(Refusal)

class WsaWriterRefuses : public testing::TestWithParam<Refusal>
{
};

TEST_P(WsaWriterRefuses, WithAReadableProblem)
{
    const Refusal& c = GetParam();
    // Starts with bytes in it, so that the final check proves a refused write clears the caller's
    // buffer.
    Bytes file = {1, 2, 3};
    std::string problem;
    EXPECT_FALSE(WriteWsa(c.pictures, c.width, c.height, c.options, &file, &problem));
    EXPECT_EQ(problem, c.problem);
    EXPECT_TRUE(file.empty());
}

WsaWriteOptions Layout(unsigned int length, unsigned int x = 0, unsigned int y = 0)
{
    WsaWriteOptions o;
    o.headerLength = length;
    o.xpos = x;
    o.ypos = y;
    return o;
}

WsaWriteOptions WithPalette(unsigned int length)
{
    // Static for the same reason as in RoundTrips: the returned options keep a pointer to it.
    static const Bytes palette = TestPalette();
    WsaWriteOptions o = Layout(length);
    o.palette = palette.data();
    return o;
}

WsaWriteOptions WithLoop(unsigned int length)
{
    WsaWriteOptions o = Layout(length);
    o.loop = true;
    return o;
}

// Every pixel of the screen changes to a different value: no delta of 64000 bytes holds that.
std::vector<Bytes> Noise()
{
    Bytes p(64000);
    // A fixed seed gives the same noise on every run, and the unsigned multiplication wraps by
    // definition. The first step leaves 16838 in the upper half, and 1 + 16838 % 255 = 9. Values
    // run from 1 to 255, never 0, so every pixel differs from the blank start.
    uint32_t x = 1;
    for (unsigned char& b : p) {
        x = x * 1103515245 + 12345;
        b = static_cast<unsigned char>(1 + (x >> 16) % 255);
    }
    return {p};
}

// Several cases sit one step past a limit: x = 312 gives 312 + 9 = 321 and y = 194 gives 194 + 7 =
// 201, while the round trip accepts 311 and 193. The far position guards against overflow, since
// 0xFFFFFFFF + 7 wraps to 6 in 32 bits and would seem to fit.
INSTANTIATE_TEST_SUITE_P(
    Refusals, WsaWriterRefuses,
    testing::Values(Refusal{"HeaderLength", Layout(9), Pictures(), kWidth, kHeight,
                            "the header length must be 14, 12, 10 or 8 bytes"},
                    Refusal{"NoPictures", Layout(14), {}, kWidth, kHeight, "there are no pictures"},
                    Refusal{"TooManyPictures", Layout(14), std::vector<Bytes>(65536, Bytes{0}), 1,
                            1, "there are more than 65535 pictures"},
                    Refusal{"ZeroWidth",
                            Layout(14),
                            {{}},
                            0,
                            7,
                            "the frame size 0 x 7 is not within 1 x 1 to 320 x 200"},
                    Refusal{"WiderThanScreen",
                            Layout(14),
                            {Bytes(321)},
                            321,
                            1,
                            "the frame size 321 x 1 is not within 1 x 1 to 320 x 200"},
                    Refusal{"PicturesDifferInSize",
                            Layout(14),
                            {Bytes(63), Bytes(62)},
                            kWidth,
                            kHeight,
                            "picture 1 is not 9 x 7 pixels"},
                    Refusal{"PositionIn10Byte", Layout(10, 1, 0), Pictures(), kWidth, kHeight,
                            "the 10-byte layout cannot hold a position"},
                    Refusal{"PositionIn8Byte", Layout(8, 0, 1), Pictures(), kWidth, kHeight,
                            "the 8-byte layout cannot hold a position"},
                    Refusal{"PositionBeyondByte", Layout(12, 256, 0), Pictures(), kWidth, kHeight,
                            "the 12-byte layout cannot hold a position beyond 255"},
                    Refusal{"OffTheScreen", Layout(14, 312, 0), Pictures(), kWidth, kHeight,
                            "the animation does not fit the screen at (312, 0)"},
                    Refusal{"OffTheScreenBelow", Layout(12, 0, 194), Pictures(), kWidth, kHeight,
                            "the animation does not fit the screen at (0, 194)"},
                    Refusal{"FarOffTheScreen", Layout(14, 0, 0xFFFFFFFF), Pictures(), kWidth,
                            kHeight, "the animation does not fit the screen at (0, 4294967295)"},
                    Refusal{"PaletteIn12Byte", WithPalette(12), Pictures(), kWidth, kHeight,
                            "the 12-byte layout cannot hold a palette"},
                    Refusal{"PaletteIn8Byte", WithPalette(8), Pictures(), kWidth, kHeight,
                            "the 8-byte layout cannot hold a palette"},
                    Refusal{"DeltaTooLarge", Layout(14), Noise(), 320, 200,
                            "the change to picture 0 needs more than 64000 bytes of delta"}),
    CaseName());

// A caller may encode the frames in any order (on threads of its own): the file is the same, and
// of several frames that cannot be encoded the first is named.
TEST(WsaWriter, FramesEncodedInAnyOrderGiveTheSameFile)
{
    WsaWriteOptions backwards = WithLoop(14);
    std::vector<size_t> called;
    backwards.forEachFrame = [&](size_t count, const std::function<bool(size_t)>& encode) {
        // Testing before the decrement lets the unsigned index reach 0 without wrapping: a count
        // of 4 gives 3, 2, 1, 0.
        for (size_t i = count; i-- > 0;) {
            called.push_back(i);
            // The result is ignored, so encoding goes on after a failure and the writer itself has
            // to find the first frame that failed.
            encode(i);
        }
    };
    Bytes inOrder, reversed;
    std::string problem;
    ASSERT_TRUE(WriteWsa(Pictures(), kWidth, kHeight, WithLoop(14), &inOrder, &problem));
    ASSERT_TRUE(WriteWsa(Pictures(), kWidth, kHeight, backwards, &reversed, &problem));
    // Checked before the refused write below, because that write uses the same hook and the list
    // is never cleared.
    EXPECT_EQ(called, (std::vector<size_t>{3, 2, 1, 0})); // three frames and the loop frame
    EXPECT_EQ(reversed, inOrder);

    // Going from noise back to blank changes every pixel as well, so picture 2 fails too, and is
    // tried before picture 1. The message must still name picture 1.
    std::vector<Bytes> pictures = {Bytes(64000, 0), Noise()[0], Bytes(64000, 0)};
    EXPECT_FALSE(WriteWsa(pictures, 320, 200, backwards, &reversed, &problem));
    EXPECT_EQ(problem, "the change to picture 1 needs more than 64000 bytes of delta");
    EXPECT_TRUE(reversed.empty());
}

// The layout table, the writer and the reader agree: a layout takes a position or a palette
// exactly when the table says it stores one, and reads it back; every layout stores a loop
// frame, which is played where the table says.
TEST(WsaWriter, EachLayoutStoresWhatTheLayoutTableSays)
{
    const std::vector<Bytes> pictures = {Bytes(4, 1), Bytes(4, 2)};
    for (const WsaLayout& layout : kWsaLayouts) {
        const unsigned int L = layout.headerLength;
        // Each entry pairs a request with the table's answer. Position 300 does not fit a byte, so
        // it separates layouts with word positions from those with byte positions, while (3, 4)
        // fits both.
        struct
        {
            const char* what;
            WsaWriteOptions options;
            bool stores;
        } const asks[] = {
            {"a position", Layout(L, 3, 4), layout.position != PositionField::None},
            {"a word position", Layout(L, 300, 4), layout.position == PositionField::Words},
            {"a palette", WithPalette(L), layout.palette},
            {"a loop frame", WithLoop(L), true},
        };
        for (const auto& ask : asks) {
            Bytes file;
            std::string problem;
            const bool written = WriteWsa(pictures, 2, 2, ask.options, &file, &problem);
            EXPECT_EQ(written, ask.stores) << L << "-byte layout, " << ask.what << ": " << problem;
            // A refusal leaves no file to read back; that it was the right answer has been checked
            // above.
            if (!written)
                continue;
            WsaHeader h;
            ASSERT_TRUE(ParseWsaHeader(file.data(), file.size(), &h, &problem)) << problem;
            EXPECT_EQ(h.headerLength, L);
            EXPECT_EQ(h.xpos, ask.options.xpos) << L << ", " << ask.what;
            EXPECT_EQ(h.hasPalette, ask.options.palette != nullptr) << L << ", " << ask.what;
            EXPECT_EQ(h.storedLoop, ask.options.loop) << L << ", " << ask.what;
            // Storing a loop frame and playing it are separate: storedLoop follows the request in
            // every layout, looping only where the table has playsLoopFrame set.
            EXPECT_EQ(h.looping, ask.options.loop && layout.playsLoopFrame)
                << L << ", " << ask.what;
        }
    }
    // A length between two real layouts must give null, not the nearest entry.
    EXPECT_EQ(FindWsaLayout(11), nullptr);
}

} // namespace
