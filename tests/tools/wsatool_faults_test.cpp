// wsatool under fault, run as a program: outputs that must not be replaced, standard output that
// cannot be written, names that need care, signals in the middle of a batch and memory limits.
#include "anim/wsa_fixtures.h"
#include "image_write.h"
#include "support/scratch_dir.h"
#include "tools/run_wsatool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using vorn::fixtures::Animation;
using vorn::fixtures::Bytes;
using vorn::fixtures::XorFrame;
using wsatool::testing::Wsatool;
using wsatool::testing::WsatoolWritingTo;

// 8 x 4 pixels, two frames and a palette.
Bytes SmallAnimation()
{
    return Animation(14, 8, 4, {XorFrame(0, 32, 5), XorFrame(3, 2, 7)}, nullptr, true).Build();
}

// A 4 x 2 indexed PNG.
Bytes SmallPng()
{
    const Bytes pixels = {0, 1, 2, 3, 3, 2, 1, 0};
    Bytes png;
    std::string problem;
    EXPECT_TRUE(wsatool::WritePng(&png, 4, 2, pixels.data(),
                                  std::vector<vorn::Rgb>(256, vorn::Rgb{8, 16, 32}), -1, &problem))
        << problem;
    return png;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// ---- info's verdicts ----

struct EmptyCase
{
    const char* name;
    Bytes file;
    const char* reason;
};

TEST(WsatoolInfoEmpty, AnAnimationWithoutFramesOrPixelsIsEmptyAndExitsOne)
{
    // A looping file of width 0: 14 bytes of header, three entries, two frames that each skip
    // one pixel and fill five.
    Bytes zeroWidth = {1, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 1, 0, 0};
    for (const Bytes& part :
         {Bytes{0x1a, 0, 0, 0, 0x22, 0, 0, 0, 0x2a, 0, 0, 0},
          Bytes{0x86, 0, 1, 5, 0x80, 0, 0, 0x80}, Bytes{0x86, 0, 1, 5, 0x80, 0, 0, 0x80}})
        zeroWidth.insert(zeroWidth.end(), part.begin(), part.end());
    const EmptyCase cases[] = {
        {"zeros.wsa", Bytes(20, 0), "it has no frames"},
        {"no-frames.wsa", Animation(14, 8, 4, {}).Build(), "it has no frames"},
        {"zero-width.wsa", zeroWidth, "its frames have no pixels"},
        {"zero-height.wsa", Animation(10, 8, 0, {XorFrame(0, 1, 1)}).Build(),
         "its frames have no pixels"},
    };
    ScratchDir dir;
    for (const EmptyCase& c : cases) {
        const std::string path = dir.Write(c.name, c.file);
        const ProgramResult text = Wsatool({"info", path});
        EXPECT_EQ(text.exitStatus, 1) << c.name << "\n" << text.out << text.err;
        EXPECT_EQ(text.out.rfind(path + ": empty\n  empty      " + c.reason + "\n", 0), 0u)
            << c.name << "\n"
            << text.out;
        const ProgramResult json = Wsatool({"info", "--json", path});
        EXPECT_EQ(json.exitStatus, 1) << c.name;
        EXPECT_TRUE(Contains(json.out, "\"verdict\": \"empty\"")) << c.name << "\n" << json.out;
    }
}

// ---- standard output ----

TEST(WsatoolStandardOutput, AWriteThatFailsIsAnErrorWithAMessage)
{
    ScratchDir dir;
    const std::string wsa = dir.Write("small.wsa", SmallAnimation());
    const std::string png = dir.Write("frame.png", SmallPng());
    const std::vector<std::vector<std::string>> commands = {
        {"info", wsa},
        {"info", "--json", wsa},
        {"export", wsa, "-o", dir.Path("folder/")},
        {"make", "--verbose", "-o", dir.Path("made.wsa"), png},
        {"info", "--help"},
    };
    for (const std::vector<std::string>& command : commands) {
        const ProgramResult r = WsatoolWritingTo("/dev/full", command);
        ASSERT_TRUE(r.exited) << command[0];
        EXPECT_EQ(r.exitStatus, 1) << command[0] << " " << command[1] << "\n" << r.err;
        EXPECT_TRUE(Contains(r.err, "wsatool: cannot write to standard output: "))
            << command[0] << " " << command[1] << "\n"
            << r.err;
        // The same command to a file that takes it succeeds.
        auto clean = [&] {
            std::filesystem::remove(dir.Path("made.wsa"));
            std::filesystem::remove_all(dir.Path("folder"));
        };
        clean();
        const ProgramResult ok = WsatoolWritingTo(dir.Path("out.txt"), command);
        EXPECT_EQ(ok.exitStatus, 0) << command[0] << " " << command[1] << "\n" << ok.err;
        clean();
    }
}

} // namespace
