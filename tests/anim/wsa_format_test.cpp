#include "anim/wsa_format.h"
#include "support/named_case.h"

#include "anim/wsa_fixtures.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace vorn;
using namespace vorn::fixtures;

namespace {

struct Parsed
{
    bool ok = false;
    WsaHeader header;
    std::string problem;
};

Parsed Parse(const Bytes& file)
{
    Parsed p;
    p.ok = ParseWsaHeader(file.data(), file.size(), &p.header, &p.problem);
    return p;
}

// Three 4 x 3 frames: pixel 0 becomes 1, pixels 1-2 become 2, then pixel 0 goes back to 0.
const std::vector<Bytes> kFrames = {XorFrame(0, 1, 1), XorFrame(1, 2, 2), XorFrame(0, 1, 1)};
const std::vector<Bytes> kPictures = {
    {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

struct LayoutCase
{
    const char* name;
    unsigned int headerLength;
    bool palette;
    unsigned int xpos, ypos, delta;
    bool foundByTrying;
};

VORN_PRINT_CASE_BY_NAME(LayoutCase)

class WsaLayout : public testing::TestWithParam<LayoutCase>
{
};

TEST_P(WsaLayout, ReadsHeaderTableAndFrames)
{
    const LayoutCase& c = GetParam();
    WsaFile f = Animation(c.headerLength, 4, 3, kFrames, nullptr, c.palette);
    f.xpos = c.xpos;
    f.ypos = c.ypos;
    f.delta = c.delta;
    const Bytes file = f.Build();

    const Parsed p = Parse(file);
    ASSERT_TRUE(p.ok) << p.problem;
    const WsaHeader& h = p.header;
    EXPECT_EQ(h.headerLength, c.headerLength);
    EXPECT_EQ(h.foundByTrying, c.foundByTrying);
    EXPECT_EQ(h.numFrames, 3u);
    EXPECT_EQ(h.width, 4u);
    EXPECT_EQ(h.height, 3u);
    EXPECT_EQ(h.xpos, c.xpos);
    EXPECT_EQ(h.ypos, c.ypos);
    EXPECT_EQ(h.delta, c.delta); // unsigned, also above 32767
    EXPECT_EQ(h.hasPalette, c.palette);
    EXPECT_FALSE(h.looping);
    if (c.palette) {
        EXPECT_EQ(h.paletteOffset, f.TableEnd());
        EXPECT_EQ(Bytes(file.begin() + h.paletteOffset, file.begin() + h.paletteOffset + 768),
                  TestPalette());
    }
    ASSERT_EQ(h.offsets.size(), 5u);
    EXPECT_EQ(h.offsets[0], f.DataStart());
    EXPECT_EQ(h.offsets[3], file.size());
    EXPECT_EQ(h.offsets[4], 0u);
    EXPECT_EQ(PlayFrames(file, h, Bytes(12, 0)), kPictures);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, WsaLayout,
    testing::Values(LayoutCase{"Header14", 14, false, 100, 50, 0x9000, false},
                    LayoutCase{"Header14WithPalette", 14, true, 316, 197, 0x8001, false},
                    LayoutCase{"Header12", 12, false, 7, 255, 0xFFFF, false},
                    LayoutCase{"Header10", 10, false, 0, 0, 0xFFFF, true},
                    LayoutCase{"Header10WithPalette", 10, true, 0, 0, 0x0025, true},
                    LayoutCase{"Header8", 8, false, 0, 0, 0x8000, true}),
    CaseName());

// The starts of shipped files in the short layouts, rebuilt with frames of our own.
TEST(WsaShortLayouts, TenByteHeaderWithTableAt10)
{
    WsaFile f = Animation(10, 320, 112, std::vector<Bytes>(18, XorFrame(0, 1, 1)));
    f.delta = 0x1a63;
    const Bytes file = f.Build();
    ASSERT_EQ(Head(file, 14), (Bytes{0x12, 0, 0x40, 1, 0x70, 0, 0x63, 0x1a, 0, 0, 0x5a, 0, 0, 0}));

    const Parsed p = Parse(file);
    ASSERT_TRUE(p.ok) << p.problem;
    EXPECT_EQ(p.header.headerLength, 10u);
    EXPECT_TRUE(p.header.foundByTrying);
    EXPECT_EQ(p.header.numFrames, 18u);
    EXPECT_EQ(p.header.width, 320u);
    EXPECT_EQ(p.header.height, 112u);
    EXPECT_EQ(p.header.delta, 6755u);
    EXPECT_EQ(p.header.offsets[0], 90u); // 10 + 4 x 20
}

TEST(WsaShortLayouts, EightByteHeaderWithTableAt8)
{
    WsaFile f = Animation(8, 24, 49, std::vector<Bytes>(9, XorFrame(0, 1, 1)));
    f.delta = 0x045f;
    const Bytes file = f.Build();
    ASSERT_EQ(Head(file, 12), (Bytes{9, 0, 0x18, 0, 0x31, 0, 0x5f, 4, 0x34, 0, 0, 0}));

    const Parsed p = Parse(file);
    ASSERT_TRUE(p.ok) << p.problem;
    EXPECT_EQ(p.header.headerLength, 8u);
    EXPECT_TRUE(p.header.foundByTrying);
    EXPECT_EQ(p.header.numFrames, 9u);
    EXPECT_EQ(p.header.width, 24u);
    EXPECT_EQ(p.header.height, 49u);
    EXPECT_EQ(p.header.offsets[0], 52u); // 8 + 4 x 11
}

TEST(WsaShortLayouts, TenByteHeaderWithoutFrameZero)
{
    std::vector<Bytes> frames(22, XorFrame(0, 1, 1));
    frames[0].clear();
    WsaFile f = Animation(10, 304, 120, frames);
    f.delta = 0x2490;
    const Bytes file = f.Build();
    ASSERT_EQ(Head(file, 18),
              (Bytes{0x16, 0, 0x30, 1, 0x78, 0, 0x90, 0x24, 0, 0, 0, 0, 0, 0, 0x6a, 0, 0, 0}));

    const Parsed p = Parse(file);
    ASSERT_TRUE(p.ok) << p.problem;
    EXPECT_EQ(p.header.headerLength, 10u);
    EXPECT_EQ(p.header.offsets[0], 0u);
    EXPECT_EQ(p.header.offsets[1], 106u); // 10 + 4 x 24
    EXPECT_TRUE(FrameData(p.header, 0).empty);
}

TEST(WsaPalette, EveryNonZeroEntryPointsPastThePalette)
{
    // numFrames 3: the table at 14 to 33, the palette at 34 to 801, stored entry 34 means 802.
    const Bytes file = Animation(14, 4, 3, kFrames, nullptr, true).Build();
    const Parsed p = Parse(file);
    ASSERT_TRUE(p.ok) << p.problem;
    EXPECT_EQ(file[14], 34);
    EXPECT_EQ(p.header.paletteOffset, 34u);
    EXPECT_EQ(p.header.offsets[0], 802u);
}

TEST(WsaPalette, FlagBitsOtherThanBitZeroGiveNoPalette)
{
    for (unsigned int flags : {0xFEu, 0x0100u, 0xFF00u}) {
        WsaFile f = Animation(14, 4, 3, kFrames);
        f.flags = flags;
        const Parsed p = Parse(f.Build());
        ASSERT_TRUE(p.ok) << p.problem;
        EXPECT_FALSE(p.header.hasPalette) << flags;
        EXPECT_EQ(p.header.offsets[0], f.DataStart()) << flags;
    }
}

struct ZeroEntryCase
{
    const char* name;
    unsigned int headerLength;
    bool palette;
};

VORN_PRINT_CASE_BY_NAME(ZeroEntryCase)

class WsaZeroEntry : public testing::TestWithParam<ZeroEntryCase>
{
};

// An entry of 0 is a frame without data: it leaves the frame buffer alone, stays 0 even with a
// palette (768 would decode the palette as a frame) and the frame before it runs on to the next
// non-zero entry.
TEST_P(WsaZeroEntry, FrameWithoutDataChangesNothing)
{
    const ZeroEntryCase& c = GetParam();
    const Bytes frame1 = XorFrame(1, 2, 2);
    const Bytes frame3 = XorFrame(0, 1, 1);
    const WsaFile f = Animation(c.headerLength, 4, 3, {{}, frame1, {}, frame3}, nullptr, c.palette);
    const Bytes file = f.Build();
    const Parsed p = Parse(file);
    ASSERT_TRUE(p.ok) << p.problem;
    EXPECT_EQ(p.header.headerLength, c.headerLength);
    EXPECT_EQ(p.header.offsets[0], 0u);
    EXPECT_EQ(p.header.offsets[2], 0u);

    EXPECT_TRUE(FrameData(p.header, 0).empty);
    const FrameSpan span1 = FrameData(p.header, 1);
    EXPECT_EQ(span1.begin, f.DataStart());
    EXPECT_EQ(span1.end, f.DataStart() + frame1.size()); // where frame 3 begins
    EXPECT_TRUE(FrameData(p.header, 2).empty);

    const Bytes screen = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    const std::vector<Bytes> pictures = PlayFrames(file, p.header, screen);
    EXPECT_EQ(pictures[0], screen);
    EXPECT_EQ(pictures[1], (Bytes{9, 11, 11, 9, 9, 9, 9, 9, 9, 9, 9, 9}));
    EXPECT_EQ(pictures[2], pictures[1]);
    EXPECT_EQ(pictures[3], (Bytes{8, 11, 11, 9, 9, 9, 9, 9, 9, 9, 9, 9}));
}

INSTANTIATE_TEST_SUITE_P(ZeroEntries, WsaZeroEntry,
                         testing::Values(ZeroEntryCase{"Header14", 14, false},
                                         ZeroEntryCase{"Header14WithPalette", 14, true},
                                         ZeroEntryCase{"Header12", 12, false},
                                         ZeroEntryCase{"Header10", 10, false},
                                         ZeroEntryCase{"Header10WithPalette", 10, true},
                                         ZeroEntryCase{"Header8", 8, false}),
                         CaseName());

TEST(WsaZeroEntries, OrderIsCheckedAcrossThem)
{
    WsaFile f = Animation(14, 4, 3, {XorFrame(0, 1, 1), {}, XorFrame(0, 1, 1)});
    EXPECT_TRUE(Parse(f.Build()).ok);
    std::swap(f.table[0], f.table[2]);
    EXPECT_EQ(Parse(f.Build()).problem, "frame 2 begins before frame 0");
}

TEST(WsaZeroEntries, LastFrameWithoutEndRunsToTheEndOfTheFile)
{
    WsaFile f = Animation(14, 4, 3, {XorFrame(0, 1, 1)});
    f.table[1] = 0;
    f.body.push_back(0xAA); // after the end command: never decoded
    const Bytes file = f.Build();
    const Parsed p = Parse(file);
    ASSERT_TRUE(p.ok) << p.problem;
    EXPECT_EQ(FrameData(p.header, 0).end, file.size());
    std::vector<unsigned int> damaged;
    EXPECT_EQ(PlayFrames(file, p.header, Bytes(12, 0), &damaged)[0], kPictures[0]);
    EXPECT_TRUE(damaged.empty());
}

TEST(WsaZeroEntries, NoFramesLeaveNothingToPlay)
{
    const Parsed p = Parse(Animation(14, 4, 3, {}).Build());
    ASSERT_TRUE(p.ok) << p.problem;
    EXPECT_EQ(p.header.numFrames, 0u);
    EXPECT_EQ(p.header.offsets.size(), 2u);
    EXPECT_EQ(p.header.PlayableFrames(), 0u);
}

// The loop frame, the way back from the last picture to the first, is played in the 14-byte
// layout only; in the short layouts the last entry is not read at all.
TEST(WsaLoopFrame, PlayedAfterTheCountedFramesIn14ByteLayout)
{
    const Bytes back = Literal80(Concat({XorFill40(1, 1), XorFill40(2, 2), kEnd40}));
    const WsaFile f = Animation(14, 4, 3, kFrames, &back, true);
    const Bytes file = f.Build();
    const Parsed p = Parse(file);
    ASSERT_TRUE(p.ok) << p.problem;
    EXPECT_EQ(p.header.numFrames, 3u);
    EXPECT_TRUE(p.header.looping);
    EXPECT_EQ(p.header.PlayableFrames(), 4u);
    const FrameSpan loop = FrameData(p.header, 3);
    EXPECT_EQ(loop.end - loop.begin, back.size());
    EXPECT_EQ(loop.end, file.size());
    EXPECT_EQ(PlayFrames(file, p.header, Bytes(12, 0))[3], kPictures[0]);
}

TEST(WsaLoopFrame, ZeroLastEntryIsNoLoopFrame)
{
    const Parsed p = Parse(Animation(14, 4, 3, kFrames, nullptr, true).Build());
    ASSERT_TRUE(p.ok) << p.problem;
    EXPECT_FALSE(p.header.looping);
    EXPECT_EQ(p.header.offsets[4], 0u);
    EXPECT_EQ(p.header.PlayableFrames(), 3u);
}

TEST(WsaLoopFrame, IgnoredInTheOtherLayoutsEvenWhenItPointsAnywhere)
{
    const Bytes back = XorFrame(1, 2, 2);
    for (unsigned int length : {12u, 10u, 8u}) {
        WsaFile f = Animation(length, 4, 3, kFrames, &back);
        Parsed p = Parse(f.Build());
        ASSERT_TRUE(p.ok) << length << ": " << p.problem;
        EXPECT_EQ(p.header.headerLength, length);
        EXPECT_FALSE(p.header.looping) << length;
        EXPECT_EQ(p.header.PlayableFrames(), 3u) << length;

        f.table[4] = 0x7FFFFFFF;
        p = Parse(f.Build());
        ASSERT_TRUE(p.ok) << length << ": " << p.problem;
        EXPECT_FALSE(p.header.looping) << length;
    }
}

// Every layout stores loop frames; StoredLoopFrame finds them and says what is wrong with them,
// while the viewer's header plays them in the 14-byte layout only.
struct StoredLoopCase
{
    const char* name;
    unsigned int headerLength;
    bool palette;
    bool relative;     // lastEntry is added to the entry that ends the loop frame's data
    int64_t lastEntry; // else the entry as stored
    bool played;
    bool cutShort;
    bool backwards;
};

VORN_PRINT_CASE_BY_NAME(StoredLoopCase)

class WsaStoredLoop : public testing::TestWithParam<StoredLoopCase>
{
};

TEST_P(WsaStoredLoop, IsFoundInEveryLayoutAndCheckedWhereTheViewerNeverPlaysIt)
{
    const StoredLoopCase& c = GetParam();
    const Bytes back = Literal80(Concat({XorFill40(1, 1), XorFill40(2, 2), kEnd40}));
    WsaFile f = Animation(c.headerLength, 4, 3, kFrames, &back, c.palette);
    const uint32_t loopBegin = f.table[3];
    f.table[4] = static_cast<uint32_t>(c.relative ? f.table[4] + c.lastEntry : c.lastEntry);
    const Bytes file = f.Build();
    const Parsed p = Parse(file);
    ASSERT_TRUE(p.ok) << p.problem;
    ASSERT_EQ(p.header.headerLength, c.headerLength);
    EXPECT_TRUE(p.header.storedLoop);
    EXPECT_EQ(p.header.looping, c.played);
    EXPECT_EQ(p.header.PlayableFrames(), c.played ? 4u : 3u);

    const LoopFrame loop = StoredLoopFrame(p.header);
    EXPECT_TRUE(loop.stored);
    EXPECT_EQ(loop.played, c.played);
    EXPECT_EQ(loop.cutShort, c.cutShort);
    EXPECT_EQ(loop.backwards, c.backwards);
    ASSERT_FALSE(loop.span.empty);
    const size_t adjust = c.palette ? 768 : 0;
    EXPECT_EQ(loop.span.begin, loopBegin + adjust);
    EXPECT_LE(loop.span.end, file.size());
    if (!c.cutShort && !c.backwards) {
        EXPECT_EQ(loop.span.end - loop.span.begin, back.size());
        const WsaHeader widened = WithLoopFramePlayed(p.header);
        EXPECT_EQ(widened.PlayableFrames(), 4u);
        EXPECT_EQ(PlayFrames(file, widened, Bytes(12, 0))[3], kPictures[0]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WsaStoredLoop,
    testing::Values(
        StoredLoopCase{"Header14", 14, true, true, 0, true, false, false},
        StoredLoopCase{"Header12", 12, false, true, 0, false, false, false},
        StoredLoopCase{"Header10", 10, false, true, 0, false, false, false},
        StoredLoopCase{"Header10Palette", 10, true, true, 0, false, false, false},
        StoredLoopCase{"Header8", 8, false, true, 0, false, false, false},
        StoredLoopCase{"Header8CutShort", 8, false, true, 5, false, true, false},
        StoredLoopCase{"Header8FarPastTheEnd", 8, false, false, 0x7FFFFFFF, false, true, false},
        // One byte before the loop frame begins (its data is 13 bytes).
        StoredLoopCase{"Header10EndsBeforeItBegins", 10, false, true, -14, false, false, true},
        // With the palette's 768 bytes added the entry wraps past 2^32 to a small number.
        StoredLoopCase{"Header10PaletteWraps", 10, true, false, 0xFFFFFFFF, false, true, false}),
    CaseName());

TEST(WsaStoredLoop, NoneWhenTheLastEntryIsZero)
{
    for (unsigned int length : {14u, 12u, 10u, 8u}) {
        const Parsed p = Parse(Animation(length, 4, 3, kFrames).Build());
        ASSERT_TRUE(p.ok) << length << ": " << p.problem;
        EXPECT_FALSE(p.header.storedLoop) << length;
        EXPECT_FALSE(StoredLoopFrame(p.header).stored) << length;
        EXPECT_EQ(WithLoopFramePlayed(p.header).PlayableFrames(), 3u) << length;
    }
}

// Some shipped frames hold more bytes of format-40 commands than the frame has pixels.
TEST(WsaFrames, DeltaLongerThanTheFrameFitsTheExpansionBuffer)
{
    Bytes delta;
    for (int i = 0; i < 20; i++)
        delta.insert(delta.end(), {0x00, 0x00, 0x00}); // XOR 0 bytes: changes nothing
    delta = Concat({delta, XorFill40(4, 7), kEnd40});
    const Bytes data = Literal80(delta);
    Bytes frame(4, 0);
    const FrameResult r = ApplyFrameData(data.data(), data.size(), frame.data(), frame.size());
    EXPECT_FALSE(r.damaged) << r.why;
    EXPECT_EQ(r.deltaSize, 67u);
    EXPECT_EQ(frame, (Bytes{7, 7, 7, 7}));
}

TEST(WsaFrames, ExpansionBufferStartsZeroedForEveryFrame)
{
    // Leaves 0x81 (skip 1) in the first 40 bytes of the expansion buffer.
    const Bytes dirty = Literal80(Concat({Bytes(40, 0x81), kEnd40}));
    // An XOR run of two bytes whose data is copied from expansion bytes 32 and 33, which this
    // frame never writes: they must read 0, whatever the previous frame left there.
    const Bytes reads = {0x81, 0x02, 0xFF, 0x02, 0x00, 0x20, 0x00, 0x83, 0x80, 0x00, 0x00, 0x80};
    Bytes frame(64, 5);
    for (int run = 0; run < 2; run++) {
        FrameResult r = ApplyFrameData(dirty.data(), dirty.size(), frame.data(), frame.size());
        ASSERT_FALSE(r.damaged) << r.why;
        r = ApplyFrameData(reads.data(), reads.size(), frame.data(), frame.size());
        ASSERT_FALSE(r.damaged) << r.why;
        EXPECT_EQ(frame, Bytes(64, 5));
    }
}

struct DamageCase
{
    const char* name;
    Bytes data;
    Bytes expected; // the 4-pixel frame after applying it to zeros
    const char* why;
};

VORN_PRINT_CASE_BY_NAME(DamageCase)

class WsaDamagedFrame : public testing::TestWithParam<DamageCase>
{
};

TEST_P(WsaDamagedFrame, IsAppliedAsFarAsItDecodes)
{
    const DamageCase& c = GetParam();
    Bytes frame(4, 0);
    const FrameResult r = ApplyFrameData(c.data.data(), c.data.size(), frame.data(), frame.size());
    EXPECT_TRUE(r.damaged);
    EXPECT_EQ(r.why, c.why);
    EXPECT_EQ(frame, c.expected);
}

const char* const kBroken80 = "its compressed data is broken or expands past 64000 bytes";
const char* const kBroken40 = "its delta is broken or runs past the frame";

INSTANTIATE_TEST_SUITE_P(
    Damage, WsaDamagedFrame,
    testing::Values(
        DamageCase{"NoData", {}, {0, 0, 0, 0}, kBroken80},
        // The whole delta is expanded, but the format-80 end command is missing.
        DamageCase{"NoEndCommand",
                   {0x87, 0x80, 0x03, 0xC0, 0x07, 0x80, 0x00, 0x00},
                   {7, 7, 7, 0},
                   kBroken80},
        // A second literal run that breaks off: the first one's fill is still applied.
        DamageCase{
            "CutInSecondRun", {0x84, 0x80, 0x02, 0xC0, 0x07, 0x85, 0x80}, {7, 7, 0, 0}, kBroken80},
        // A long XOR run of 4 whose last two data bytes were never expanded: the zeros after
        // what was expanded complete it.
        DamageCase{"CutLongXorRun", {0x85, 0x80, 0x04, 0x80, 0x05, 0x06}, {5, 6, 0, 0}, kBroken80},
        // A copy from before the start of the expansion.
        DamageCase{
            "CopyFromBeforeStart", {0x82, 0x01, 0x09, 0x00, 0x05, 0x80}, {9, 0, 0, 0}, kBroken80},
        DamageCase{"DeltaRunsPastTheFrame",
                   Literal80(Concat({XorFill40(2, 7), Skip40(10), XorFill40(1, 9), kEnd40})),
                   {7, 7, 0, 0},
                   kBroken40},
        DamageCase{"DeltaWithoutEnd", Literal80(XorFill40(3, 6)), {6, 6, 6, 0}, kBroken40}),
    CaseName());

// The named layout is taken when its reading is strict; otherwise a strict 10- or 8-byte
// reading wins over a merely consistent named one.
TEST(WsaLayoutChoice, ConsistentNamedLayoutIsReadWhenNothingIsStrict)
{
    // Four bytes between the table and frame 0: frames may begin anywhere.
    WsaFile f = Animation(14, 4, 3, kFrames);
    f.body.insert(f.body.begin(), 4, 0xEE);
    for (size_t i = 0; i < 4; i++)
        f.table[i] += 4;
    const Bytes file = f.Build();
    const Parsed p = Parse(file);
    ASSERT_TRUE(p.ok) << p.problem;
    EXPECT_EQ(p.header.headerLength, 14u);
    EXPECT_FALSE(p.header.foundByTrying);
    EXPECT_EQ(PlayFrames(file, p.header, Bytes(12, 0)), kPictures);
}

TEST(WsaLayoutChoice, StrictShortReadingWinsOverConsistentNamedOne)
{
    // Frame 0 starts with four zero bytes (two copies of bytes onto themselves), so the 14-byte
    // reading's extra last entry is 0 and its table, this file's shifted by one entry, holds
    // real increasing offsets: consistent, with a width of 256 (the delta) and a height of 0.
    std::vector<Bytes> frames = kFrames;
    frames[0].insert(frames[0].begin(), 4, 0x00);
    WsaFile f = Animation(10, 4, 3, frames);
    const Bytes file = f.Build();
    Parsed p = Parse(file);
    ASSERT_TRUE(p.ok) << p.problem;
    EXPECT_EQ(p.header.headerLength, 10u);
    EXPECT_TRUE(p.header.foundByTrying);
    EXPECT_EQ(PlayFrames(file, p.header, Bytes(12, 0)), kPictures);

    // Without a strict reading the same bytes are read as that harmless-looking 14-byte file.
    f.table[0] += 2;
    p = Parse(f.Build());
    ASSERT_TRUE(p.ok) << p.problem;
    EXPECT_EQ(p.header.headerLength, 14u);
    EXPECT_FALSE(p.header.foundByTrying);
    EXPECT_EQ(p.header.width, 256u);
    EXPECT_EQ(p.header.height, 0u);
}

// A file of one 8 x 4 frame at (40, 20) whose frame 0 begins 4 bytes after the table, so that its
// own reading is consistent but not strict. A delta of 22 (14-byte layout) or 20 (12-byte) is
// also where the 10- or 8-byte table would end, which makes that shorter reading strict too.
Bytes WithGapAndDelta(unsigned int headerLength, unsigned int delta, const Bytes& frame)
{
    WsaFile f = Animation(headerLength, 8, 4, {frame});
    f.xpos = 40;
    f.ypos = 20;
    f.delta = delta;
    f.body.insert(f.body.begin(), 4, 0xEE);
    for (size_t i = 0; i < 2; i++)
        f.table[i] += 4;
    return f.Build();
}

struct AmbiguousCase
{
    const char* name;
    Bytes file;
    unsigned int headerLength; // the reading taken
};

void PrintTo(const AmbiguousCase& c, std::ostream* os)
{
    *os << c.name;
}

class WsaAmbiguousLayout : public testing::TestWithParam<AmbiguousCase>
{
};

// When the named reading is consistent and a shorter one strict, the one whose frames decode
// wins; when neither decodes, the strict shorter one is taken, as without the ambiguity.
TEST_P(WsaAmbiguousLayout, ReadingWhoseFramesDecodeIsTaken)
{
    const AmbiguousCase& c = GetParam();
    const Parsed p = Parse(c.file);
    ASSERT_TRUE(p.ok) << p.problem;
    EXPECT_EQ(p.header.headerLength, c.headerLength);
    EXPECT_EQ(p.header.foundByTrying, c.headerLength < 12);
    if (c.headerLength < 12)
        return;
    EXPECT_EQ(p.header.width, 8u);
    EXPECT_EQ(p.header.height, 4u);
    EXPECT_EQ(p.header.xpos, 40u);
    EXPECT_EQ(p.header.ypos, 20u);
    std::vector<unsigned int> damaged;
    Bytes picture(32, 0);
    picture[0] = 5;
    EXPECT_EQ(PlayFrames(c.file, p.header, Bytes(32, 0), &damaged), std::vector<Bytes>{picture});
    EXPECT_TRUE(damaged.empty());
}

const Bytes kGoodFrame = XorFrame(0, 1, 5);
const Bytes kBrokenFrame = Literal80(XorFill40(3, 6)); // a delta without its end

INSTANTIATE_TEST_SUITE_P(
    Layouts, WsaAmbiguousLayout,
    testing::Values(AmbiguousCase{"Delta22Of14ByteFile", WithGapAndDelta(14, 22, kGoodFrame), 14},
                    AmbiguousCase{"Delta23Of14ByteFile", WithGapAndDelta(14, 23, kGoodFrame), 14},
                    AmbiguousCase{"Delta20Of12ByteFile", WithGapAndDelta(12, 20, kGoodFrame), 12},
                    AmbiguousCase{"NeitherDecodes", WithGapAndDelta(14, 22, kBrokenFrame), 10}),
    [](const testing::TestParamInfo<AmbiguousCase>& info) { return info.param.name; });

struct ErrorCase
{
    const char* name;
    Bytes file;
    const char* problem;
};

VORN_PRINT_CASE_BY_NAME(ErrorCase)

class WsaInvalidFile : public testing::TestWithParam<ErrorCase>
{
};

TEST_P(WsaInvalidFile, IsRefusedWithWhatIsWrong)
{
    const Parsed p = Parse(GetParam().file);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.problem, GetParam().problem);
}

WsaFile WithTable(unsigned int headerLength, std::vector<uint32_t> table, size_t bodySize)
{
    WsaFile f;
    f.headerLength = headerLength;
    f.numFrames = static_cast<unsigned int>(table.size() - 2);
    f.width = 4;
    f.height = 3;
    f.table = std::move(table);
    f.body.assign(bodySize, 0x80);
    return f;
}

Bytes Cut(Bytes file, size_t size)
{
    file.resize(size);
    return file;
}

WsaFile Sized(WsaFile f, unsigned int width, unsigned int height)
{
    f.width = width;
    f.height = height;
    return f;
}

WsaFile WithZeroDelta(WsaFile f)
{
    f.delta = 0;
    return f;
}

WsaFile WithPalette(WsaFile f)
{
    f.flags |= 1;
    return f;
}

// Tables of two frames in the 14-byte layout start their data at 30 and the file ends at 40.
INSTANTIATE_TEST_SUITE_P(
    Invalid, WsaInvalidFile,
    testing::Values(
        ErrorCase{"Empty", {}, "it is shorter than its header"},
        ErrorCase{"ShorterThan14ByteHeader",
                  {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
                  "it is shorter than its header"},
        ErrorCase{"ShorterThan12ByteHeader",
                  {1, 0, 4, 0, 3, 0, 0, 0, 1, 0, 0},
                  "it is shorter than its header"},
        ErrorCase{"TableRunsPastTheEnd", Cut(WithTable(14, {30, 35, 40, 0}, 10).Build(), 28),
                  "its frame table runs past the end of the file"},
        ErrorCase{"PaletteRunsPastTheEnd",
                  Cut(Animation(14, 4, 3, kFrames, nullptr, true).Build(), 100),
                  "its palette runs past the end of the file"},
        ErrorCase{"FramesTooLarge", Sized(Animation(14, 4, 3, kFrames), 4097, 4097).Build(),
                  "its frames are too large (4097 x 4097)"},
        ErrorCase{"FrameBeginsPastTheEnd", WithTable(14, {0, 41, 45, 0}, 10).Build(),
                  "frame 1 begins past the end of the file"},
        ErrorCase{"FrameRunsPastTheEnd", WithTable(14, {30, 35, 41, 0}, 10).Build(),
                  "frame 1 runs past the end of the file"},
        ErrorCase{"FrameOffsetsDecrease", WithTable(14, {35, 30, 40, 0}, 10).Build(),
                  "frame 1 begins before frame 0"},
        ErrorCase{"LastFrameEndsBeforeItBegins", WithTable(14, {30, 35, 32, 0}, 10).Build(),
                  "frame 1 ends before it begins"},
        ErrorCase{"LoopFrameRunsPastTheEnd", WithTable(14, {30, 35, 38, 41}, 10).Build(),
                  "frame 2 runs past the end of the file"},
        ErrorCase{"LoopFrameEndsBeforeItBegins", WithTable(14, {30, 35, 38, 36}, 10).Build(),
                  "frame 2 ends before it begins"},
        // With the palette counted the stored end comes to 2^32, which 32 bits hold as 0.
        ErrorCase{"LoopFrameEndWrapsWithThePalette",
                  WithPalette(WithTable(14, {30, 35, 38, 0xFFFFFD00}, 10)).Build(),
                  "frame 2 runs past the end of the file"},
        ErrorCase{"OnlyTheEndPointsPastTheEnd", WithTable(14, {0, 0, 41, 0}, 10).Build(),
                  "its frame table points past the end of the file"},
        // Named by nothing, the 10-byte layout's fault is told because its table begins where
        // that layout says.
        ErrorCase{"ShortLayoutFaultTold", WithTable(10, {26, 31, 37, 0}, 10).Build(),
                  "frame 1 runs past the end of the file"},
        // The word at 10 alone names the layout: a 14-byte header with delta 0 is read as a
        // 12-byte one, whose table then begins with frame 0's entry shifted 16 bits up.
        ErrorCase{"ZeroDeltaIsRead12Byte", WithZeroDelta(Animation(14, 4, 3, kFrames)).Build(),
                  "frame 0 begins past the end of the file"}),
    CaseName());

// What a reading that ParseWsaHeader accepts promises to its users.
void ExpectPlayable(const WsaHeader& h, size_t size, const std::string& label)
{
    ASSERT_EQ(h.offsets.size(), h.numFrames + 2u) << label;
    ASSERT_LE(h.headerLength + 4 * h.offsets.size(), size) << label;
    if (h.hasPalette) {
        EXPECT_EQ(h.paletteOffset, h.headerLength + 4 * h.offsets.size()) << label;
        EXPECT_LE(h.paletteOffset + 768, size) << label;
    }
    EXPECT_LE(static_cast<uint64_t>(h.width) * h.height, kMaxFrameArea) << label;
    EXPECT_TRUE(!h.looping || h.headerLength == 14) << label;
    uint32_t previous = 0;
    for (unsigned int i = 0; i <= h.PlayableFrames(); i++) {
        if (h.offsets[i] == 0)
            continue;
        EXPECT_LE(h.offsets[i], size) << label << " entry " << i;
        EXPECT_GE(h.offsets[i], previous) << label << " entry " << i;
        previous = h.offsets[i];
    }
    for (unsigned int i = 0; i < h.PlayableFrames(); i++) {
        const FrameSpan s = FrameData(h, i);
        EXPECT_LE(s.begin, s.end) << label << " frame " << i;
        EXPECT_LE(s.end, size) << label << " frame " << i;
    }
}

struct Tally
{
    int accepted = 0;
    int refused = 0;
};

// Parses `file` and, when it is accepted, plays every frame.
void TryDamaged(const Bytes& file, const std::string& label, Tally* tally)
{
    const Parsed p = Parse(file);
    if (!p.ok) {
        EXPECT_FALSE(p.problem.empty()) << label;
        tally->refused++;
        return;
    }
    tally->accepted++;
    ExpectPlayable(p.header, file.size(), label);
    PlayFrames(file, p.header, Bytes(static_cast<size_t>(p.header.width) * p.header.height, 0));
}

// Every truncation and single-byte change in the header and table of a file of each layout ends
// in a playable reading or a refusal, never in a read outside the file (the sanitizers watch).
TEST(WsaDamagedFile, EndsInAPlayableReadingOrARefusal)
{
    std::vector<Bytes> withZero = kFrames;
    withZero[0].clear();
    const Bytes back = XorFrame(0, 1, 1);
    const struct
    {
        const char* name;
        WsaFile file;
    } fixtures[] = {
        {"14", Animation(14, 4, 3, kFrames, &back)},
        {"14-palette-zero", Animation(14, 4, 3, withZero, &back, true)},
        {"12", Animation(12, 4, 3, kFrames, &back)},
        {"10-palette-zero", Animation(10, 4, 3, withZero, nullptr, true)},
        {"10", Animation(10, 4, 3, kFrames, &back)},
        {"8", Animation(8, 4, 3, withZero, &back)},
    };
    for (const auto& fixture : fixtures) {
        const Bytes good = fixture.file.Build();
        Tally truncations, changes;
        for (size_t n = 0; n < good.size(); n++)
            TryDamaged(Bytes(good.begin(), good.begin() + n),
                       std::string(fixture.name) + " cut at " + std::to_string(n), &truncations);
        for (size_t at = 0; at < fixture.file.TableEnd(); at++)
            for (unsigned int value : {0x00u, 0xFFu, good[at] ^ 0x01u, good[at] ^ 0x80u}) {
                Bytes bad = good;
                bad[at] = static_cast<unsigned char>(value);
                TryDamaged(bad,
                           std::string(fixture.name) + " byte " + std::to_string(at) + " = " +
                               std::to_string(value),
                           &changes);
            }
        // Cuts into the table or the frames must be noticed; some changes (a flag bit, a
        // position) leave a playable file.
        EXPECT_GT(truncations.refused, 0) << fixture.name;
        EXPECT_GT(changes.accepted, 0) << fixture.name;
        EXPECT_GT(changes.refused, 0) << fixture.name;
    }
}

} // namespace

// A download cut short: the frames before the cut play as in the whole file, the one it cuts is
// marked, and what cannot be salvaged is still refused.
struct SalvageCase
{
    const char* name;
    unsigned int headerLength;
    bool palette;
    int cutInFrame;   // the file ends inside this frame's data (-1: the file is whole)
    size_t intoFrame; // bytes of that frame still in the file
    unsigned int intact;
};

VORN_PRINT_CASE_BY_NAME(SalvageCase)

class WsaSalvage : public testing::TestWithParam<SalvageCase>
{
};

TEST_P(WsaSalvage, KeepsTheFramesBeforeTheCut)
{
    const SalvageCase& c = GetParam();
    const WsaFile f = Animation(c.headerLength, 4, 3, kFrames, nullptr, c.palette);
    const Bytes whole = f.Build();
    const size_t adjust = c.palette ? 768 : 0;
    const Bytes file =
        c.cutInFrame < 0 ? whole : Head(whole, f.table[c.cutInFrame] + adjust + c.intoFrame);

    WsaHeader h;
    std::string problem;
    ASSERT_TRUE(SalvageWsaHeader(file.data(), file.size(), &h, &problem)) << problem;
    EXPECT_EQ(h.headerLength, c.headerLength);
    EXPECT_EQ(h.truncated, c.cutInFrame >= 0);
    EXPECT_EQ(h.numFrames, 3u);
    EXPECT_EQ(IntactFrames(h), c.intact);
    // Only a whole file passes the ordinary check.
    EXPECT_EQ(Parse(file).ok, c.cutInFrame < 0) << Parse(file).problem;

    const std::vector<Bytes> played = PlayFrames(file, h, Bytes(12, 0));
    ASSERT_EQ(played.size(), 3u);
    for (unsigned int i = 0; i < c.intact; i++) {
        EXPECT_FALSE(FrameData(h, i).cut) << i;
        EXPECT_EQ(played[i], kPictures[i]) << i;
    }
    if (c.intact < 3) {
        const FrameSpan cut = FrameData(h, c.intact);
        EXPECT_TRUE(cut.cut);
        EXPECT_EQ(cut.end - cut.begin, c.intoFrame);
        EXPECT_EQ(cut.end, file.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WsaSalvage,
                         testing::Values(SalvageCase{"Whole", 14, true, -1, 0, 3},
                                         SalvageCase{"CutInsideFrame1", 14, true, 1, 5, 1},
                                         SalvageCase{"CutWhereFrame2Begins", 14, false, 2, 0, 2},
                                         SalvageCase{"CutInsideFrame0Of12", 12, false, 0, 1, 0},
                                         SalvageCase{"CutInsideFrame2Of10", 10, true, 2, 3, 2},
                                         SalvageCase{"CutInsideFrame1Of8", 8, false, 1, 4, 1}),
                         CaseName());

TEST(WsaSalvage, RefusesWhatHoldsNoFrameTable)
{
    const WsaFile f = Animation(14, 4, 3, kFrames, nullptr, true);
    const Bytes whole = f.Build();
    struct Refused
    {
        const char* what;
        Bytes file;
        const char* problem;
    };
    WsaFile decreasing = WithTable(14, {30, 35, 33, 45, 0}, 10);
    const Refused cases[] = {
        {"table cut", Head(whole, f.TableEnd() - 1),
         "its frame table runs past the end of the file"},
        {"palette cut", Head(whole, f.TableEnd() + 100),
         "its palette runs past the end of the file"},
        {"entries decrease", decreasing.Build(), "frame 2 begins before frame 1"},
    };
    for (const Refused& r : cases) {
        WsaHeader h;
        std::string problem;
        EXPECT_FALSE(SalvageWsaHeader(r.file.data(), r.file.size(), &h, &problem)) << r.what;
        EXPECT_EQ(problem, r.problem) << r.what;
    }
}
