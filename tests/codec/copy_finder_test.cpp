/*
 * Checks the copy search and the suffix array against slow reference versions that are simple
 * enough to verify by reading. expectExact runs FindCopies once over an input, then compares
 * chosen positions with bruteForce, which measures each candidate source through common().
 * SuffixArray is compared with an ordinary sort of all suffixes. Inputs come from random() with
 * fixed seeds and from repeated(), which sets the distance at which copies appear.
 */
#include "codec/copy_finder.h"
#include "codec/format80_limits.h"
#include "codec/generated_animations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace vorn {
namespace {

using Bytes = std::vector<unsigned char>;

// Few symbols give many short accidental matches, while 256 give hardly any.
Bytes random(unsigned int n, unsigned int symbols, uint32_t seed)
{
    testing::TestRng rng(seed);
    Bytes out(n);
    for (auto& b : out)
        b = static_cast<unsigned char>(rng.below(symbols));
    return out;
}

// The block must not be empty unless n is 0, because its size is the divisor. The last repeat may
// be cut short.
Bytes repeated(const Bytes& block, unsigned int n)
{
    Bytes out(n);
    for (unsigned int i = 0; i < n; i++)
        out[i] = block[i % block.size()];
    return out;
}

// Needs a <= b, since only b + n is checked against the end. The two stretches may overlap, as in
// a byte-by-byte copy: in a run of 700 equal bytes, a = 0 and b = 1 match for 699 bytes if the
// limit allows.
unsigned int common(const Bytes& in, unsigned int a, unsigned int b, unsigned int limit)
{
    unsigned int n = 0;
    while (n < limit && b + n < in.size() && in[a + n] == in[b + n])
        n++;
    return n;
}

// The copies at i, by trying every source.
Copies bruteForce(const Bytes& in, unsigned int i)
{
    Copies c;
    // Distances grow from 1 and only a longer match replaces the last one, so the nearest of
    // equally long copies wins.
    for (unsigned int d = 1; d <= std::min(i, kMaxRelativeOffset); d++) {
        const unsigned int len = common(in, i - d, i, kMaxRelativeCopy);
        if (len >= kMinCopy && len > c.relLen) {
            c.relLen = len;
            c.relOff = d;
        }
    }
    for (unsigned int s = 0; s < i && s <= kMaxAbsoluteOffset; s++) {
        const unsigned int len = common(in, s, i, kMaxCount);
        if (len >= kMinCopy && len > c.absLen) {
            c.absLen = len;
            c.absOff = s;
        }
    }
    return c;
}

// Checks the copies at `positions` (every position if none are given) against a brute-force
// search: the same lengths, the nearest relative distance, and an absolute source that holds
// the copy (of those as long, any will do).
void expectExact(const Bytes& in, std::vector<unsigned int> positions = {})
{
    const std::vector<Copies> found = FindCopies(in.data(), in.size());
    // Fatal, because the loop below indexes `found` by position.
    ASSERT_EQ(found.size(), in.size());
    if (positions.empty()) {
        positions.resize(in.size());
        std::iota(positions.begin(), positions.end(), 0u);
    }
    for (unsigned int i : positions) {
        const Copies want = bruteForce(in, i);
        const Copies& got = found[i];
        ASSERT_EQ(got.relLen, want.relLen) << "at " << i;
        ASSERT_EQ(got.relOff, want.relOff) << "at " << i;
        ASSERT_EQ(got.absLen, want.absLen) << "at " << i;
        if (want.absLen > 0) {
            ASSERT_LT(got.absOff, i) << "at " << i;
            ASSERT_LE(got.absOff, kMaxAbsoluteOffset) << "at " << i;
            ASSERT_EQ(common(in, got.absOff, i, got.absLen), got.absLen) << "at " << i;
        } else {
            // With no copy long enough, the offset must be 0 rather than a leftover candidate.
            ASSERT_EQ(got.absOff, 0u) << "at " << i;
        }
    }
}

TEST(CopyFinderTest, FindsTheLongestCopiesAtEveryPosition)
{
    const Bytes block = random(1500, 256, 3);
    // Run lengths jump between 0 and 22, so long and short runs of the same value alternate.
    Bytes runs;
    for (unsigned int k = 1; k < 40; k++)
        runs.insert(runs.end(), k * 7 % 23, static_cast<unsigned char>(k % 3));
    const struct
    {
        const char* name;
        Bytes in;
    } cases[] = {
        {"empty", {}},
        {"two bytes", {1, 1}},
        {"run of 3", Bytes(3, 0)},
        {"run of 700", Bytes(700, 9)},
        {"runs of two values", runs},
        {"random bytes", random(3000, 256, 1)},
        {"random over four values", random(3000, 4, 2)},
        {"a block and its repeat", repeated(block, 3000)},
        {"period 11", repeated(random(11, 256, 4), 400)},
        {"period 4095, a relative copy's reach", repeated(random(4095, 16, 5), 8400)},
        {"period 4096, beyond a relative copy's reach", repeated(random(4096, 16, 5), 8400)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectExact(c.in);
    }
}

TEST(CopyFinderTest, AbsoluteSourcesEndAt65535)
{
    // A block that straddles the last position an absolute copy can name, written again past
    // it: its start copies the whole block, its later bytes only what lies before 65536.
    Bytes in = random(70000, 4, 6);
    std::copy(in.begin() + 65500, in.begin() + 65800, in.begin() + 69000);
    // Only selected positions are checked, as the reference tries up to 65536 sources for each.
    std::vector<unsigned int> positions = {65534, 65535, 65536, 65537, 68999};
    // Position 69036 matches 65536, the first source out of reach, and the steps past 69299 leave
    // the repeated block.
    for (unsigned int i = 69000; i < 69320; i += 3)
        positions.push_back(i);
    // Near the end, copy lengths are cut by the end of the input.
    for (unsigned int i = 69990; i < 70000; i++)
        positions.push_back(i);
    expectExact(in, positions);
    const std::vector<Copies> found = FindCopies(in.data(), in.size());
    EXPECT_GE(found[69000].absLen, 300u);
    // expectExact accepts any source of equal length; this names the one that was planted.
    EXPECT_EQ(found[69000].absOff, 65500u);
}

TEST(SuffixArrayTest, OrdersTheSuffixes)
{
    const Bytes cases[] = {
        {},
        {7},
        Bytes(50, 0),
        {1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 1},
        {2, 1, 3, 1, 3, 1, 0},
        random(2000, 3, 8),
        random(2000, 256, 9),
        repeated(random(37, 4, 10), 2000),
    };
    for (const Bytes& in : cases) {
        std::vector<unsigned int> want(in.size());
        std::iota(want.begin(), want.end(), 0u);
        // A suffix that is a prefix of another sorts first, so 50 zeros give 49 down to 0. No two
        // suffixes are equal, which leaves one correct order.
        std::sort(want.begin(), want.end(), [&](unsigned int a, unsigned int b) {
            return std::lexicographical_compare(in.begin() + a, in.end(), in.begin() + b, in.end());
        });
        EXPECT_EQ(SuffixArray(in.data(), in.size()), want) << in.size() << " bytes";
    }
}

} // namespace
} // namespace vorn
