/*
 * Checks how palette files become 256 colours, first through the bare decoder and then through a
 * WWPalette built from a path. The decoder tests pass an image and its size in memory and compare
 * the returned status and the 768 six-bit components. The tests on disk write a file into a
 * scratch folder and expect components multiplied by four. Where stderr output or the end of the
 * process is part of the outcome, the palette is built in a death-test child, whose exit code
 * carries the result back. The last test covers reading a whole file under a size cap.
 */
#include "fileio/palette_file.h"
#include "support/named_case.h"

#include "fileio/palette.h"
#include "fileio/whole_file.h"

#include "support/bytes.h"
#include "support/cps_fixture.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace vorn;

// A compressed palette file: bytes 0-3 and 6-9 are never looked at, so they hold noise.
Bytes Compressed(unsigned int declaredSize, const Bytes& body)
{
    const unsigned char header[10] = {0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0x12, 0x34, 0x56, 0x78};
    Bytes file(header, header + 10);
    // The declared size goes in low byte first: 768 is 0x0300, so byte 4 becomes 0x00 and byte 5
    // becomes 0x03. Larger values lose what lies above 16 bits.
    file[4] = static_cast<unsigned char>(declaredSize);
    file[5] = static_cast<unsigned char>(declaredSize >> 8);
    // std::copy writes through the iterator without growing the vector, so the room for the body
    // has to exist first.
    file.resize(10 + body.size());
    std::copy(body.begin(), body.end(), file.begin() + 10);
    return file;
}

struct DecodeCase
{
    const char* name;
    Bytes image;
    unsigned int fileSize; // 0: the image's own size
    PaletteFileStatus status;
    Bytes sixBit; // the 768 bytes expected
};

// 37 is odd, so i * 37 modulo 256 runs through all byte values in each block of 256. Values above
// 0x3F are therefore included, and raw decoding must hand them on unmasked.
const Bytes kRawNoise = [] {
    Bytes b(768);
    for (size_t i = 0; i < b.size(); i++)
        b[i] = static_cast<unsigned char>(i * 37);
    return b;
}();

// Bodies are command streams. 0xFE takes a 16-bit count, low byte first, and a fill value, so FE
// 00 03 3F writes 768 bytes of 0x3F. 0x83 copies the three bytes that follow it, and 0x80 ends the
// stream. In the copy-from-before case, 00 05 reaches five bytes back when only three are written.
// Damaged rows still expect what was decoded before the fault, with zeros after it.
const DecodeCase kDecodeCases[] = {
    {"Exactly768BytesIsRawWhateverTheBytes", kRawNoise, 0, PaletteFileStatus::Ok, kRawNoise},
    {"SizeCutTo768IsRaw", kRawNoise, 65536 + 768, PaletteFileStatus::Ok, kRawNoise},
    {"FillOf63", Compressed(768, {0xFE, 0x00, 0x03, 0x3F, 0x80}), 0, PaletteFileStatus::Ok,
     Repeat(0x3F, 768)},
    {"FillOfZero", Compressed(768, {0xFE, 0x00, 0x03, 0x00, 0x80}), 0, PaletteFileStatus::Ok,
     Repeat(0, 768)},
    {"Of769BytesIsCompressed",
     Concat(Compressed(768, {0xFE, 0x00, 0x03, 0x21, 0x80}), Repeat(0xAA, 769 - 15)), 0,
     PaletteFileStatus::Ok, Repeat(0x21, 768)},
    {"LargerExpansionGivesItsFirst768Bytes",
     Compressed(1024, {0xFE, 0x00, 0x03, 0x3F, 0xFE, 0x00, 0x01, 0x05, 0x80}), 0,
     PaletteFileStatus::Ok, Repeat(0x3F, 768)},
    {"ShortExpansionLeavesZeros", Compressed(768, {0xFE, 0x00, 0x01, 0x3F, 0x80}), 0,
     PaletteFileStatus::Ok, Concat(Repeat(0x3F, 256), Repeat(0, 512))},
    {"DeclaredSizeBelow768StillExpandsTo768", Compressed(16, {0xFE, 0x00, 0x03, 0x3F, 0x80}), 0,
     PaletteFileStatus::Ok, Repeat(0x3F, 768)},
    {"DeclaredSizeZeroStillExpandsTo768", Compressed(0, {0x83, 1, 2, 3, 0x80}), 0,
     PaletteFileStatus::Ok, Concat({1, 2, 3}, Repeat(0, 765))},
    {"NoEndCommandIsDamagedButKeepsColours", Compressed(768, {0xFE, 0x00, 0x03, 0x3F}), 0,
     PaletteFileStatus::Damaged, Repeat(0x3F, 768)},
    {"BrokenOffCommandIsDamaged", Compressed(768, {0x83, 1, 2, 3, 0xFE, 0x00}), 0,
     PaletteFileStatus::Damaged, Concat({1, 2, 3}, Repeat(0, 765))},
    {"ExpansionBeyondBufferIsDamagedButKeepsColours",
     Compressed(768, {0xFE, 0x00, 0x03, 0x3F, 0xFE, 0x01, 0x00, 0x01, 0x80}), 0,
     PaletteFileStatus::Damaged, Repeat(0x3F, 768)},
    {"CopyFromBeforeTheBufferIsDamaged", Compressed(768, {0x83, 1, 2, 3, 0x00, 0x05, 0x80}), 0,
     PaletteFileStatus::Damaged, Concat({1, 2, 3}, Repeat(0, 765))},
    {"EmptyBodyIsDamaged", Compressed(768, {}), 0, PaletteFileStatus::Damaged, Repeat(0, 768)},
    {"NineBytesIsTooShort", Bytes(9, 0x80), 0, PaletteFileStatus::TooShort, Repeat(0, 768)},
    {"EmptyIsTooShort", {}, 0, PaletteFileStatus::TooShort, Repeat(0, 768)},
    {"SizeCutToZeroIsTooShort", Bytes(10, 0x80), 65536, PaletteFileStatus::TooShort,
     Repeat(0, 768)},
};

class DecodePaletteFileTable : public testing::TestWithParam<DecodeCase>
{
};

TEST_P(DecodePaletteFileTable, GivesStatusAndColours)
{
    const DecodeCase& c = GetParam();
    // Exactly the bytes the file holds, so that the sanitizers see any read beyond them.
    std::unique_ptr<unsigned char[]> image(new unsigned char[c.image.size()]);
    std::copy(c.image.begin(), c.image.end(), image.get());
    Bytes sixBit(768, 0xEE); // overwritten in full whatever the outcome

    // The cut rows pass a size larger than the buffer: 65536 + 768 leaves 768 in the low 16 bits,
    // and 65536 leaves 0. Reading by the uncut size would run past the image.
    const unsigned int size = c.fileSize ? c.fileSize : static_cast<unsigned int>(c.image.size());
    EXPECT_EQ(DecodePaletteFile(image.get(), size, sixBit.data()), c.status);
    EXPECT_EQ(sixBit, c.sixBit);
}

INSTANTIATE_TEST_SUITE_P(Table, DecodePaletteFileTable, testing::ValuesIn(kDecodeCases),
                         CaseName());

TEST(DecodePaletteFile, EveryTruncationOfAGoodFileIsReportedNotRead)
{
    // Three literal bytes plus a fill of 0x02FD = 765 make exactly 768, and the end command is the
    // last of the 19 bytes. Every shorter length thus lacks at least that command, or part of the
    // header.
    const Bytes good = Compressed(768, {0x83, 1, 2, 3, 0xFE, 0xFD, 0x02, 0x3F, 0x80});
    for (size_t length = 0; length < good.size(); length++) {
        SCOPED_TRACE(length);
        std::unique_ptr<unsigned char[]> image(new unsigned char[length + 1]);
        std::copy(good.begin(), good.begin() + length, image.get());
        Bytes sixBit(768);
        EXPECT_NE(DecodePaletteFile(image.get(), static_cast<unsigned int>(length), sixBit.data()),
                  PaletteFileStatus::Ok);
    }
}

class PaletteFileTest : public testing::Test
{
protected:
    // Returns the path of the written file, which the tests pass on to the constructor and expect
    // inside messages.
    std::string Make(const std::string& name, const Bytes& bytes) { return dir.Write(name, bytes); }

    ScratchDir dir{"palette_file"};
};

TEST_F(PaletteFileTest, RawFileGivesColoursSilently)
{
    Bytes raw(768, 0x3F);
    raw[0] = 0x01;
    const std::string path = Make("raw.pal", raw);
    // The child exits with 0 only if the colours are right, so one expectation covers both the
    // values and the empty stderr. 0x01 becomes 4 and 0x3F becomes 252.
    EXPECT_EXIT(
        {
            WWPalette palette(path.c_str());
            std::exit(palette.Colors()[0].r == 4 && palette.Colors()[255].b == 252 ? 0 : 1);
        },
        testing::ExitedWithCode(0), testing::Eq(""));
}

TEST_F(PaletteFileTest, CompressedFileGivesColours)
{
    WWPalette palette(Make("c.pal", Compressed(768, {0xFE, 0x00, 0x03, 0x3F, 0x80})).c_str());
    for (int i = 0; i < 256; i++) {
        SCOPED_TRACE(i);
        const SDL_Color& c = palette.Colors()[i];
        EXPECT_EQ(c.r, 252);
        EXPECT_EQ(c.g, 252);
        EXPECT_EQ(c.b, 252);
        EXPECT_EQ(c.unused, 0);
    }
}

TEST_F(PaletteFileTest, File65536BytesLongerThanRawIsReadAsRaw)
{
    // The size is 768 in its low 16 bits, so only the first 768 bytes count: 0x10 * 4 = 64. A
    // component taken from the 0x7F tail would give 252 instead.
    Bytes bytes(65536 + 768, 0x7F);
    std::fill(bytes.begin(), bytes.begin() + 768, 0x10);
    WWPalette palette(Make("long.pal", bytes).c_str());
    EXPECT_EQ(palette.Colors()[0].r, 64);
    EXPECT_EQ(palette.Colors()[255].b, 64);
}

TEST_F(PaletteFileTest, DamagedFileWarnsAndKeepsDecodedColours)
{
    // The fill completes all 768 bytes and only the end command is absent, so even the last colour
    // is already decoded when the damage is noticed.
    const std::string path = Make("damaged.pal", Compressed(768, {0xFE, 0x00, 0x03, 0x3F}));
    EXPECT_EXIT(
        {
            WWPalette palette(path.c_str());
            std::exit(palette.Colors()[255].b == 252 ? 0 : 1);
        },
        testing::ExitedWithCode(0),
        testing::Eq("WARNING: Palette file " + path + " is damaged!\n"));
}

TEST_F(PaletteFileTest, CpsPictureLendsItsPaletteSilently)
{
    // The products below are compared as int, without wrapping, so the match relies on these
    // components being at most 63.
    const Bytes six = CpsTestPalette();
    const std::string path = Make("title.cps", Cps(4, Format80(CpsTestPicture()), six));
    EXPECT_EXIT(
        {
            WWPalette palette(path.c_str());
            bool same = true;
            for (int i = 0; i < 256; i++)
                same = same && palette.Colors()[i].r == six[3 * i] * 4 &&
                       palette.Colors()[i].g == six[3 * i + 1] * 4 &&
                       palette.Colors()[i].b == six[3 * i + 2] * 4;
            std::exit(same ? 0 : 1);
        },
        testing::ExitedWithCode(0), testing::Eq(""));
}

TEST_F(PaletteFileTest, TooShortFileEndsWithError)
{
    // Nine bytes are less than the header, and 65536 bytes count as 0 once the size is cut to 16
    // bits.
    for (const Bytes& bytes : {Bytes(9, 0x80), Bytes(), Bytes(65536, 0x80)}) {
        SCOPED_TRACE(bytes.size());
        const std::string path = Make("short.pal", bytes);
        EXPECT_EXIT(
            WWPalette(path.c_str()), testing::ExitedWithCode(255),
            testing::Eq("ERROR: Palette file " + path + " is too short to hold a palette!\n"));
    }
}

TEST_F(PaletteFileTest, MissingFileEndsWithCantOpen)
{
    const std::string path = dir.Path("missing.pal");
    EXPECT_EXIT(WWPalette(path.c_str()), testing::ExitedWithCode(255),
                testing::Eq("ERROR: Can't open " + path + "!\n"));
}

TEST_F(PaletteFileTest, ReadWholeFileGivesTheBytesOrAReadableProblem)
{
    // 70002 bytes is more than 16 bits can count, so a reader that cut the length would return too
    // little.
    const Bytes bytes = Concat(Repeat(1, 70000), {2, 3});
    // Starts with a stray byte, so a reader that appended instead of replacing would fail the
    // comparison.
    Bytes out{9};
    std::string problem;
    ASSERT_TRUE(ReadWholeFile(Make("whole", bytes).c_str(), kMaxFileSize, &out, &problem))
        << problem;
    EXPECT_EQ(out, bytes);
    // The vector still holds the 70002 bytes here, so an empty file has to clear it.
    ASSERT_TRUE(ReadWholeFile(Make("empty", {}).c_str(), kMaxFileSize, &out, &problem)) << problem;
    EXPECT_TRUE(out.empty());

    EXPECT_FALSE(ReadWholeFile(dir.Path("missing").c_str(), kMaxFileSize, &out, &problem));
    EXPECT_EQ(problem, "No such file or directory");
    EXPECT_FALSE(ReadWholeFile(dir.Path().c_str(), kMaxFileSize, &out, &problem));
    EXPECT_EQ(problem, "Is a directory");

    // The cap is the caller's: a file one byte over it is refused, not cut.
    EXPECT_FALSE(ReadWholeFile(Make("whole", bytes).c_str(), bytes.size() - 1, &out, &problem));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(problem, "it is larger than 70001 bytes");
    // The cap is inclusive: a file of exactly that size is accepted.
    EXPECT_TRUE(ReadWholeFile(Make("whole", bytes).c_str(), bytes.size(), &out, &problem));
}

} // namespace
