// The player: frames applied in order build the pictures they were made from, seeking lands on
// the same picture from either side (also across damaged frames), the loop frame leads back, and
// the screen shows the frame rectangle at its position over the first screen, clipped at the
// edges.
#include "anim/player.h"
#include "anim/wsa_fixtures.h"
#include "anim/wsa_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace vorn;
using namespace vorn::fixtures;

struct Parsed
{
    Bytes file;
    WsaHeader header;
};

Parsed Parse(Bytes file)
{
    Parsed p{std::move(file), {}};
    std::string problem;
    EXPECT_TRUE(ParseWsaHeader(p.file.data(), p.file.size(), &p.header, &problem)) << problem;
    return p;
}

// Six 5 x 3 pictures, each differing from the one before.
std::vector<Bytes> Pictures()
{
    std::vector<Bytes> pictures;
    for (unsigned int f = 0; f < 6; f++) {
        Bytes picture(15);
        for (unsigned int i = 0; i < picture.size(); i++)
            picture[i] = static_cast<unsigned char>((i * 7 + f * 13) % 11 == 0 ? 0 : i + f * 3);
        pictures.push_back(picture);
    }
    return pictures;
}

Parsed Written(const std::vector<Bytes>& pictures, bool loop = false, unsigned int x = 0,
               unsigned int y = 0)
{
    WsaWriteOptions o;
    o.loop = loop;
    o.xpos = x;
    o.ypos = y;
    Bytes file;
    std::string problem;
    EXPECT_TRUE(WriteWsa(pictures, 5, 3, o, &file, &problem)) << problem;
    return Parse(file);
}

Bytes Buffer(const Player& player)
{
    return Bytes(player.FrameBuffer(), player.FrameBuffer() + player.FrameSize());
}

TEST(Player, AppliesFramesInOrderIntoThePicturesTheyWereMadeFrom)
{
    const std::vector<Bytes> pictures = Pictures();
    const Parsed p = Written(pictures);
    Player player(p.header, p.file.data());
    ASSERT_EQ(player.FrameCount(), pictures.size());
    EXPECT_EQ(player.Current(), Player::kNoFrame);
    EXPECT_EQ(Buffer(player), Bytes(15, 0));
    for (size_t i = 0; i < pictures.size(); i++) {
        const FrameReport r = player.Apply(i);
        EXPECT_FALSE(r.result.damaged) << i;
        EXPECT_EQ(Buffer(player), pictures[i]) << "frame " << i;
        EXPECT_EQ(player.Current(), i);
    }
    // Past the last frame nothing changes.
    EXPECT_EQ(player.Apply(pictures.size()).compressedSize, 0u);
    EXPECT_EQ(Buffer(player), pictures.back());
}

TEST(Player, SeekingReachesEveryFrameFromEverySide)
{
    const std::vector<Bytes> pictures = Pictures();
    const Parsed p = Written(pictures, true);
    Player player(p.header, p.file.data());
    ASSERT_EQ(player.FrameCount(), pictures.size() + 1); // the loop frame
    // Every pair of (from, to), forward and backward.
    for (size_t from = 0; from < player.FrameCount(); from++)
        for (size_t to = 0; to < player.FrameCount(); to++) {
            player.Rewind();
            player.Seek(from);
            const std::vector<FrameReport> applied = player.Seek(to);
            const Bytes want = to < pictures.size() ? pictures[to] : pictures[0];
            EXPECT_EQ(Buffer(player), want) << "from " << from << " to " << to;
            EXPECT_EQ(player.Current(), to);
            EXPECT_EQ(applied.size(), from < to ? to - from : from - to);
        }
}

TEST(Player, BackwardSeekUndoesADamagedFrameExactly)
{
    // Frame 1 XORs a run of 10 pixels where only 8 remain: it is applied as far as it goes, and
    // applying it again takes exactly those pixels back.
    const Bytes run = Literal80(Concat({Skip40(2), XorFill40(10, 0x55), kEnd40}));
    const Bytes fill = XorFrame(0, 10, 0x11);
    const Parsed p = Parse(Animation(14, 5, 2, {fill, run, fill}).Build());
    Player player(p.header, p.file.data());
    player.Seek(0);
    const Bytes before = Buffer(player);
    const std::vector<FrameReport> forward = player.Seek(2);
    ASSERT_EQ(forward.size(), 2u);
    EXPECT_TRUE(forward[0].result.damaged);
    EXPECT_FALSE(forward[1].result.damaged);
    player.Seek(0);
    EXPECT_EQ(Buffer(player), before);
}

TEST(Player, ScreenPlacesTheRectangleOverTheFirstScreenClippedAtTheEdges)
{
    Bytes base(kScreenSize);
    for (size_t i = 0; i < base.size(); i++)
        base[i] = static_cast<unsigned char>(i % 251);
    // A 5 x 3 file at (317, 198): two columns and one row lie beyond the screen.
    WsaFile f = Animation(14, 5, 3, {XorFrame(0, 15, 0x80)});
    f.xpos = 317;
    f.ypos = 198;
    const Parsed p = Parse(f.Build());
    Player player(p.header, p.file.data(), base.data());

    // The frame buffer starts as the screen under the rectangle, 0 where there is none.
    for (unsigned int r = 0; r < 3; r++)
        for (unsigned int c = 0; c < 5; c++) {
            const bool visible = 317 + c < kScreenWidth && 198 + r < kScreenHeight;
            EXPECT_EQ(player.FrameBuffer()[r * 5 + c],
                      visible ? base[(198 + r) * kScreenWidth + 317 + c] : 0)
                << r << "," << c;
        }

    player.Apply(0);
    const unsigned char* screen = player.Screen();
    for (size_t i = 0; i < kScreenSize; i++) {
        const size_t x = i % kScreenWidth, y = i / kScreenWidth;
        const bool under = x >= 317 && y >= 198;
        ASSERT_EQ(screen[i], under ? base[i] ^ 0x80 : base[i]) << x << "," << y;
    }
}

TEST(Player, FileWhoseFirstFrameStoresNothingStartsFromTheScreenUnderIt)
{
    const std::vector<Bytes> pictures = Pictures();
    WsaWriteOptions o;
    o.continuation = true;
    o.xpos = 10;
    o.ypos = 20;
    Bytes file;
    std::string problem;
    ASSERT_TRUE(WriteWsa(pictures, 5, 3, o, &file, &problem)) << problem;
    const Parsed p = Parse(file);

    Bytes base(kScreenSize, 9);
    for (unsigned int r = 0; r < 3; r++)
        for (unsigned int c = 0; c < 5; c++)
            base[(20 + r) * kScreenWidth + 10 + c] = pictures[0][r * 5 + c];
    Player player(p.header, p.file.data(), base.data());
    EXPECT_TRUE(player.Apply(0).empty);
    for (size_t i = 0; i < pictures.size(); i++) {
        player.Seek(i);
        EXPECT_EQ(Buffer(player), pictures[i]) << i;
    }
}

} // namespace
