// wsatool make, run as a program on PNG and GIF files written here, and its image readers.
// Every animation it writes is decoded again and compared with its inputs, frame by frame.
#include "image/image_read.h"
#include "support/named_case.h"

#include "anim/wsa_format.h"
#include "support/cps_fixture.h"
#include "support/pak_fixture.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

#include <dirent.h>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Picture = std::vector<unsigned char>;
using vorn::Rgb;

// The path is joined by literal concatenation at compile time, so VORN_BINARY_DIR must expand to a
// string literal. The tests start the built program at this path, so it has to be built before
// they run.
const std::string kWsatool = VORN_BINARY_DIR "/tools/wsatool/wsatool";

// Any stat failure counts as absent, whether the file is missing or its folder can't be searched.
// Tests of refused runs use it to check that no output appeared.
bool Exists(const std::string& path)
{
    struct stat s;
    return stat(path.c_str(), &s) == 0;
}

// What WritePng needs to write one PNG. The struct checks nothing, so a test can describe a
// picture that breaks a rule on purpose, such as pixels of index 2 with a palette of two colours.
struct PngPicture
{
    unsigned int width = 0, height = 0;
    // One byte per sample whatever bitDepth is, row by row, so width * channels * height bytes.
    // WritePng reads exactly that many and doesn't check the length.
    Picture pixels;           // indices, or grey/RGB samples for other colour types
    std::vector<Rgb> palette; // PLTE
    int colourType = PNG_COLOR_TYPE_PALETTE;
    int bitDepth = 8;
    bool interlaced = false;
    // Entry i is the alpha of palette index i. The list may be shorter than the palette, and PNG
    // treats the entries left out as opaque; it may not be longer.
    std::vector<unsigned char> alpha; // tRNS
};

// Writes `input` with libpng; the samples of bit depths below 8 are packed here.
bool WritePng(const std::string& path, const PngPicture& input)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const unsigned int channels = input.colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                                  : input.colourType == PNG_COLOR_TYPE_RGB     ? 3
                                  : input.colourType == PNG_COLOR_TYPE_GA      ? 2
                                                                               : 1;
    // Rounds a row up to whole bytes, as PNG rows start on a byte boundary. Thirteen pixels of 1
    // bit take (13 + 7) / 8 = 2 bytes, of 2 bits (26 + 7) / 8 = 4, and of 4 bits (52 + 7) / 8 = 7.
    const unsigned int rowBytes = (input.width * channels * input.bitDepth + 7) / 8;
    std::vector<unsigned char> packed(rowBytes * input.height, 0);
    for (unsigned int y = 0; y < input.height; y++)
        for (unsigned int x = 0; x < input.width * channels; x++) {
            const unsigned int v = input.pixels[y * input.width * channels + x];
            const unsigned int bit = x * input.bitDepth;
            // PNG puts the leftmost sample in the highest bits of a byte. At depth 2, sample 1
            // starts at bit 2 and is shifted by 8 - 2 - 2 = 4; at depth 8 the shift is 0. The OR
            // relies on packed starting as zeros and on v fitting in bitDepth bits.
            packed[y * rowBytes + bit / 8] |= v << (8 - input.bitDepth - bit % 8);
        }
    // libpng takes an array of row pointers. These point into packed, which therefore must not be
    // resized or destroyed before png_write_image returns.
    std::vector<png_bytep> rows(input.height);
    for (unsigned int y = 0; y < input.height; y++)
        rows[y] = packed.data() + y * rowBytes;
    std::vector<png_color> plte;
    for (const Rgb& c : input.palette)
        plte.push_back(png_color{c.r, c.g, c.b});
    // libpng reports an error by jumping back here, and setjmp then returns non-zero. The vectors
    // are built before this point, so the jump skips no constructor or destructor and they are
    // released by the ordinary return. A new object with a destructor belongs above this line too.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, input.width, input.height, input.bitDepth, input.colourType,
                 input.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // An empty palette writes no PLTE chunk. Grey pictures need that, since PNG forbids the chunk
    // for them, and the RGB and RGBA pictures here are written without one as well.
    if (!plte.empty())
        png_set_PLTE(png, info, plte.data(), static_cast<int>(plte.size()));
    // Only the alpha list is passed, which is the tRNS form for indexed images. The null last
    // argument is the single transparent colour that grey and RGB images would use instead.
    if (!input.alpha.empty())
        png_set_tRNS(png, info, input.alpha.data(), static_cast<int>(input.alpha.size()), nullptr);
    png_write_info(png, info);
    // Given the whole image, libpng makes the Adam7 passes itself, so an interlaced picture needs
    // no different code here.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // The result of fclose counts because buffered bytes may reach the disk only now, and a full
    // disk would show up here first.
    return std::fclose(file) == 0;
}

// A palette whose colours survive 6 bits exactly: every component a multiple of 4.
std::vector<Rgb> ExactPalette()
{
    std::vector<Rgb> palette(256);
    // Masking with 63 and multiplying by 4 keeps components between 0 and 252. Entry 1 is (4, 28,
    // 248), which is 1, 7, 62 in 6 bits and comes back as the same colour when multiplied by 4.
    // The reds of entries 0 to 63 all differ, so those 64 colours are distinct.
    for (unsigned int i = 0; i < 256; i++)
        palette[i] = Rgb{static_cast<unsigned char>((i & 63) * 4),
                         static_cast<unsigned char>(((i * 7) & 63) * 4),
                         static_cast<unsigned char>(((255 - i) & 63) * 4)};
    return palette;
}

// Builds a PngPicture in one expression for the common 8-bit, non-interlaced case; a test that
// needs another depth or a tRNS list sets those fields afterwards. Callers with grey, RGB or RGBA
// samples pass {} as the palette, or the default one would be written along with them.
PngPicture Png(unsigned int width, unsigned int height, Picture pixels,
               std::vector<Rgb> palette = ExactPalette(), int colourType = PNG_COLOR_TYPE_PALETTE)
{
    PngPicture input;
    input.width = width;
    input.height = height;
    input.pixels = std::move(pixels);
    input.palette = std::move(palette);
    input.colourType = colourType;
    return input;
}

// An animation that changes a little and a lot: a moving block over a noisy, drifting field.
std::vector<Picture> GeneratedFrames(unsigned int width, unsigned int height, unsigned int count,
                                     unsigned int seed)
{
    std::vector<Picture> frames;
    // The state runs on from frame to frame, so the noise differs between frames, while the same
    // seed and sizes give the same frames in each run. Unsigned arithmetic wraps on overflow,
    // which the generator below relies on.
    unsigned int state = seed;
    for (unsigned int f = 0; f < count; f++) {
        Picture p(width * height);
        for (unsigned int y = 0; y < height; y++)
            for (unsigned int x = 0; x < width; x++) {
                state = state * 1103515245u + 12345u;
                // Diagonal bands 8 pixels wide with the values 0 to 3, moving by one pixel a
                // frame. At x + y = 7 the value is 0 in frame 0 and 8 / 8 = 1 in frame 1.
                unsigned char v = static_cast<unsigned char>((x + y + f) / 8 % 4);
                // The top byte is below 8 in 8 of its 256 values, so about one pixel in 32 becomes
                // noise. The noise value is taken from other bits, 16 to 23, so it can be any
                // index.
                if ((state >> 24) < 8)
                    v = static_cast<unsigned char>(state >> 16);
                // A block 6 wide and 5 high that moves 3 right and 1 down a frame: in frame 2 of a
                // 37-pixel-wide animation it covers columns 6 to 11 and rows 2 to 6. Near an edge
                // it is cut off there, and the start wraps by the modulo. Its colour, 200 + f,
                // changes with the frame too.
                if (x >= f * 3 % width && x < f * 3 % width + 6 && y >= f % height &&
                    y < f % height + 5)
                    v = static_cast<unsigned char>(200 + f);
                p[y * width + x] = v;
            }
        frames.push_back(std::move(p));
    }
    return frames;
}

// The result of DecodeWsa. The frames are whole pictures, not the deltas the file holds. When ok
// is false, problem says why, and frames holds only the pictures decoded before the damage.
struct Decoded
{
    bool ok = false;
    std::string problem;
    vorn::WsaHeader header;
    std::vector<unsigned char> file;
    std::vector<Picture> frames; // every frame the file stores, a loop frame in any layout too
};

// Plays the WSA file at `path` from `start` (all zero when empty).
Decoded DecodeWsa(const std::string& path, Picture start = {})
{
    // The pictures are built by applying the frames in order to one buffer, since each delta
    // changes the picture before it. A frame that can't be applied ends the decoding, because
    // those after it would start from a wrong picture.
    Decoded d;
    d.file = ScratchDir::Read(path);
    if (!vorn::ParseWsaHeader(d.file.data(), d.file.size(), &d.header, &d.problem))
        return d;
    // Only the frame count and the spans are taken from this changed copy. The header that is
    // returned stays as it was parsed, so a test can still see looping as false for a layout 10
    // file that stores a loop frame.
    const vorn::WsaHeader stored = vorn::WithLoopFramePlayed(d.header);
    const unsigned int size = d.header.width * d.header.height;
    Picture buffer = start.empty() ? Picture(size, 0) : start;
    // ApplyFrameData is told that the buffer holds size bytes, so a start picture of another size
    // has to be turned away before it is used.
    if (buffer.size() != size) {
        d.problem = "start picture of the wrong size";
        return d;
    }
    for (unsigned int f = 0; f < stored.PlayableFrames(); f++) {
        const vorn::FrameSpan span = vorn::FrameData(stored, f);
        // A frame without data leaves the buffer as it is and still counts as a picture. Frame 0
        // of a file made with --continue is such a frame, and so comes out equal to the start
        // picture.
        if (!span.empty) {
            vorn::FrameResult r = vorn::ApplyFrameData(
                d.file.data() + span.begin, static_cast<unsigned int>(span.end - span.begin),
                buffer.data(), size);
            if (r.damaged) {
                d.problem = "frame " + std::to_string(f) + ": " + r.why;
                return d;
            }
        }
        // A copy is stored, because the next frame is applied to the same buffer.
        d.frames.push_back(buffer);
    }
    d.ok = true;
    return d;
}

// Gives a test a scratch folder and helpers to write its inputs and run the program. gtest builds
// a new fixture object for each test, so tests share no state through its members.
class MakeTest : public ::testing::Test
{
protected:
    std::string Path(const std::string& name) const { return scratch_.Path(name); }

    // Writes each picture as an 8-bit indexed PNG; returns the paths.
    std::vector<std::string> WritePngs(const std::vector<Picture>& frames, unsigned int width,
                                       unsigned int height,
                                       const std::vector<Rgb>& palette = ExactPalette())
    {
        // The names count from frame0.png on each call, so a second call in the same test writes
        // over the files of the first. A failed write is reported with EXPECT_TRUE because gtest's
        // ASSERT macros can't be used in a function that returns a value.
        std::vector<std::string> paths;
        for (size_t i = 0; i < frames.size(); i++) {
            PngPicture input;
            input.width = width;
            input.height = height;
            input.pixels = frames[i];
            input.palette = palette;
            paths.push_back(Path("frame" + std::to_string(i) + ".png"));
            EXPECT_TRUE(WritePng(paths.back(), input));
        }
        return paths;
    }

    // Runs make with the arguments in the order given. The result is returned unchecked, because
    // tests of refusals expect a non-zero exit status, and the caller decides which status and
    // messages are right.
    ProgramResult Make(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {kWsatool, "make"};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv, {}, 60);
    }

    ScratchDir scratch_{"wsatool_make"};
};

// ---- round trips ----

struct RoundTripCase
{
    const char* name;
    std::vector<std::string> options;
    // Both the layout asked for and the header length in bytes that the file must show. When the
    // options name no layout, 14 is expected.
    unsigned int layout;
    unsigned int xpos, ypos;
    // Whether the file must hold a palette, which follows from the layout as well as from
    // --palette: without that option, layouts 14 and 10 get one and layouts 12 and 8 don't.
    bool palette;
    bool loop;
    bool continuation;
};

VORN_PRINT_CASE_BY_NAME(RoundTripCase)

class MakeRoundTrip : public MakeTest, public ::testing::WithParamInterface<RoundTripCase>
{
};

// The cases share the same six pictures and differ only in their options. The header is compared
// with the case's fields first, then the decoded pictures with the inputs, so a wrong header isn't
// mistaken for a wrong picture.
TEST_P(MakeRoundTrip, DecodingGivesEveryFrameBackExactly)
{
    const RoundTripCase& c = GetParam();
    const unsigned int width = 37, height = 23;
    const std::vector<Picture> frames = GeneratedFrames(width, height, 6, 17);
    std::vector<std::string> args = {"-o", Path("out.wsa")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    for (const std::string& p : WritePngs(frames, width, height))
        args.push_back(p);

    const ProgramResult run = Make(args);
    ASSERT_TRUE(run.exited) << run.err;
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");

    // With --continue the file has no data for frame 0 and expects its picture on the screen
    // already. Decoding has to start from that picture; the deltas after it would give wrong
    // pixels over black.
    const Decoded d = DecodeWsa(Path("out.wsa"), c.continuation ? frames[0] : Picture());
    ASSERT_TRUE(d.ok) << d.problem;
    EXPECT_EQ(d.header.headerLength, c.layout);
    EXPECT_EQ(d.header.width, width);
    EXPECT_EQ(d.header.height, height);
    EXPECT_EQ(d.header.xpos, c.xpos);
    EXPECT_EQ(d.header.ypos, c.ypos);
    // The loop frame isn't counted here: the header says 6 with or without --loop, while the
    // decoded list checked below has 7 pictures when there is one.
    EXPECT_EQ(d.header.numFrames, frames.size());
    EXPECT_EQ(d.header.storedLoop, c.loop);
    // storedLoop says that the file holds a loop frame, looping that it is to be played. With
    // --layout 12 --loop the first is true and the second false.
    EXPECT_EQ(d.header.looping, c.loop && c.layout == 14); // the viewer's rule
    ASSERT_EQ(d.header.hasPalette, c.palette);
    if (c.palette) {
        const std::vector<Rgb> colours = ExactPalette();
        for (unsigned int i = 0; i < 256; i++) {
            // The palette is 256 entries of three 6-bit components, so entry i starts 3 * i bytes
            // in. Dividing by 4 loses nothing here, as the components of ExactPalette() are
            // multiples of 4.
            const unsigned char* p = d.file.data() + d.header.paletteOffset + 3 * i;
            ASSERT_EQ(p[0], colours[i].r / 4) << "colour " << i;
            ASSERT_EQ(p[1], colours[i].g / 4) << "colour " << i;
            ASSERT_EQ(p[2], colours[i].b / 4) << "colour " << i;
        }
    }
    // Frame 0 must have no data exactly when --continue was given. In the other cases it has to
    // hold the delta that turns a black screen into the first picture.
    EXPECT_EQ(vorn::FrameData(d.header, 0).empty, c.continuation);

    ASSERT_EQ(d.frames.size(), frames.size() + (c.loop ? 1 : 0));
    for (size_t i = 0; i < frames.size(); i++)
        EXPECT_EQ(d.frames[i], frames[i]) << "frame " << i;
    // The loop frame is the delta from the last picture back to the first, so applying it must
    // give frame 0 again.
    if (c.loop) {
        EXPECT_EQ(d.frames.back(), frames[0]) << "the loop frame";
    }
}

// The position 283,177 is the furthest a 37 x 23 picture can go on a 320 x 200 screen: 283 + 37 =
// 320 and 177 + 23 = 200. In layout 12, 255 is the highest x accepted, as the usage test has 256
// refused. Some options are written with a space and some with an equals sign, so both forms are
// covered.
INSTANTIATE_TEST_SUITE_P(
    Options, MakeRoundTrip,
    ::testing::Values(
        RoundTripCase{"Defaults", {}, 14, 0, 0, true, false, false},
        RoundTripCase{
            "Layout14Position", {"--position", "283,177"}, 14, 283, 177, true, false, false},
        RoundTripCase{"Layout12Position",
                      {"--layout", "12", "--position=255,0"},
                      12,
                      255,
                      0,
                      false,
                      false,
                      false},
        RoundTripCase{"Layout10", {"--layout", "10"}, 10, 0, 0, true, false, false},
        RoundTripCase{"Layout10WithoutPalette",
                      {"--layout", "10", "--palette", "none"},
                      10,
                      0,
                      0,
                      false,
                      false,
                      false},
        RoundTripCase{"Layout8", {"--layout=8"}, 8, 0, 0, false, false, false},
        RoundTripCase{"Layout10Loop", {"--layout", "10", "--loop"}, 10, 0, 0, true, true, false},
        RoundTripCase{"Layout12Loop", {"--layout", "12", "--loop"}, 12, 0, 0, false, true, false},
        RoundTripCase{"Layout8LoopContinue",
                      {"--layout", "8", "--loop", "--continue"},
                      8,
                      0,
                      0,
                      false,
                      true,
                      true},
        RoundTripCase{"PaletteNone", {"--palette=none"}, 14, 0, 0, false, false, false},
        RoundTripCase{"PaletteEmbed", {"--palette", "embed"}, 14, 0, 0, true, false, false},
        RoundTripCase{"Loop", {"--loop"}, 14, 0, 0, true, true, false},
        RoundTripCase{"Continue", {"--continue"}, 14, 0, 0, true, false, true},
        RoundTripCase{"ContinueLoop",
                      {"--continue", "--loop", "--position", "5,6"},
                      14,
                      5,
                      6,
                      true,
                      true,
                      true},
        RoundTripCase{
            "Layout12Continue", {"--layout", "12", "--continue"}, 12, 0, 0, false, false, true},
        RoundTripCase{
            "OriginalStyle", {"--style", "original", "--loop"}, 14, 0, 0, true, true, false}),
    CaseName());

// A picture of 320 x 200 is the largest that make accepts, and its 64000 pixels are the most a
// decoded frame can have. The loop frame makes four pictures out of three inputs.
TEST_F(MakeTest, FullScreenFramesRoundTrip)
{
    const std::vector<Picture> frames = GeneratedFrames(320, 200, 3, 5);
    std::vector<std::string> args = {"-o", Path("full.wsa"), "--loop"};
    for (const std::string& p : WritePngs(frames, 320, 200))
        args.push_back(p);
    const ProgramResult run = Make(args);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const Decoded d = DecodeWsa(Path("full.wsa"));
    ASSERT_TRUE(d.ok) << d.problem;
    ASSERT_EQ(d.frames.size(), 4u);
    for (size_t i = 0; i < 3; i++)
        EXPECT_EQ(d.frames[i], frames[i]) << "frame " << i;
    EXPECT_EQ(d.frames[3], frames[0]);
}

// Frames are encoded on several threads; what they make must not depend on how many.
TEST_F(MakeTest, TheFileIsTheSameOnOneThreadAndOnMany)
{
    const std::vector<std::string> pngs = WritePngs(GeneratedFrames(37, 23, 12, 3), 37, 23);
    // Run once plainly and once with --loop and --continue, which add a delta at the end and leave
    // out the one for the first picture, so the set of frames to encode changes.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"--loop", "--continue"}}) {
        std::vector<unsigned char> files[2];
        for (int many = 0; many < 2; many++) {
            // Both runs write the same t.wsa, so the second needs --force. The file is read into
            // memory after each run, before the next one replaces it.
            std::vector<std::string> args = {"-o", Path("t.wsa"), "--force", "-j",
                                             many ? "8" : "1"};
            args.insert(args.end(), options.begin(), options.end());
            args.insert(args.end(), pngs.begin(), pngs.end());
            const ProgramResult run = Make(args);
            ASSERT_EQ(run.exitStatus, 0) << run.err;
            files[many] = ScratchDir::Read(Path("t.wsa"));
        }
        // The files are compared byte for byte rather than by their pictures, since two different
        // encodings could decode to the same frames.
        EXPECT_EQ(files[1], files[0]) << options.size() << " options";
    }
}

// Takes each sample apart with DecodeWsa, writes its pictures as PNGs, has make rebuild the file
// with options read from the sample's own header, and compares the two by their pictures and
// palette. The encoded frame data may differ.
TEST_F(MakeTest, BundledSamplesRoundTrip)
{
    const std::string folder = VORN_SOURCE_DIR "/samples";
    std::vector<std::string> samples;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            // The name is copied into a string because the next readdir may overwrite the entry. A
            // file called just .wsa is passed over by the length check.
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".wsa") == 0)
                samples.push_back(name);
        }
        closedir(d);
    }
    // A missing folder and a folder without samples both end up here, and the test is skipped
    // rather than failed.
    if (samples.empty())
        GTEST_SKIP() << "no samples in " << folder;

    for (const std::string& name : samples) {
        SCOPED_TRACE(name);
        const Decoded original = DecodeWsa(folder + "/" + name);
        if (!original.ok || original.frames.empty())
            continue; // damaged on purpose: nothing to rebuild
        const vorn::WsaHeader& h = original.header;
        // These 256 black entries stay for a sample without a palette. The PNGs need some palette
        // to be valid, and --palette none then keeps it out of the file.
        std::vector<Rgb> palette(256);
        if (h.hasPalette)
            for (unsigned int i = 0; i < 256; i++) {
                const unsigned char* p = original.file.data() + h.paletteOffset + 3 * i;
                // Multiplying by 4 undoes the cut to 6 bits: 63 becomes 252, which make stores as
                // 63 again. That is why the palette bytes can be compared exactly at the end.
                palette[i] =
                    Rgb{static_cast<unsigned char>(p[0] * 4), static_cast<unsigned char>(p[1] * 4),
                        static_cast<unsigned char>(p[2] * 4)};
            }
        // A continuation sample played from black: its first picture is that black screen.
        const bool continuation = vorn::FrameData(h, 0).empty;
        // Leaves out the loop frame, which DecodeWsa puts after the numbered frames. make builds
        // it again from --loop; passed as an input it would become an ordinary frame.
        std::vector<Picture> pictures(original.frames.begin(),
                                      original.frames.begin() + h.numFrames);
        std::vector<std::string> args = {"-o",
                                         Path("again.wsa"),
                                         "--force",
                                         "--layout",
                                         std::to_string(h.headerLength),
                                         "--palette",
                                         h.hasPalette ? "embed" : "none"};
        // The position is passed on only for layouts 14 and 12. Layout 8 with --position is a
        // usage error, and would end the run with status 2.
        if (h.headerLength == 14 || h.headerLength == 12)
            args.insert(args.end(),
                        {"--position", std::to_string(h.xpos) + "," + std::to_string(h.ypos)});
        if (h.storedLoop)
            args.push_back("--loop");
        if (continuation)
            args.push_back("--continue");
        for (const std::string& p : WritePngs(pictures, h.width, h.height, palette))
            args.push_back(p);

        const ProgramResult run = Make(args);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        // Decoded from black, as the sample was. For a continuation sample this fits, because the
        // first picture passed to make was that same black screen.
        const Decoded again = DecodeWsa(Path("again.wsa"));
        ASSERT_TRUE(again.ok) << again.problem;
        EXPECT_EQ(again.header.headerLength, h.headerLength);
        EXPECT_EQ(again.header.looping, h.looping);
        ASSERT_EQ(again.frames.size(), original.frames.size());
        for (size_t i = 0; i < pictures.size(); i++)
            EXPECT_EQ(again.frames[i], original.frames[i]) << "frame " << i;
        if (h.hasPalette) {
            // Compares all 256 entries of 3 bytes, 768 in total, at each file's own palette
            // offset.
            EXPECT_TRUE(std::equal(again.file.begin() + again.header.paletteOffset,
                                   again.file.begin() + again.header.paletteOffset + 768,
                                   original.file.begin() + h.paletteOffset));
        }
    }
}

// ---- PNG reading ----

TEST_F(MakeTest, PngOfEveryBitDepthReadsAsOneIndexAPixel)
{
    // Eight files, each of the four depths with and without interlacing. ReadPng must unpack them
    // to one byte a pixel, equal to the indices before packing.
    for (int depth : {1, 2, 4, 8})
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE("depth " + std::to_string(depth) + (interlaced ? " interlaced" : ""));
            PngPicture input;
            input.width = 13; // rows that end inside a byte at every depth
            input.height = 9;
            input.bitDepth = depth;
            input.interlaced = interlaced;
            // The full palette for the depth: 2, 4, 16 or 256 colours. The red of an entry is its
            // own index, so the check on the last entry also shows that the order was kept.
            const unsigned int colours = 1u << depth;
            for (unsigned int i = 0; i < colours; i++)
                input.palette.push_back(Rgb{static_cast<unsigned char>(i), 1, 2});
            for (unsigned int i = 0; i < input.width * input.height; i++)
                input.pixels.push_back(static_cast<unsigned char>((i * 5 + i / 7) % colours));
            input.alpha = {255, 0, 0}; // index 1 is the first fully transparent one
            // A tRNS list may not be longer than the palette, and at depth 1 the palette has only
            // two entries. Index 1 stays transparent either way.
            if (depth == 1)
                input.alpha.resize(2);
            ASSERT_TRUE(WritePng(Path("d.png"), input));

            vorn::IndexedImage image;
            std::string problem;
            ASSERT_TRUE(vorn::ReadPng(Path("d.png").c_str(), &image, &problem)) << problem;
            EXPECT_EQ(image.width, input.width);
            EXPECT_EQ(image.height, input.height);
            EXPECT_EQ(image.pixels, input.pixels);
            ASSERT_EQ(image.palette.size(), colours);
            EXPECT_EQ(image.palette[colours - 1].r, colours - 1);
            // Of the two indices with alpha 0 at the greater depths, 1 and 2, the lower is
            // reported.
            EXPECT_EQ(image.transparent, 1);
        }
}

TEST_F(MakeTest, EveryTruncationOfAPngIsRefusedWithoutACrash)
{
    PngPicture input;
    input.width = 20;
    input.height = 10;
    input.palette = ExactPalette();
    input.pixels = GeneratedFrames(20, 10, 1, 3)[0];
    ASSERT_TRUE(WritePng(Path("whole.png"), input));
    const std::vector<unsigned char> whole = ScratchDir::Read(Path("whole.png"));
    // Cuts the file at each length from 0 bytes to one byte short of whole. Even a cut inside the
    // end chunk, after the pixel data, must be refused.
    for (size_t length = 0; length < whole.size(); length++) {
        scratch_.Write("cut.png",
                       std::vector<unsigned char>(whole.begin(), whole.begin() + length));
        // A new image for each cut, so the check that its pixels are empty speaks of this read
        // alone.
        vorn::IndexedImage image;
        std::string problem;
        EXPECT_FALSE(vorn::ReadPng(Path("cut.png").c_str(), &image, &problem))
            << length << " bytes";
        EXPECT_FALSE(problem.empty());
        EXPECT_TRUE(image.pixels.empty());
    }
}

// ---- GIF reading ----

struct GifFrame
{
    // The frame's rectangle on the GIF screen, which may be smaller than the screen. The tests
    // fill this struct by position in braces, so the order of the fields is part of how it is
    // used.
    int left, top, width, height;
    Picture pixels;
    int disposal = DISPOSAL_UNSPECIFIED;
    int transparent = NO_TRANSPARENT_COLOR;
    int delay = 0; // hundredths of a second
    // Left empty, the frame uses the global map.
    std::vector<Rgb> localMap;
};

// Writes the GIF with giflib, one graphics control extension and one image for each frame. After a
// failure the remaining writes are skipped through ok, but the loop still runs on, and the file is
// closed in either case.
bool WriteGif(const std::string& path, int width, int height, const std::vector<Rgb>& globalMap,
              int background, const std::vector<GifFrame>& frames)
{
    auto map = [](const std::vector<Rgb>& colours) -> ColorMapObject* {
        if (colours.empty())
            return nullptr;
        // GifMakeMapObject copies the colours into the object it returns, so this list may go when
        // the lambda ends. The caller has to free the object.
        std::vector<GifColorType> c;
        for (const Rgb& rgb : colours)
            c.push_back(GifColorType{rgb.r, rgb.g, rgb.b});
        return GifMakeMapObject(static_cast<int>(c.size()), c.data());
    };
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (!gif)
        return false;
    // Chooses GIF89a, the version that has graphics control extensions. It must be set before the
    // screen descriptor, since the signature is written with that.
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = map(globalMap);
    bool ok = EGifPutScreenDesc(gif, width, height, 8, background, global) == GIF_OK;
    // giflib keeps its own copy of the map it was given, so this one can be freed at once; the
    // same holds for the local maps below. Freeing null does nothing.
    GifFreeMapObject(global);
    for (const GifFrame& f : frames) {
        GraphicsControlBlock gcb{f.disposal, false, f.delay, f.transparent};
        GifByteType extension[4];
        // Packs disposal, delay and transparent index into the 4 bytes of the extension. It has to
        // be written before the image descriptor, as it applies to the image that follows it.
        const size_t length = EGifGCBToExtension(&gcb, extension);
        ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length),
                                    extension) == GIF_OK;
        ColorMapObject* local = map(f.localMap);
        // giflib drops the copy it keeps of the image before's local map, unfreed, when an
        // image has none.
        if (!local && gif->Image.ColorMap) {
            GifFreeMapObject(gif->Image.ColorMap);
            gif->Image.ColorMap = nullptr;
        }
        ok = ok && EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, local) == GIF_OK;
        GifFreeMapObject(local);
        for (int y = 0; ok && y < f.height; y++)
            ok = EGifPutLine(gif, const_cast<GifPixelType*>(f.pixels.data()) + y * f.width,
                             f.width) == GIF_OK;
    }
    // The close comes first in the expression so that it runs even when ok is already false;
    // otherwise the file would stay open. It also writes the end marker, so its own failure
    // counts.
    return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

// Black, red, green and blue as entries 0 to 3. Four is a power of two, as giflib requires of a
// colour map, and the components are multiples of 4, so they keep their value in 6 bits.
std::vector<Rgb> FourColours()
{
    return {{0, 0, 0}, {252, 0, 0}, {0, 252, 0}, {0, 0, 252}};
}

TEST_F(MakeTest, GifFramesAreCompositedWithTransparencyAndDisposal)
{
    // A 4 x 2 screen, background colour 3.
    std::vector<GifFrame> frames = {
        {0, 0, 4, 2, {1, 1, 1, 1, 1, 1, 1, 1}, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, 5, {}},
        // Index 0 is transparent here: only the 2s are drawn, then the area is cleared.
        {1, 0, 2, 2, {2, 0, 0, 2}, DISPOSE_BACKGROUND, 0, 7, {}},
        // Drawn, shown, then taken back: the next frame sees the picture before it.
        {0, 1, 4, 1, {2, 2, 2, 2}, DISPOSE_PREVIOUS, NO_TRANSPARENT_COLOR, 0, {}},
        {3, 0, 1, 1, {0}, DISPOSAL_UNSPECIFIED, NO_TRANSPARENT_COLOR, 0, {}},
    };
    ASSERT_TRUE(WriteGif(Path("a.gif"), 4, 2, FourColours(), 3, frames));

    std::vector<vorn::IndexedImage> read;
    std::string problem;
    ASSERT_TRUE(vorn::ReadGif(Path("a.gif").c_str(), &read, &problem)) << problem;
    // Frame 1 changes only the top left and bottom right pixels of its 2 x 2 area, then the whole
    // area becomes 3. Frame 2 covers the lower row with 2s, which are taken back to 1, 3, 3, 1
    // before frame 3 sets the top right pixel to 0. The expected pictures are what is on screen
    // before each frame's disposal.
    const std::vector<Picture> expected = {
        {1, 1, 1, 1, 1, 1, 1, 1},
        {1, 2, 1, 1, 1, 1, 2, 1},
        {1, 3, 3, 1, 2, 2, 2, 2},
        {1, 3, 3, 0, 1, 3, 3, 1},
    };
    ASSERT_EQ(read.size(), expected.size());
    for (size_t i = 0; i < read.size(); i++) {
        EXPECT_EQ(read[i].width, 4u);
        EXPECT_EQ(read[i].height, 2u);
        EXPECT_EQ(read[i].pixels, expected[i]) << "frame " << i;
        EXPECT_EQ(read[i].palette.size(), 4u);
    }
    // GIF delays are hundredths of a second and delayMs is in milliseconds, so 5 becomes 50 and 7
    // becomes 70.
    EXPECT_EQ(read[0].delayMs, 50u);
    EXPECT_EQ(read[1].delayMs, 70u);

    // make plays the same pictures, with the GIF's colours as its palette.
    const ProgramResult run = Make({"-o", Path("a.wsa"), Path("a.gif")});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const Decoded d = DecodeWsa(Path("a.wsa"));
    ASSERT_TRUE(d.ok) << d.problem;
    EXPECT_EQ(d.frames, expected);
    ASSERT_TRUE(d.header.hasPalette);
    // Entry 1 starts 3 bytes into the palette with its red component, and 252 / 4 = 63.
    EXPECT_EQ(d.file[d.header.paletteOffset + 3], 63); // colour 1: red 252
}

TEST_F(MakeTest, GifLocalColourMapsAreMergedIntoOnePalette)
{
    // Frame 1 brings its own map: green at index 0 and a new colour at index 1.
    const std::vector<Rgb> local = {{0, 252, 0}, {100, 100, 100}};
    std::vector<GifFrame> frames = {
        {0, 0, 2, 1, {1, 3}, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, 0, {}},
        {0, 0, 2, 1, {0, 1}, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, 0, local},
    };
    ASSERT_TRUE(WriteGif(Path("m.gif"), 2, 1, FourColours(), 0, frames));
    std::vector<vorn::IndexedImage> read;
    std::string problem;
    ASSERT_TRUE(vorn::ReadGif(Path("m.gif").c_str(), &read, &problem)) << problem;
    // A WSA file has one palette for all its frames, so the reader must give frame 1 indices into
    // the shared one. Its pixels 0 and 1 mean green and grey in its own map and have to come back
    // as 2 and 4.
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].pixels, (Picture{1, 3}));
    EXPECT_EQ(read[1].pixels, (Picture{2, 4})); // green is entry 2; the new colour is appended
    ASSERT_EQ(read[1].palette.size(), 5u);
    EXPECT_EQ(read[1].palette[4].r, 100);
}

// Encoders pad their tables to 256 entries with repeats, and local tables may hold colours no
// pixel shows: only the colours shown count, and a new one takes a repeated entry not shown.
TEST_F(MakeTest, GifTablesPaddedWithRepeatsLeaveRoomForTheColoursShown)
{
    std::vector<Rgb> padded = FourColours();
    padded.resize(256, padded[3]); // entries 4 to 255 repeat blue
    std::vector<Rgb> wide(256, Rgb{7, 7, 7});
    wide[0] = {100, 100, 100}; // a new colour, shown
    wide[1] = {252, 0, 0};     // red, as in the first table
    for (unsigned int i = 2; i < 256; i++)
        wide[i] = Rgb{static_cast<unsigned char>(i), 1, 2}; // never shown
    // If unseen entries counted, the four colours of the first table, the grey and the 254 others
    // of the second would make 259, too many for one palette. By what is shown only the grey is
    // new, and a repeated blue entry can give way to it.
    std::vector<GifFrame> frames = {
        {0, 0, 3, 1, {1, 3, 200}, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, 0, {}},
        {0, 0, 3, 1, {0, 1, 0}, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, 0, wide},
        {0, 0, 3, 1, {255, 2, 1}, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, 0, {}},
    };
    ASSERT_TRUE(WriteGif(Path("p.gif"), 3, 1, padded, 0, frames));
    std::vector<vorn::IndexedImage> read;
    std::string problem;
    ASSERT_TRUE(vorn::ReadGif(Path("p.gif").c_str(), &read, &problem)) << problem;
    ASSERT_EQ(read.size(), 3u);
    // Turns the indices back into colours, because the test leaves open which spare entry the grey
    // takes. Using at() makes an index beyond the palette throw instead of reading past its end.
    auto colours = [](const vorn::IndexedImage& image) {
        std::vector<Rgb> shown;
        for (unsigned char k : image.pixels)
            shown.push_back(image.palette.at(k));
        return shown;
    };
    const Rgb red{252, 0, 0}, green{0, 252, 0}, blue{0, 0, 252}, grey{100, 100, 100};
    EXPECT_EQ(colours(read[0]), (std::vector<Rgb>{red, blue, blue}));
    EXPECT_EQ(colours(read[1]), (std::vector<Rgb>{grey, red, grey}));
    // Pixel 255 of frame 2 was one of the repeated blues. It must still be blue, even if the grey
    // has taken a blue entry in the meantime.
    EXPECT_EQ(colours(read[2]), (std::vector<Rgb>{blue, green, red}));
    EXPECT_EQ(read[0].pixels[0], 1); // the first table keeps its indices
    // The palette must not have grown, as a 257th entry couldn't be reached by a one-byte index.
    ASSERT_EQ(read[0].palette.size(), 256u);

    // Without a global table the first local one is the first table, and keeps its indices
    // and its entries though no pixel shows them.
    ASSERT_TRUE(WriteGif(
        Path("l.gif"), 3, 1, {}, 0,
        {{0, 0, 3, 1, {3, 2, 1}, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, 0, FourColours()}}));
    ASSERT_TRUE(vorn::ReadGif(Path("l.gif").c_str(), &read, &problem)) << problem;
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].pixels, (Picture{3, 2, 1}));
    EXPECT_EQ(read[0].palette, FourColours());
}

TEST_F(MakeTest, EveryTruncationOfAGifIsRefusedWithoutACrash)
{
    const std::vector<Rgb> local = {{100, 100, 100}, {0, 252, 0}, {1, 2, 3}};
    const std::vector<GifFrame> frames = {
        {0,
         0,
         6,
         3,
         {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1},
         DISPOSE_DO_NOT,
         NO_TRANSPARENT_COLOR,
         3,
         {}},
        {2, 1, 3, 2, {1, 2, 0, 0, 2, 1}, DISPOSE_PREVIOUS, 2, 0, local},
    };
    ASSERT_TRUE(WriteGif(Path("whole.gif"), 6, 3, FourColours(), 0, frames));
    std::vector<vorn::IndexedImage> read;
    std::string problem;
    // The whole file is read first to show that it is good. It also leaves pictures in read, so
    // the check for emptiness in the loop shows that a failed read clears what the caller passed
    // in.
    ASSERT_TRUE(vorn::ReadGif(Path("whole.gif").c_str(), &read, &problem)) << problem;
    const std::vector<unsigned char> whole = ScratchDir::Read(Path("whole.gif"));
    for (size_t length = 0; length < whole.size(); length++) {
        scratch_.Write("cut.gif",
                       std::vector<unsigned char>(whole.begin(), whole.begin() + length));
        // Cleared so that a message left from the cut before can't pass for one from this read.
        problem.clear();
        EXPECT_FALSE(vorn::ReadGif(Path("cut.gif").c_str(), &read, &problem)) << length << " bytes";
        EXPECT_FALSE(problem.empty());
        EXPECT_TRUE(read.empty());
        // Cut inside the screen descriptor, after the signature: giflib gives no error code.
        if (length >= 6 && length < 13) {
            EXPECT_NE(problem.find("truncated"), std::string::npos) << length << ": " << problem;
        }
    }
    // Cut where its end marker begins: the frames read are named.
    scratch_.Write("cut.gif", std::vector<unsigned char>(whole.begin(), whole.end() - 1));
    // The last byte of a GIF is its end marker, so this cut leaves both frames complete. The
    // message counts frames from 0 and names frame 1, the second, as the last one read.
    EXPECT_FALSE(vorn::ReadGif(Path("cut.gif").c_str(), &read, &problem));
    EXPECT_EQ(problem, "it is truncated (it ends after frame 1 without the end marker that whole "
                       "GIFs have)");
}

TEST_F(MakeTest, APaletteThatDiffersFromTheFirstIsWarnedAbout)
{
    std::vector<Rgb> other = ExactPalette();
    // The replacement has components that are multiples of 4, so it adds no second warning about
    // lost precision, and the error output can be compared as a whole.
    other[9] = Rgb{4, 8, 12};
    const std::vector<std::string> first = WritePngs({Picture{0, 1}}, 2, 1);
    PngPicture second = Png(2, 1, Picture{9, 9}, other);
    ASSERT_TRUE(WritePng(Path("other.png"), second));
    const ProgramResult run = Make({"-o", Path("w.wsa"), first[0], Path("other.png")});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "wsatool: " + Path("other.png") +
                           ": warning: its palette differs from that of " + first[0] +
                           "; its pixels keep their colour indices\n");
    const Decoded d = DecodeWsa(Path("w.wsa"));
    ASSERT_TRUE(d.ok) << d.problem;
    // Pixel value 9 is kept as it is, although it stands for another colour in the first picture's
    // palette. Nothing is matched by colour unless --palette-from is given.
    EXPECT_EQ(d.frames.back(), (Picture{9, 9}));
}

// Pictures whose palettes are cut to the highest index each uses, as wsatool export writes
// them: the file's palette takes each entry from the first picture that has it, quietly.
TEST_F(MakeTest, PalettesCutShortAddUpToTheFilesPalette)
{
    const std::vector<Rgb> colours = ExactPalette();
    const std::vector<Rgb> three(colours.begin(), colours.begin() + 3);
    const std::vector<Rgb> eleven(colours.begin(), colours.begin() + 11);
    ASSERT_TRUE(WritePng(Path("a.png"), Png(2, 1, Picture{0, 2}, three)));
    ASSERT_TRUE(WritePng(Path("b.png"), Png(2, 1, Picture{10, 1}, eleven)));
    // The first picture brings entries 0 to 2 and the second 0 to 10. They agree where they
    // overlap, so no warning is due, and entries 3 to 10 can come only from the second.
    const ProgramResult run = Make({"-o", Path("w.wsa"), Path("a.png"), Path("b.png")});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    const Decoded d = DecodeWsa(Path("w.wsa"));
    ASSERT_TRUE(d.ok) << d.problem;
    ASSERT_TRUE(d.header.hasPalette);
    for (unsigned int i = 0; i < 11; i++) {
        const unsigned char* p = d.file.data() + d.header.paletteOffset + 3 * i;
        EXPECT_EQ((Rgb{static_cast<unsigned char>(p[0] * 4), static_cast<unsigned char>(p[1] * 4),
                       static_cast<unsigned char>(p[2] * 4)}),
                  colours[i])
            << "entry " << i;
    }
}

// ---- palette precision ----

TEST_F(MakeTest, ColoursThatLose6BitPrecisionAreNamedInOneWarning)
{
    // White becomes 63, 63, 63 and isn't counted as a loss, though 63 * 4 is 252. Entry 2 drops
    // from 1 to 0 and entry 4 from 254 to 63, so both are named, entry 4 even though no pixel uses
    // it.
    std::vector<Rgb> palette = {{0, 0, 0}, {255, 255, 255}, {1, 0, 0}, {8, 8, 8}, {0, 0, 254}};
    const std::vector<std::string> pngs = WritePngs({Picture{0, 1, 2, 3}}, 2, 2, palette);
    const ProgramResult run = Make({"-o", Path("p.wsa"), pngs[0]});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err,
              "wsatool: " + pngs[0] + ": warning: colours 2, 4 lose precision in 6 bits\n");
    const Decoded d = DecodeWsa(Path("p.wsa"));
    ASSERT_TRUE(d.ok) << d.problem;
    const unsigned char* p = d.file.data() + d.header.paletteOffset;
    // The first 15 bytes are the five entries given, each component divided by 4: 8 becomes 2 and
    // 254 becomes 63. The entries after them, 5 to 255, must be black.
    EXPECT_EQ(std::vector<unsigned char>(p, p + 15),
              (std::vector<unsigned char>{0, 0, 0, 63, 63, 63, 0, 0, 0, 2, 2, 2, 0, 0, 63}));
    EXPECT_TRUE(std::all_of(p + 15, p + 768, [](unsigned char v) { return v == 0; }));

    // Without a palette in the file nothing is lost, and nothing is said.
    const ProgramResult none = Make({"-o", Path("n.wsa"), "--palette", "none", pngs[0]});
    EXPECT_EQ(none.exitStatus, 0);
    EXPECT_EQ(none.err, "");
}

// ---- refusals ----

struct RefusalCase
{
    const char* name;
    const char* culprit; // the file the message names
    const char* phrase;  // part of the message
};

TEST_F(MakeTest, UnusableInputsAreRefusedNamingTheFileAndWriteNothing)
{
    const unsigned int w = 8, h = 4;
    const std::vector<std::string> good = WritePngs(GeneratedFrames(w, h, 2, 1), w, h);

    // Each bad file breaks one rule. This one is 9 pixels wide beside inputs of 8; the ones below
    // called wide and tall are 321 and 201 pixels, one beyond the screen.
    ASSERT_TRUE(WritePng(Path("bigger.png"), Png(w + 1, h, Picture((w + 1) * h, 0))));
    ASSERT_TRUE(
        WritePng(Path("rgb.png"), Png(w, h, Picture(w * h * 3, 7), {}, PNG_COLOR_TYPE_RGB)));
    ASSERT_TRUE(WritePng(Path("grey.png"), Png(w, h, Picture(w * h, 7), {}, PNG_COLOR_TYPE_GRAY)));
    ASSERT_TRUE(WritePng(Path("wide.png"), Png(321, 1, Picture(321, 0))));
    ASSERT_TRUE(WritePng(Path("tall.png"), Png(1, 201, Picture(201, 0))));
    // Index 2 of a two-colour palette.
    ASSERT_TRUE(WritePng(Path("index.png"), Png(w, h, Picture(w * h, 2), {{0, 0, 0}, {4, 4, 4}})));
    std::vector<unsigned char> whole = ScratchDir::Read(good[0]);
    scratch_.Write("truncated.png", {whole.begin(), whole.begin() + whole.size() / 2});
    scratch_.Write("text.png", {'h', 'e', 'l', 'l', 'o', '\n'});
    // A screen of noise: no format-40 delta from black to it fits the 64000-byte buffer.
    Picture noise(320 * 200);
    unsigned int state = 99;
    // Setting the lowest bit makes each value odd and so never 0. No pixel then equals the black
    // picture that the first delta starts from, so the delta can't skip any.
    for (unsigned char& v : noise) {
        state = state * 1103515245u + 12345u;
        v = static_cast<unsigned char>(state >> 16 | 1);
    }
    ASSERT_TRUE(WritePng(Path("noise.png"), Png(320, 200, noise)));

    // Two GIF frames with 256 different colours each: 512 colours together.
    std::vector<Rgb> reds(256), blues(256);
    for (unsigned int i = 0; i < 256; i++) {
        reds[i] = Rgb{static_cast<unsigned char>(i), 0, 0};
        blues[i] = Rgb{0, 0, static_cast<unsigned char>(i)};
    }
    // A 16 x 16 frame that shows each of the 256 indices once, so neither map has an unseen entry
    // to give up. The two maps have only black in common, which leaves 511 different colours.
    Picture all(256);
    for (unsigned int i = 0; i < 256; i++)
        all[i] = static_cast<unsigned char>(i);
    ASSERT_TRUE(WriteGif(Path("many.gif"), 16, 16, reds, 0,
                         {{0, 0, 16, 16, all, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, 0, {}},
                          {0, 0, 16, 16, all, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, 0, blues}}));

    struct Case
    {
        const char* name;
        std::vector<std::string> args; // after -o OUT
        // The path the message must begin with. It is usually the bad input, but a delta that is
        // too large is reported under the output file.
        std::string culprit;
        const char* phrase;
    };
    // The pictures in the position cases are 8 x 4, so 313 + 8 = 321 and 197 + 4 = 201 each pass
    // the screen's edge by one pixel. Where a good picture comes first, the message must still
    // name the bad one.
    const Case cases[] = {
        {"different sizes", {good[0], Path("bigger.png")}, Path("bigger.png"), "differs from"},
        {"RGB", {Path("rgb.png")}, Path("rgb.png"), "is not an indexed (palette) image"},
        {"grey", {good[0], Path("grey.png")}, Path("grey.png"), "is not an indexed (palette)"},
        {"truncated", {good[0], Path("truncated.png")}, Path("truncated.png"), "truncated"},
        {"too wide", {Path("wide.png")}, Path("wide.png"), "larger than the 320 x 200 screen"},
        {"too tall", {Path("tall.png")}, Path("tall.png"), "larger than the 320 x 200 screen"},
        {"index beyond the palette", {Path("index.png")}, Path("index.png"), "beyond its palette"},
        {"not an image", {Path("text.png")}, Path("text.png"), "neither a PNG nor a GIF"},
        {"missing", {good[0], Path("missing.png")}, Path("missing.png"), "No such file"},
        {"too many colours", {Path("many.gif")}, Path("many.gif"), "more than 256"},
        {"outside the screen", {"--position", "313,0", good[0]}, good[0], "does not fit"},
        {"outside the screen below", {"--position", "0,197", good[0]}, good[0], "does not fit"},
        {"delta too large", {Path("noise.png")}, Path("out.wsa"), "more than 64000 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-o", Path("out.wsa")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramResult run = Make(args);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exitStatus, 1);
        // Searching backwards from position 0 can match only at the start, so this is a test for a
        // prefix.
        EXPECT_EQ(run.err.rfind("wsatool: " + c.culprit + ": ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.phrase), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(Exists(Path("out.wsa")));
    }
    // Nothing half-written is left behind either.
    if (DIR* d = opendir(scratch_.Path().c_str())) {
        while (dirent* e = readdir(d))
            EXPECT_EQ(std::string(e->d_name).find(".out.wsa"), std::string::npos) << e->d_name;
        closedir(d);
    }
}

TEST_F(MakeTest, AnExistingOutputIsKeptUnlessForced)
{
    const std::vector<std::string> pngs = WritePngs(GeneratedFrames(4, 4, 2, 2), 4, 4);
    scratch_.Write("mine.wsa", {'k', 'e', 'e', 'p'});

    // Without --force the run must fail and leave the old bytes alone. The same inputs with
    // --force then succeed, which shows that the existing file was the only obstacle.
    ProgramResult run = Make({"-o", Path("mine.wsa"), pngs[0], pngs[1]});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err.rfind("wsatool: " + Path("mine.wsa") + ": it exists already", 0), 0u)
        << run.err;
    EXPECT_EQ(ScratchDir::Read(Path("mine.wsa")), (std::vector<unsigned char>{'k', 'e', 'e', 'p'}));

    run = Make({"--force", "-o", Path("mine.wsa"), pngs[0], pngs[1]});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const Decoded d = DecodeWsa(Path("mine.wsa"));
    ASSERT_TRUE(d.ok) << d.problem;
    EXPECT_EQ(d.frames.size(), 2u);
}

TEST_F(MakeTest, AnInputIsNeverReplacedNotEvenWithForce)
{
    const std::vector<std::string> pngs = WritePngs(GeneratedFrames(4, 4, 1, 2), 4, 4);
    const std::vector<unsigned char> before = ScratchDir::Read(pngs[0]);
    // Input and output are the same path here. The bytes read beforehand are compared with those
    // afterwards, so a run that wrote the file before it refused would fail the test.
    const ProgramResult run = Make({"--force", "-o", pngs[0], pngs[0]});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "wsatool: " + pngs[0] +
                           ": it is an input of this run, which is never replaced, not even "
                           "with --force\n");
    EXPECT_EQ(ScratchDir::Read(pngs[0]), before);
}

TEST_F(MakeTest, AnOutputInAMissingFolderIsRefusedNamingTheFolder)
{
    const std::vector<std::string> pngs = WritePngs(GeneratedFrames(4, 4, 1, 2), 4, 4);
    const ProgramResult run = Make({"-o", Path("no/such/x.wsa"), pngs[0]});
    EXPECT_EQ(run.exitStatus, 1);
    // The folder is named with its closing slash, as the part of the output path before the file
    // name.
    EXPECT_EQ(run.err, "wsatool: " + Path("no/such/x.wsa") + ": its folder " + Path("no/such/") +
                           " does not exist\n");
}

// A wrong command line ends with status 2, while inputs that can't be used, tested above, end with
// status 1. Scripts can tell the two apart.
TEST_F(MakeTest, UsageErrorsExitWithStatus2AndWriteNothing)
{
    const std::vector<std::string> pngs = WritePngs(GeneratedFrames(4, 4, 1, 2), 4, 4);
    ASSERT_TRUE(WriteGif(Path("g.gif"), 1, 1, FourColours(), 0,
                         {{0, 0, 1, 1, {1}, DISPOSAL_UNSPECIFIED, NO_TRANSPARENT_COLOR, 0, {}}}));
    const std::string out = Path("u.wsa");
    // The first three lack an output, an input and the value of -o. In the others the picture
    // itself is good, so the refusal comes from the options: 13 is no layout, layout 8 takes no
    // position, layout 12 no x of 256 and no palette. The last one puts a GIF together with
    // another input.
    const std::vector<std::vector<std::string>> cases = {
        {pngs[0]},
        {"-o", out},
        {"-o"},
        {"-o", out, "--layout", "13", pngs[0]},
        {"-o", out, "--layout", "8", "--position", "0,0", pngs[0]},
        {"-o", out, "--position", "1", pngs[0]},
        {"-o", out, "--position", "1,-2", pngs[0]},
        {"-o", out, "--layout", "12", "--position", "256,0", pngs[0]},
        {"-o", out, "--layout", "12", "--palette", "embed", pngs[0]},
        {"-o", out, "--palette", "some", pngs[0]},
        {"-o", out, "--style", "fast", pngs[0]},
        {"-o", out, "-j", "0", pngs[0]},
        {"-o", out, "-j", "many", pngs[0]},
        {"-o", out, "--frobnicate", pngs[0]},
        {"-o", out, Path("g.gif"), pngs[0]},
    };
    for (const std::vector<std::string>& args : cases) {
        std::string joined;
        for (const std::string& a : args)
            joined += a + " ";
        // Names the arguments in the failure message, as the cases have no names of their own.
        SCOPED_TRACE(joined);
        const ProgramResult run = Make(args);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.err.rfind("wsatool: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("'wsatool make --help'"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(Exists(out));
    }
}

TEST_F(MakeTest, HelpAndTheVerboseSummaryGoToStandardOutput)
{
    ProgramResult run = Make({"--help"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out.rfind("Usage: wsatool make -o OUT.wsa", 0), 0u);
    EXPECT_NE(run.out.find("--continue"), std::string::npos);
    EXPECT_EQ(run.err, "");

    const std::vector<std::string> pngs = WritePngs(GeneratedFrames(4, 2, 2, 2), 4, 2);
    run = Make({"--verbose", "--loop", "-o", Path("v.wsa"), pngs[0], pngs[1]});
    EXPECT_EQ(run.exitStatus, 0);
    // Only the start of the summary is compared; what follows the last comma is left open.
    EXPECT_EQ(run.out.rfind(Path("v.wsa") + ": 2 frames of 4 x 2 and a loop frame, 14-byte layout, "
                                            "palette embedded, ",
                            0),
              0u)
        << run.out;
    // The first line break must be the last character, so the summary is a single line.
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1);
    EXPECT_EQ(run.err, "");
}

// ---- make --palette-from: pictures in any colours mapped to a given palette ----

// ExactPalette() in 6 bits. Its entries repeat every 64: entry i + 64 has entry i's colour.
std::vector<unsigned char> ExactSixBit()
{
    // 768 bytes in the order red, green, blue, the same form as the palette inside a WSA file, so
    // the tests can compare the two directly. Entry 1 gives 1, 7, 62.
    std::vector<unsigned char> out;
    for (const Rgb& c : ExactPalette())
        out.insert(out.end(),
                   {static_cast<unsigned char>(c.r / 4), static_cast<unsigned char>(c.g / 4),
                    static_cast<unsigned char>(c.b / 4)});
    return out;
}

// RGBA samples with the colours of ExactPalette()'s entries `indices`, each component raised by
// up to 3 (bits that 6-bit precision drops); alpha from `alpha` (255 where not given).
Picture Rgba(const std::vector<unsigned int>& indices, const std::vector<unsigned char>& alpha = {})
{
    const std::vector<Rgb> palette = ExactPalette();
    Picture out;
    for (size_t i = 0; i < indices.size(); i++) {
        const Rgb& c = palette[indices[i]];
        // Varies the dropped bits from pixel to pixel without changing the 6-bit colour. Entry 70
        // is (24, 168, 228); as pixel 1 it becomes (25, 170, 229), which still divides down to 6,
        // 42, 57. The highest component, 252 + 3, just fits in a byte.
        const unsigned char low = static_cast<unsigned char>(i % 4);
        out.insert(out.end(), {static_cast<unsigned char>(c.r + low),
                               static_cast<unsigned char>(c.g + (3 - low)),
                               static_cast<unsigned char>(c.b + low),
                               i < alpha.size() ? alpha[i] : static_cast<unsigned char>(255)});
    }
    return out;
}

// Adds what the --palette-from tests share: the palette as a raw file, RGBA pictures, and a run
// that checks the indices. The expected indices are below 64, except a given transparent index,
// because the colours repeat from entry 64 on and the first match is taken.
class MakePaletteFrom : public MakeTest
{
protected:
    std::string RawPalette()
    {
        const std::vector<unsigned char> six = ExactSixBit();
        const std::string path = Path("game.pal");
        // The stream is a temporary that is destroyed at the end of this statement. That flushes
        // and closes the file before the path is handed to another program.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(six.data()),
                   static_cast<std::streamsize>(six.size()));
        return path;
    }
    std::string RgbaPng(const std::string& name, unsigned int width, unsigned int height,
                        const Picture& samples)
    {
        // The samples are 4 bytes a pixel, and {} keeps a PLTE chunk out, so the colours can come
        // only from the samples.
        const std::string path = Path(name);
        EXPECT_TRUE(WritePng(path, Png(width, height, samples, {}, PNG_COLOR_TYPE_RGB_ALPHA)));
        return path;
    }
    // Makes out.wsa from `png` with the palette of `source` and expects its frame 0 to be
    // `indices`; returns it decoded.
    Decoded MakeFrom(const std::string& source, const std::string& png, const Picture& indices)
    {
        // With --force, because some tests call this several times and write the same out.wsa each
        // time.
        const ProgramResult run =
            Make({"-o", Path("out.wsa"), "--force", "--palette-from", source, png});
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        const Decoded d = DecodeWsa(Path("out.wsa"));
        EXPECT_TRUE(d.ok) << d.problem;
        // Guarded because frames may be empty after a failed decode, and at(0) would then throw.
        // EXPECT macros are used here because the function returns a value.
        if (d.ok) {
            EXPECT_EQ(d.frames.at(0), indices);
        }
        return d;
    }
};

TEST_F(MakePaletteFrom, ExactColoursTakeTheFirstEntryOfTheirColourAndThePaletteIsEmbedded)
{
    // Entries 70, 130 and 255 repeat entries 6, 2 and 63: the first of each is chosen.
    const std::vector<unsigned int> entries = {0, 70, 63, 130, 5, 255, 17, 40};
    const std::string png = RgbaPng("rgb.png", 4, 2, Rgba(entries));
    const ProgramResult run = Make({"-o", Path("out.wsa"), "--palette-from", RawPalette(), png});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Decoded d = DecodeWsa(Path("out.wsa"));
    ASSERT_TRUE(d.ok) << d.problem;
    ASSERT_TRUE(d.header.hasPalette);
    // The palette must be embedded whole and in its own order, with the entries that no pixel uses
    // and those that repeat others.
    EXPECT_EQ(Picture(d.file.begin() + d.header.paletteOffset,
                      d.file.begin() + d.header.paletteOffset + 768),
              ExactSixBit());
    // Entry 255 is 3 * 64 + 63 and so has the colour of entry 63, which is why pixels 2 and 5 get
    // the same index.
    EXPECT_EQ(d.frames.at(0), (Picture{0, 6, 63, 2, 5, 63, 17, 40}));
}

struct TransparencyCase
{
    const char* name;
    std::vector<std::string> options;
    // The index expected for the pixel with alpha 0. Its colour is that of entry 10, so a 10 there
    // would mean that the alpha was ignored. Entry 200 has the colour of entry 8, so it can come
    // only from the option.
    unsigned char transparentBecomes;
};
VORN_PRINT_CASE_BY_NAME(TransparencyCase)

class MakePaletteFromTransparency : public MakePaletteFrom,
                                    public ::testing::WithParamInterface<TransparencyCase>
{
};

TEST_P(MakePaletteFromTransparency, FullyTransparentPixelsTakeTheTransparentIndex)
{
    const TransparencyCase& c = GetParam();
    // Pixel 1 is fully transparent, pixel 2 half so: only alpha 0 counts as transparent.
    const std::string png = RgbaPng("a.png", 3, 1, Rgba({9, 10, 11}, {255, 0, 128}));
    std::vector<std::string> args = {"-o", Path("t.wsa"), "--palette-from", RawPalette()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(png);
    const ProgramResult run = Make(args);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const Decoded d = DecodeWsa(Path("t.wsa"));
    ASSERT_TRUE(d.ok) << d.problem;
    EXPECT_EQ(d.frames.at(0), (Picture{9, c.transparentBecomes, 11}));
}

INSTANTIATE_TEST_SUITE_P(Cases, MakePaletteFromTransparency,
                         ::testing::Values(TransparencyCase{"ZeroByDefault", {}, 0},
                                           TransparencyCase{
                                               "GivenIndex", {"--transparent-index", "200"}, 200}),
                         CaseName());

// Every PNG colour type is read by its colours: grey, grey and alpha, RGB, and an indexed PNG
// whose own palette (and tRNS) differs from the target's.
struct ColourTypeCase
{
    const char* name;
    int colourType;
    int bitDepth;
    // Raw samples in the order of the colour type, three pixels in one row: one value each for
    // grey and indexed, two for grey with alpha, three for RGB.
    Picture samples;
    std::vector<Rgb> plte;
    std::vector<unsigned char> trns;
    Picture expected; // with --transparent-index 9
};
VORN_PRINT_CASE_BY_NAME(ColourTypeCase)

class MakePaletteFromColourType : public MakePaletteFrom,
                                  public ::testing::WithParamInterface<ColourTypeCase>
{
};

TEST_P(MakePaletteFromColourType, EachPixelTakesTheEntryOfItsColour)
{
    const ColourTypeCase& c = GetParam();
    // 0 black, 1 grey 40, 2 white, 3 the colour 80,160,240; the rest black.
    std::vector<unsigned char> six(768, 0);
    // Copied in from byte 3, so they fill entries 1 to 3: 10 * 4 = 40 is the grey, and 20, 40, 60
    // give 80, 160, 240. Entry 9 stays black like entry 0, so a 9 in the result can't come from
    // matching a colour, which would take the first black.
    const unsigned char entries[] = {10, 10, 10, 63, 63, 63, 20, 40, 60};
    std::copy(std::begin(entries), std::end(entries), six.begin() + 3);
    const std::string pal = scratch_.Write("four.pal", six);
    PngPicture png = Png(3, 1, c.samples, c.plte, c.colourType);
    png.bitDepth = c.bitDepth;
    png.alpha = c.trns;
    ASSERT_TRUE(WritePng(Path("in.png"), png));
    const ProgramResult run = Make(
        {"-o", Path("out.wsa"), "--palette-from", pal, "--transparent-index", "9", Path("in.png")});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const Decoded d = DecodeWsa(Path("out.wsa"));
    ASSERT_TRUE(d.ok) << d.problem;
    EXPECT_EQ(d.frames.at(0), c.expected);
}

// In GreyAlpha the samples pair up as 40 opaque, 255 transparent and 0 opaque, giving 1, 9, 0. In
// the indexed case the pixel with index 2 is black, but its alpha is 0, so it becomes 9 and not 0.
// The indices of that PNG don't matter, only the colours behind them.
INSTANTIATE_TEST_SUITE_P(
    Cases, MakePaletteFromColourType,
    ::testing::Values(
        ColourTypeCase{"Grey", PNG_COLOR_TYPE_GRAY, 8, {40, 255, 0}, {}, {}, {1, 2, 0}},
        // 4-bit grey widens 15 to 255, white; 0 stays black.
        ColourTypeCase{"Grey4Bit", PNG_COLOR_TYPE_GRAY, 4, {15, 0, 15}, {}, {}, {2, 0, 2}},
        ColourTypeCase{
            "GreyAlpha", PNG_COLOR_TYPE_GA, 8, {40, 255, 255, 0, 0, 255}, {}, {}, {1, 9, 0}},
        // 43,41,42 is grey 40 at 6-bit precision.
        ColourTypeCase{"Rgb",
                       PNG_COLOR_TYPE_RGB,
                       8,
                       {80, 160, 240, 255, 255, 255, 43, 41, 42},
                       {},
                       {},
                       {3, 2, 1}},
        ColourTypeCase{"IndexedWithTransparency",
                       PNG_COLOR_TYPE_PALETTE,
                       8,
                       {0, 1, 2},
                       {Rgb{40, 40, 40}, Rgb{80, 160, 240}, Rgb{0, 0, 0}},
                       {255, 255, 0},
                       {1, 3, 9}}),
    CaseName());

TEST_F(MakePaletteFrom, AColourThePaletteLacksIsRefusedOrWithNearestMovedAndCounted)
{
    // A palette of four entries, the rest black: 0 black, 1 red, 2 green, 3 dark blue.
    std::vector<unsigned char> six(768, 0);
    // Each entry has 3 bytes, so byte 3 is the red of entry 1, byte 7 the green of entry 2 and
    // byte 11 the blue of entry 3, where 20 stands for 80.
    six[3] = 63;
    six[7] = 63;
    six[11] = 20;
    const std::string pal = Path("four.pal");
    std::ofstream(pal, std::ios::binary).write(reinterpret_cast<const char*>(six.data()), 768);
    // Pixel 2,1 is orange, pixel 3,1 a light blue: no entry holds either.
    Picture samples(4 * 2 * 4, 255);
    const unsigned char colours[8][3] = {{0, 0, 0},   {252, 0, 0}, {0, 252, 0},   {0, 0, 80},
                                         {255, 0, 0}, {0, 0, 0},   {240, 120, 0}, {0, 0, 200}};
    // Only the three colour bytes of each pixel are written. The fourth keeps the 255 the buffer
    // was filled with, so the pixels are opaque.
    for (size_t i = 0; i < 8; i++)
        std::copy(colours[i], colours[i] + 3, samples.begin() + 4 * i);
    const std::string png = RgbaPng("orange.png", 4, 2, samples);

    ProgramResult run = Make({"-o", Path("n.wsa"), "--palette-from", pal, png});
    EXPECT_EQ(run.exitStatus, 1);
    // The missing colour that comes first in reading order is named: pixel 6 of rows 4 wide is
    // 2,1, and 240, 120, 0 is F07800 in hexadecimal.
    EXPECT_NE(run.err.find(png + ": pixel 2,1 has the colour #F07800, which the palette of " + pal +
                           " does not hold"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(Exists(Path("n.wsa")));

    // By squared difference, orange is 14544 away from red and 72000 from black; the light blue is
    // 14400 from the dark blue and 40000 from black. Pixel 4, with red 255, equals entry 1 in 6
    // bits and so isn't among the 2 pixels counted.
    run = Make({"-o", Path("n.wsa"), "--palette-from", pal, "--nearest", png});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.err.find(png + ": warning: 2 pixels took the nearest colour of " + pal),
              std::string::npos)
        << run.err;
    const Decoded d = DecodeWsa(Path("n.wsa"));
    ASSERT_TRUE(d.ok) << d.problem;
    // Orange is closest to red, light blue to the dark blue.
    EXPECT_EQ(d.frames.at(0), (Picture{0, 1, 2, 3, 1, 0, 1, 3}));
}

TEST_F(MakePaletteFrom, ThePaletteComesFromAnIndexedPngOrAWsaFile)
{
    const Picture indices = {1, 2, 3, 60, 61, 62};
    const std::string png = RgbaPng("in.png", 3, 2, Rgba({1, 2, 3, 60, 61, 62}));
    // An indexed PNG in ExactPalette(), and a WSA file made from it with its palette.
    const std::string indexed = WritePngs({indices}, 3, 2)[0];
    // Two files with the same picture, one with its palette and one without. The first must serve
    // as a palette source, and the second must be refused below.
    ASSERT_EQ(Make({"-o", Path("source.wsa"), indexed}).exitStatus, 0);
    ASSERT_EQ(Make({"-o", Path("bare.wsa"), "--palette", "none", indexed}).exitStatus, 0);

    // An indexed PNG and a WSA file with the same palette must give the same indices for the RGBA
    // picture.
    for (const std::string& source : {indexed, Path("source.wsa")}) {
        SCOPED_TRACE(source);
        MakeFrom(source, png, indices);
    }
    const ProgramResult bare =
        Make({"-o", Path("no.wsa"), "--palette-from", Path("bare.wsa"), png});
    EXPECT_EQ(bare.exitStatus, 1);
    EXPECT_NE(bare.err.find("bare.wsa: it is a WSA file without a palette"), std::string::npos)
        << bare.err;
    EXPECT_FALSE(Exists(Path("no.wsa")));
}

// A pipe gives its bytes once, though make tells an image's kind and size from its first bytes
// before it decodes it, and a palette source's kind before its colours.
TEST_F(MakePaletteFrom, AnImageOrThePaletteMayComeThroughAPipe)
{
    const Picture indices = {1, 2, 3, 60, 61, 62};
    const std::string indexed = WritePngs({indices}, 3, 2)[0];
    const std::string png = RgbaPng("in.png", 3, 2, Rgba({1, 2, 3, 60, 61, 62}));
    // The indexed PNG is what comes through the pipe in both cases: first as the picture, which
    // keeps its own indices, then as the palette that the RGBA picture is mapped to. Both must end
    // in the same frame.
    const struct
    {
        std::vector<std::string> args;
    } cases[] = {{{"/dev/stdin"}}, {{"--palette-from", "/dev/stdin", png}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // sh -c SCRIPT WSATOOL FED OUT ARGS...: the file FED comes on standard input.
        std::vector<std::string> argv = {
            "/bin/sh",
            "-c",
            "f=$1; o=$2; shift 2; cat \"$f\" | \"$0\" make -o \"$o\" --force \"$@\"",
            kWsatool,
            indexed,
            Path("out.wsa")};
        // In the script $0 is the program, $1 the file to feed and $2 the output. After shift 2,
        // the arguments added here are what "$@" passes to make.
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProgramResult run = RunProgram(argv, {}, 60);
        // The exit status of a pipeline is that of its last command, so this is the status of
        // wsatool and not of cat.
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        const Decoded d = DecodeWsa(Path("out.wsa"));
        ASSERT_TRUE(d.ok) << d.problem;
        EXPECT_EQ(d.frames.at(0), indices);
    }
}

TEST_F(MakePaletteFrom, ThePaletteComesFromACpsPictureOrAnyArchiveMember)
{
    const Picture indices = {1, 2, 3, 60, 61, 62};
    const std::string png = RgbaPng("in.png", 3, 2, Rgba({1, 2, 3, 60, 61, 62}));
    const Bytes six = ExactSixBit();
    const Bytes cps = Cps(0, Bytes(64000, 0), six);
    scratch_.Write("title.cps", cps);
    // An indexed PNG in ExactPalette().
    const Bytes indexed = ScratchDir::Read(WritePngs({indices}, 3, 2)[0]);
    // One archive with three kinds of palette source. The CPS member is stored as TITLE.CPS but
    // asked for below as title.cps, so the lookup must not depend on case.
    scratch_.Write("game.pak", Pak({{"TITLE.CPS", cps}, {"GAME.PAL", six}, {"EDIT.PNG", indexed}}));

    // The sources are a plain file and three archive members, written as the archive's path, a
    // colon and the member's name. They hold the same colours, so the indices and the embedded
    // palette must be the same for each.
    for (const std::string& source :
         {Path("title.cps"), Path("game.pak") + ":title.cps", Path("game.pak") + ":GAME.PAL",
          Path("game.pak") + ":EDIT.PNG"}) {
        SCOPED_TRACE(source);
        const Decoded d = MakeFrom(source, png, indices);
        // Both are checked before paletteOffset is used, since it points at palette bytes only
        // when the file was decoded and has a palette.
        ASSERT_TRUE(d.ok && d.header.hasPalette);
        EXPECT_EQ(Picture(d.file.begin() + d.header.paletteOffset,
                          d.file.begin() + d.header.paletteOffset + 768),
                  six);
    }

    // The same picture without a palette must be refused, and so must a member the archive doesn't
    // hold. The messages say which of the two happened.
    scratch_.Write("bare.cps", Cps(0, Bytes(64000, 0)));
    const struct
    {
        std::string source;
        std::string problem;
    } refused[] = {
        {Path("bare.cps"), "a CPS picture without a palette"},
        {Path("game.pak") + ":MISSING.PAL", "holds no member called MISSING.PAL"},
    };
    for (const auto& c : refused) {
        const ProgramResult run = Make({"-o", Path("no.wsa"), "--palette-from", c.source, png});
        EXPECT_EQ(run.exitStatus, 1) << c.source;
        EXPECT_NE(run.err.find(c.problem), std::string::npos) << run.err;
        EXPECT_FALSE(Exists(Path("no.wsa")));
    }
}

TEST_F(MakePaletteFrom, GifFramesAreMappedByTheirColoursAndPaletteNoneEmbedsNothing)
{
    // The GIF's own map orders the colours differently from the target palette.
    const std::vector<Rgb> exact = ExactPalette();
    // Map entries 0 to 3 are the target's 33, 7, 50 and 1, so frame 0 with pixels 0, 1 must come
    // out as 33, 7. Pixels that kept their GIF indices would show up at once.
    const std::vector<Rgb> map = {exact[33], exact[7], exact[50], exact[1]};
    const std::vector<GifFrame> frames = {
        {0, 0, 2, 1, {0, 1}, DISPOSAL_UNSPECIFIED, NO_TRANSPARENT_COLOR, 0, {}},
        {0, 0, 2, 1, {2, 3}, DISPOSAL_UNSPECIFIED, NO_TRANSPARENT_COLOR, 0, {}},
    };
    ASSERT_TRUE(WriteGif(Path("g.gif"), 2, 1, map, 0, frames));
    const ProgramResult run = Make(
        {"-o", Path("g.wsa"), "--palette-from", RawPalette(), "--palette", "none", Path("g.gif")});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const Decoded d = DecodeWsa(Path("g.wsa"));
    ASSERT_TRUE(d.ok) << d.problem;
    // With --palette none the colours are still mapped to the given palette; only the copy in the
    // file is left out.
    EXPECT_FALSE(d.header.hasPalette);
    ASSERT_EQ(d.frames.size(), 2u);
    EXPECT_EQ(d.frames[0], (Picture{33, 7}));
    EXPECT_EQ(d.frames[1], (Picture{50, 1}));
}

// What a GIF leaves unpainted (transparent, cleared by disposal) is transparent to
// --palette-from, as a PNG's fully transparent pixels are, and takes --transparent-index;
// without it, the GIF's background entry.
TEST_F(MakePaletteFrom, WhatAGifLeavesUnpaintedTakesTheTransparentIndex)
{
    const std::vector<Rgb> exact = ExactPalette();
    const std::vector<Rgb> map = {exact[33], exact[7], exact[50], exact[1]};
    // Frame 0 paints the left pixel (the right one left as it was, transparent) and is cleared
    // to the background; frame 1 paints the right one.
    const std::vector<GifFrame> frames = {
        {0, 0, 2, 1, {1, 2}, DISPOSE_BACKGROUND, 2, 0, {}},
        {1, 0, 1, 1, {3}, DISPOSAL_UNSPECIFIED, NO_TRANSPARENT_COLOR, 0, {}},
    };
    ASSERT_TRUE(WriteGif(Path("t.gif"), 2, 1, map, 0, frames));
    ProgramResult run = Make({"-o", Path("t.wsa"), "--palette-from", RawPalette(),
                              "--transparent-index", "200", Path("t.gif")});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    Decoded d = DecodeWsa(Path("t.wsa"));
    ASSERT_TRUE(d.ok) << d.problem;
    ASSERT_EQ(d.frames.size(), 2u);
    // The left pixel is map entry 1, the target's entry 7. The right one has the transparent index
    // 2 and nothing beneath it, so it takes 200 and not 50. Disposal then clears the left pixel,
    // which becomes 200 in frame 1, while the right is painted with map entry 3, the target's
    // entry 1.
    EXPECT_EQ(d.frames[0], (Picture{7, 200}));
    EXPECT_EQ(d.frames[1], (Picture{200, 1}));

    // The same GIF without --palette-from keeps its own indices, and the unpainted pixels take its
    // background, entry 0: 1, 0 and then 0, 3.
    run = Make({"-o", Path("b.wsa"), Path("t.gif")});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    d = DecodeWsa(Path("b.wsa"));
    ASSERT_TRUE(d.ok) << d.problem;
    EXPECT_EQ(d.frames[0], (Picture{1, 0}));
    EXPECT_EQ(d.frames[1], (Picture{0, 3}));
}

TEST_F(MakePaletteFrom, WithoutItAnRgbPngIsRefusedWithAHint)
{
    const std::string png = RgbaPng("rgb.png", 1, 1, Rgba({4}));
    const ProgramResult run = Make({"-o", Path("x.wsa"), png});
    EXPECT_EQ(run.exitStatus, 1);
    // The hint must be part of the message, since it tells the user which option would accept such
    // a picture.
    EXPECT_NE(run.err.find("it is not an indexed (palette) image (--palette-from maps its "
                           "colours to a palette)"),
              std::string::npos)
        << run.err;
    // --nearest and --transparent-index mean nothing without a palette to map to, so alone they
    // are usage errors with status 2. The third case has the palette but asks for index 256, one
    // more than the last entry, 255.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-o", Path("x.wsa"), "--nearest", png},
             {"-o", Path("x.wsa"), "--transparent-index", "3", png},
             {"-o", Path("x.wsa"), "--palette-from", RawPalette(), "--transparent-index", "256",
              png}}) {
        const ProgramResult usage = Make(args);
        EXPECT_EQ(usage.exitStatus, 2) << usage.err;
        EXPECT_FALSE(Exists(Path("x.wsa")));
    }
}

} // namespace
