#include "fileio/palette.h"

#include "fileio/vorn_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

static_assert(sizeof(SDL_Color) == 4, "the table is handed to SDL_SetColors as it is");

struct Conversion
{
    unsigned char in[3];
    unsigned char out[3];
};

// 6-bit in, times 4 modulo 256 out.
const Conversion kConversions[] = {
    {{0x3F, 0x3F, 0x3F}, {252, 252, 252}}, // full intensity is 252, not 255
    {{0x00, 0x20, 0x01}, {0, 128, 4}},
    {{0x40, 0xFF, 0x41}, {0, 252, 4}}, // the two top bits are dropped
    {{0x3E, 0x02, 0x10}, {248, 8, 64}},
};

void ExpectEntry(const SDL_Color& c, const unsigned char (&rgb)[3], int index)
{
    SCOPED_TRACE(index);
    EXPECT_EQ(c.r, rgb[0]);
    EXPECT_EQ(c.g, rgb[1]);
    EXPECT_EQ(c.b, rgb[2]);
    EXPECT_EQ(c.unused, 0);
}

TEST(WWPalette, MultipliesEachIntensityByFourModulo256)
{
    // Case k sits at colour k and, mirrored, at colour 255 - k, so that the first and the last
    // triple of the source are both checked.
    std::vector<unsigned char> data(768, 0);
    const int count = sizeof kConversions / sizeof kConversions[0];
    for (int k = 0; k < count; k++)
        for (int index : {k, 255 - k})
            for (int c = 0; c < 3; c++)
                data[3 * index + c] = kConversions[k].in[c];

    WWPalette palette(data.data());
    data.assign(768, 0x3F); // the source is not kept
    for (int k = 0; k < count; k++) {
        ExpectEntry(palette.Colors()[k], kConversions[k].out, k);
        ExpectEntry(palette.Colors()[255 - k], kConversions[k].out, 255 - k);
    }
    for (int i = count; i < 256 - count; i++)
        ExpectEntry(palette.Colors()[i], {0, 0, 0}, i);
}

TEST(WWPalette, ColorsIsThePalettesOwnTable)
{
    // The table handed out is the one the palette keeps: a change made through it is what the
    // next caller reads, and the entries around it are untouched.
    std::vector<unsigned char> data(768, 1);
    WWPalette palette(data.data());
    SDL_Color* table = palette.Colors();
    ASSERT_NE(table, nullptr);
    table[5].r = 77;
    EXPECT_EQ(palette.Colors()[5].r, 77);
    EXPECT_EQ(palette.Colors()[4].r, 4);
    EXPECT_EQ(palette.Colors()[6].r, 4);
}

std::FILE* TempFileWith(const std::vector<unsigned char>& bytes)
{
    std::FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}

TEST(WWPalette, FromFileReadsTheNext768BytesAndMovesOn)
{
    std::vector<unsigned char> bytes(900);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = static_cast<unsigned char>(i % 64);
    VornFile file(TempFileWith(bytes));
    file.Seek(100, SEEK_SET);

    WWPalette palette(&file);
    EXPECT_EQ(file.CurPos(), 868u);
    for (int i = 0; i < 256; i++) {
        const unsigned char* src = &bytes[100 + 3 * i];
        ExpectEntry(palette.Colors()[i],
                    {static_cast<unsigned char>(src[0] * 4), static_cast<unsigned char>(src[1] * 4),
                     static_cast<unsigned char>(src[2] * 4)},
                    i);
    }
}

TEST(WWPalette, FromShortFileGivesZeroForMissingComponents)
{
    VornFile file(TempFileWith({0x3F, 0x3F, 0x3F, 0x10}));
    WWPalette palette(&file);
    ExpectEntry(palette.Colors()[0], {252, 252, 252}, 0);
    ExpectEntry(palette.Colors()[1], {64, 0, 0}, 1);
    for (int i = 2; i < 256; i++)
        ExpectEntry(palette.Colors()[i], {0, 0, 0}, i);
}

} // namespace
