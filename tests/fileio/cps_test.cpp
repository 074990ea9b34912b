// CPS pictures: each method, with and without a palette and with either size field, reads back
// the picture stored; damaged headers are refused with the reason; broken bodies keep what
// decoded and say why.
#include "fileio/cps.h"
#include "support/cps_fixture.h"
#include "support/named_case.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Namespace-scope constants in one source file are initialised from top to bottom. This one must
// stay above the case tables and kStored, which are built from it.
const Bytes kPicture = CpsTestPicture();

// A well-formed file and what DecodeCps must report for it: whether it has a palette, and its
// pixels.
struct GoodCase
{
    const char* name;
    Bytes file;
    bool palette;
    Bytes pixels;
};
VORN_PRINT_CASE_BY_NAME(GoodCase)

const GoodCase kGood[] = {
    {"Stored", Cps(0, kPicture), false, kPicture},
    {"StoredWithPalette", Cps(0, kPicture, CpsTestPalette()), true, kPicture},
    {"Format80", Cps(4, Format80(kPicture)), false, kPicture},
    {"Format80WithPalette", Cps(4, Format80(kPicture), CpsTestPalette()), true, kPicture},
    {"Format80SizeIsFileSize", Cps(4, Format80(kPicture), {}, CpsSize::Whole), false, kPicture},
    {"Format3", Cps(3, Literal3(kPicture), {}, CpsSize::Whole), false, kPicture},
    {"Format3WithPalette", Cps(3, Literal3(kPicture), CpsTestPalette(), CpsSize::Whole), true,
     kPicture},
    {"Format3SizeLessTwo", Cps(3, Literal3(kPicture)), false, kPicture},
    // One long fill of 64000 (0xFA00, big-endian) bytes of 6.
    {"Format3LongFill", Cps(3, {0x00, 0xFA, 0x00, 6}, {}, CpsSize::Whole), false, Bytes(64000, 6)},
};

class CpsGood : public testing::TestWithParam<GoodCase>
{
};

TEST_P(CpsGood, ReadsThePictureAndPaletteStored)
{
    const GoodCase& c = GetParam();
    vorn::CpsPicture picture;
    std::string problem;
    ASSERT_TRUE(vorn::DecodeCps(c.file.data(), c.file.size(), &picture, &problem)) << problem;
    // A true return only means the header was accepted. A broken body also returns true, so damage
    // has to be checked separately.
    EXPECT_FALSE(picture.damaged) << picture.why;
    EXPECT_EQ(picture.header.hasPalette, c.palette);
    if (c.palette) {
        // The palette is sliced out of the file at the offset the decoder reports, so a wrong
        // paletteOffset fails here even when hasPalette is right.
        const Bytes stored(c.file.begin() + static_cast<long>(picture.header.paletteOffset),
                           c.file.begin() + static_cast<long>(picture.header.paletteOffset) + 768);
        EXPECT_EQ(stored, CpsTestPalette());
    }
    EXPECT_TRUE(picture.pixels == c.pixels);
}

INSTANTIATE_TEST_SUITE_P(Cps, CpsGood, testing::ValuesIn(kGood), CaseName());

// A file whose header must make DecodeCps return false.
struct BadCase
{
    const char* name;
    Bytes file;
    // Matched as a part of the reported reason, so the text around it may change without failing
    // the case.
    const char* problem;
};
VORN_PRINT_CASE_BY_NAME(BadCase)

Bytes Cut(const Bytes& file, size_t keep)
{
    return Bytes(file.begin(), file.begin() + static_cast<long>(keep));
}

// Overwrites the first two bytes, low byte first: 9999 (0x270F) is stored as 0x0F, 0x27. Bits
// above the sixteenth are dropped, and the file must hold at least two bytes.
Bytes WithSizeField(Bytes file, unsigned int field)
{
    file[0] = static_cast<unsigned char>(field);
    file[1] = static_cast<unsigned char>(field >> 8);
    return file;
}

// The palette case keeps 777 of the 778 bytes that header and palette need, one too few. Its size
// field is raised to 9999, above the file's length, so that it cannot be refused for a field that
// is too small.
const BadCase kBad[] = {
    {"ShorterThanTheHeader", {8, 0, 4, 0, 0, 0xFA, 0, 0, 0}, "shorter than a CPS header"},
    {"UnknownMethod", Cps(2, {0x80}), "its method (2) is none of 0, 3 and 4"},
    {"OtherUnpackedSize", Cps(4, {0x80}, {}, CpsSize::LessTwo, 32000),
     "its unpacked size (32000) is not 64000"},
    {"OddPaletteSize", Cps(4, {0x80}, Bytes(48, 1)), "its palette size (48) is neither 0 nor 768"},
    {"PaletteRunsPastTheEnd", WithSizeField(Cut(Cps(4, {}, CpsTestPalette()), 10 + 767), 9999),
     "its palette runs past the end of the file"},
    {"SizeFieldSmallerThanTheFile", WithSizeField(Cps(4, {0x80, 0, 0, 0}), 8),
     "its size field (8) is smaller than the file (14 bytes)"},
};

class CpsBad : public testing::TestWithParam<BadCase>
{
};

TEST_P(CpsBad, IsRefusedWithItsReason)
{
    vorn::CpsPicture picture;
    std::string problem;
    const Bytes& file = GetParam().file;
    EXPECT_FALSE(vorn::DecodeCps(file.data(), file.size(), &picture, &problem));
    EXPECT_NE(problem.find(GetParam().problem), std::string::npos) << problem;
}

INSTANTIATE_TEST_SUITE_P(Cps, CpsBad, testing::ValuesIn(kBad), CaseName());

// A file with an acceptable header: DecodeCps returns true, and the state of the body shows in
// `damaged` and `why`.
struct BrokenCase
{
    const char* name;
    Bytes file;
    // Compared as a whole; an empty string means the picture must not be marked damaged.
    const char* why;
    Bytes intact; // the leading pixels decoded
};
VORN_PRINT_CASE_BY_NAME(BrokenCase)

const Bytes kStored = Cps(0, kPicture);
// The 64000 pixels take 504 runs of at most 127, each with a command byte in front: 10 + 504 +
// 64000 = 64514 bytes, the size quoted in the cut case below.
const Bytes kFormat3 = Cps(3, Literal3(kPicture), {}, CpsSize::Whole);

// In the Format80 cases, `intact` ends with a 0 beyond the decoded pixels, which checks that the
// rest of the picture is left at zero. The outside copy writes one pixel (7), then 0x05 0x10 asks
// for 3 bytes from 0x510 = 1296 positions back, before the start of the picture.
const BrokenCase kBroken[] = {
    {"StoredCutShort", Cut(kStored, 10 + 1000),
     "the file is cut short (its header gives 64008 bytes, it holds 1010); the picture ends "
     "after 1000 of 64000 pixels",
     Cut(kPicture, 1000)},
    // Three whole runs of 127, then a run cut inside.
    {"Format3CutInsideARun", Cut(kFormat3, 10 + 128 * 3 + 50),
     "the file is cut short (its header gives 64514 bytes, it holds 444); the picture does not "
     "decode",
     Cut(kPicture, 127 * 3)},
    {"Format80EndsEarly",
     Cps(4, {0x83, 1, 2, 3, 0x80}),
     "the picture ends after 3 of 64000 pixels",
     {1, 2, 3, 0}},
    {"Format80CopiesFromOutside",
     Cps(4, {0x81, 7, 0x05, 0x10, 0x80}),
     "the picture does not decode",
     {7, 0}},
    // Decoding ends once the screen is full; what follows is not read.
    {"Format3StopsAtAFullScreen", Cps(3, {0x00, 0xFA, 0x00, 1, 0x01, 2}, {}, CpsSize::Whole), "",
     Bytes(64000, 1)},
};

class CpsBroken : public testing::TestWithParam<BrokenCase>
{
};

TEST_P(CpsBroken, KeepsWhatDecodedAndSaysWhy)
{
    const BrokenCase& c = GetParam();
    vorn::CpsPicture picture;
    std::string problem;
    ASSERT_TRUE(vorn::DecodeCps(c.file.data(), c.file.size(), &picture, &problem)) << problem;
    // Fatal on purpose: the Cut below would read past the end of a shorter picture.
    ASSERT_EQ(picture.pixels.size(), 64000u);
    EXPECT_EQ(picture.damaged, *c.why != '\0');
    EXPECT_EQ(picture.why, c.why);
    EXPECT_TRUE(Cut(picture.pixels, c.intact.size()) == c.intact);
}

INSTANTIATE_TEST_SUITE_P(Cps, CpsBroken, testing::ValuesIn(kBroken), CaseName());

TEST(Cps, PaletteIsTakenOnlyFromAPictureThatHasOne)
{
    const Bytes six = CpsTestPalette();
    // This has the same header layout as a CPS picture but an unpacked size of 768. Its body is
    // one fill of 0x0300 = 768 bytes of 0x3F, then the end command.
    Bytes compressedPalette = Cps(4, {0xFE, 0x00, 0x03, 0x3F, 0x80}, {}, CpsSize::LessTwo, 768);
    const struct
    {
        const char* name;
        Bytes file;
        vorn::CpsPalette result;
    } cases[] = {
        {"format 80 with palette", Cps(4, Format80(kPicture), six), vorn::CpsPalette::Palette},
        {"cut short, with palette", Cut(Cps(0, kPicture, six), 800), vorn::CpsPalette::Palette},
        {"without palette", Cps(3, Literal3(kPicture), {}, CpsSize::Whole),
         vorn::CpsPalette::NoPalette},
        // 768 bytes are a raw palette, even when they begin like a CPS header.
        {"raw palette", Cut(Cps(0, kPicture), 768), vorn::CpsPalette::NotCps},
        {"compressed palette file", compressedPalette, vorn::CpsPalette::NotCps},
        {"too short", Bytes{1, 2, 3}, vorn::CpsPalette::NotCps},
    };
    for (const auto& c : cases) {
        // The 0xEE filling shows whether the buffer was written: unless the result is Palette, all
        // 768 bytes must still be 0xEE.
        Bytes sixBit(768, 0xEE);
        EXPECT_EQ(vorn::ReadCpsPalette(c.file.data(), c.file.size(), sixBit.data()), c.result)
            << c.name;
        EXPECT_EQ(sixBit, c.result == vorn::CpsPalette::Palette ? six : Bytes(768, 0xEE)) << c.name;
    }
}

// Whatever the damage, a picture is 64000 pixels or a refusal with a reason.
TEST(Cps, EveryTruncationAndDamagedHeaderByteGivesAPictureOrAReason)
{
    for (const Bytes& good : {Cps(4, Format80(kPicture), CpsTestPalette()), kFormat3, kStored}) {
        auto check = [](const Bytes& bytes) {
            vorn::CpsPicture picture;
            std::string problem;
            if (vorn::DecodeCps(bytes.data(), bytes.size(), &picture, &problem))
                EXPECT_EQ(picture.pixels.size(), 64000u);
            else
                EXPECT_FALSE(problem.empty());
        };
        // Tries each length below 1000, which takes in the header, the palette (up to byte 778)
        // and the start of the body, then steps by 997 to keep the number of decodes small.
        for (size_t n = 0; n < good.size(); n += (n < 1000 ? 1 : 997))
            check(Cut(good, n));
        // Each file must hold at least 800 bytes, as `damaged[at]` is not bounds-checked. A 0x03
        // at offset 2, for example, turns method 4 into method 3, so a Format80 body is read as
        // the other format.
        for (size_t at = 0; at < 800; at++)
            for (unsigned int value : {0x00, 0x03, 0x80, 0xFF}) {
                // A fresh copy each time, so no more than one byte differs from the good file.
                Bytes damaged = good;
                damaged[at] = static_cast<unsigned char>(value);
                check(damaged);
            }
    }
}

} // namespace
