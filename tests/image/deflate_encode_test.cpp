#include "image/deflate_encode.h"

#include "codec/generated_animations.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// What zlib inflates `stream` to; fails the test unless the stream ends where its bytes do.
Bytes Inflate(const Bytes& stream, size_t expected)
{
    Bytes out(expected + 1);
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

Bytes Random(size_t size, unsigned below, uint32_t seed)
{
    vorn::testing::TestRng rng(seed);
    Bytes b(size);
    for (unsigned char& v : b)
        v = static_cast<unsigned char>(rng.below(below));
    return b;
}

// Rows of `rowBytes` bytes, each a copy of the row two above with a few bytes changed.
Bytes RowsLikeTwoAbove(size_t rowBytes, size_t rows)
{
    Bytes b = Random(2 * rowBytes, 256, 3);
    vorn::testing::TestRng rng(4);
    for (size_t r = 2; r < rows; r++) {
        b.insert(b.end(), b.end() - 2 * static_cast<std::ptrdiff_t>(rowBytes),
                 b.end() - static_cast<std::ptrdiff_t>(rowBytes));
        b[b.size() - 1 - rng.below(static_cast<uint32_t>(rowBytes))] ^= 0x55;
    }
    return b;
}

struct Case
{
    const char* name;
    std::function<Bytes()> bytes;
    size_t rowBytes;
    size_t most; // the stream's bytes at most
};

TEST(DeflatePicture, EveryKindOfInputInflatesToItselfAndCompressesAsItShould)
{
    const Case cases[] = {
        {"nothing", [] { return Bytes(); }, 0, 8},
        {"one byte", [] { return Bytes{42}; }, 0, 9},
        {"two bytes",
         [] {
             return Bytes{42, 42};
         },
         1, 10},
        {"a run longer than a match", [] { return Bytes(1000, 7); }, 0, 20},
        // Beyond a block's 65,535 bytes, matches reach back across the blocks' ends.
        {"a run of many blocks", [] { return Bytes(300000, 9); }, 0, 1000},
        {"runs between other bytes",
         [] {
             Bytes b;
             for (int k = 0; k < 400; k++) {
                 b.insert(b.end(), 3 + k % 7, static_cast<unsigned char>(k % 3));
                 b.push_back(static_cast<unsigned char>(100 + k % 5));
             }
             return b;
         },
         0, 400},
        // Noise cannot be compressed: stored blocks, a few bytes each beyond the bytes.
        {"noise of one block", [] { return Random(65535, 256, 1); }, 0, 65535 + 11},
        {"noise of several blocks", [] { return Random(200000, 256, 2); }, 321, 200000 + 26},
        // Two bits of content a byte, and chance repeats that do not pay: zlib's level 9 makes
        // 19,281 bytes of them.
        {"four values at random", [] { return Random(64000, 4, 5); }, 0, 19281},
        {"rows like the rows two above", [] { return RowsLikeTwoAbove(321, 200); }, 321, 8000},
        // Rows wider than the window: the rows above lie out of reach.
        {"rows wider than the window", [] { return RowsLikeTwoAbove(40000, 4); }, 40000, 160040},
        {"a row length beyond the input", [] { return Random(5000, 16, 6); }, 1 << 20, 5000},
        // Two values at random, then the same bytes again: every four bytes recur all along,
        // and only the repeat 4,000 bytes back pays. zlib's level 9 makes 713 bytes of the
        // first half and 760 of both; missing the repeat costs some 600 more.
        {"a repeat far down a crowded chain",
         [] {
             const Bytes half = Random(4000, 2, 7);
             Bytes b(2 * half.size());
             for (size_t i = 0; i < b.size(); i++)
                 b[i] = half[i % half.size()];
             return b;
         },
         0, 800},
    };
    for (const Case& c : cases)
        for (vorn::PictureRows kind :
             {vorn::PictureRows::Unfiltered, vorn::PictureRows::Filtered}) {
            SCOPED_TRACE(std::string(c.name) +
                         (kind == vorn::PictureRows::Filtered ? ", filtered" : ""));
            const Bytes in = c.bytes();
            Bytes stream;
            // Appended to what `out` holds already.
            stream.assign(3, 0xEE);
            vorn::DeflatePicture(in.data(), in.size(), c.rowBytes, kind, &stream);
            ASSERT_EQ(Bytes(stream.begin(), stream.begin() + 3), Bytes(3, 0xEE));
            stream.erase(stream.begin(), stream.begin() + 3);
            EXPECT_EQ(Inflate(stream, in.size()), in);
            EXPECT_LE(stream.size(), c.most);
        }
}

} // namespace
