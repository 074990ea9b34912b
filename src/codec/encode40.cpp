#include "codec/encode40.h"

#include "codec/encode_window.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vorn {
namespace {

// Command limits of format 40.
constexpr unsigned int kShortSkip = 127;
constexpr unsigned int kLongSkip = 0x7FFF;
constexpr unsigned int kShortRun = 127;
constexpr unsigned int kShortFill = 255;
constexpr unsigned int kLongCount = 0x3FFF; // long XOR runs and fills

class Writer40
{
public:
    explicit Writer40(std::vector<unsigned char>* out) : output(out) {}

    // A chain of one-byte skips starts with the odd part and ends with skips of 127: then
    // every chain ends in the same bytes before the next command, which format 80 copies.
    void skip(unsigned int n, unsigned int minLong)
    {
        while (n > 0) {
            unsigned int step;
            if (n >= minLong) {
                step = std::min(n, kLongSkip);
                word(step);
            } else {
                step = n > kShortSkip && n % kShortSkip != 0 ? n % kShortSkip
                                                             : std::min(n, kShortSkip);
                output->push_back(0x80 | step);
            }
            n -= step;
        }
    }

    void run(const unsigned char* change, unsigned int n)
    {
        while (n > 0) {
            unsigned int step;
            if (n <= kShortRun) {
                step = n;
                output->push_back(step);
            } else {
                step = std::min(n, kLongCount);
                word(0x8000 | step);
            }
            output->insert(output->end(), change, change + step);
            change += step;
            n -= step;
        }
    }

    void fill(unsigned char value, unsigned int n)
    {
        while (n > 0) {
            unsigned int step;
            if (n <= kShortFill) {
                step = n;
                output->push_back(0x00);
                output->push_back(step);
            } else {
                step = std::min(n, kLongCount);
                word(0xC000 | step);
            }
            output->push_back(value);
            n -= step;
        }
    }

    void end() { word(0); }

private:
    void word(unsigned int w)
    {
        output->push_back(0x80);
        output->push_back(w & 0xFF);
        output->push_back(w >> 8);
    }

    std::vector<unsigned char>* output;
};

// Most of a sparse delta is unchanged bytes and most of a dense one changed bytes, so the
// searches step a word at a time. A word is read as a little-endian number on any machine.
inline uint64_t loadWord(const unsigned char* p)
{
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w;
}

// The index of the first non-zero byte of a non-zero word: the byte of its lowest set bit.
inline unsigned int firstNonZero(uint64_t w)
{
    return static_cast<unsigned int>(__builtin_ctzll(w)) >> 3;
}

// Sets the top bit of each zero byte of w. A 0x01 byte just above a zero one may be marked too
// (the borrow runs on), a byte below one never, so the first mark is exact.
inline uint64_t zeroBytes(uint64_t w)
{
    return (w - UINT64_C(0x0101010101010101)) & ~w & UINT64_C(0x8080808080808080);
}

// The first position from i on holding a byte that `stops` accepts, or `end` if none. While
// eight bytes are left it goes a word at a time through `marks`, which is non-zero exactly when
// the word holds such a byte, with its lowest set bit in the first of them; then byte by byte.
template <class Marks, class Stops>
unsigned int scan(const unsigned char* change, unsigned int i, unsigned int end, Marks marks,
                  Stops stops)
{
    for (; i + 8 <= end; i += 8)
        if (const uint64_t m = marks(loadWord(change + i)))
            return i + firstNonZero(m);
    while (i < end && !stops(change[i]))
        i++;
    return i;
}

unsigned int nextChanged(const unsigned char* change, unsigned int i, unsigned int size)
{
    return scan(
        change, i, size, [](uint64_t w) { return w; }, [](unsigned char b) { return b != 0; });
}

unsigned int nextUnchanged(const unsigned char* change, unsigned int i, unsigned int size)
{
    return scan(
        change, i, size, [](uint64_t w) { return zeroBytes(w); },
        [](unsigned char b) { return b == 0; });
}

// The end of the run of bytes equal to change[p] that starts at p, at most `end`. Most runs in
// a changing picture are one byte long, so the next byte is looked at first.
unsigned int runEnd(const unsigned char* change, unsigned int p, unsigned int end)
{
    const unsigned char value = change[p];
    if (p + 1 >= end || change[p + 1] != value)
        return p + 1;
    const uint64_t spread = UINT64_C(0x0101010101010101) * value;
    return scan(
        change, p, end, [spread](uint64_t w) { return w ^ spread; },
        [value](unsigned char b) { return b != value; });
}

} // namespace

void XorPictures(const unsigned char* prev, const unsigned char* next, unsigned int size,
                 std::vector<unsigned char>* change)
{
    change->resize(size);
    for (unsigned int k = 0; k < size; k++)
        (*change)[k] = prev[k] ^ next[k];
}

void Encode40(const unsigned char* prev, const unsigned char* next, unsigned int size,
              const Delta40Layout& layout, std::vector<unsigned char>* out)
{
    std::vector<unsigned char> change;
    XorPictures(prev, next, size, &change);
    Encode40Change(change.data(), size, layout, out);
}

void Encode40Change(const unsigned char* change, unsigned int size, const Delta40Layout& layout,
                    std::vector<unsigned char>* out)
{
    Writer40 w(out);
    unsigned int i = 0;
    for (;;) {
        const unsigned int start = nextChanged(change, i, size);
        if (start == size)
            break; // the rest is unchanged: no trailing skip
        w.skip(start - i, layout.minLongSkip);

        // The span runs from one changed byte to the last changed byte before a gap too long
        // to fold.
        unsigned int end = start;
        for (;;) {
            end = nextUnchanged(change, end, size);
            const unsigned int gapEnd = nextChanged(change, end, size);
            if (gapEnd == size || gapEnd - end > layout.foldGap)
                break;
            end = gapEnd;
        }

        unsigned int literal = start;
        for (unsigned int p = start; p < end;) {
            const unsigned char value = change[p];
            const unsigned int q = runEnd(change, p, end);
            if (value != 0 && q - p >= layout.minFill) {
                w.run(change + literal, p - literal);
                w.fill(value, q - p);
                literal = q;
            }
            p = q;
        }
        w.run(change + literal, end - literal);
        i = end;
    }
    w.end();
}

void Encode40Smallest(const unsigned char* prev, const unsigned char* next, unsigned int size,
                      std::vector<unsigned char>* out)
{
    // Shortest path over byte positions. Every command costs a constant plus, for XOR runs, one
    // byte per byte covered, so each kind of command is a sliding window over earlier positions.
    std::vector<unsigned char> change;
    XorPictures(prev, next, size, &change);
    unsigned int target = size;
    while (target > 0 && change[target - 1] == 0)
        target--;

    enum Kind : unsigned char
    {
        SkipShort,
        SkipLong,
        RunShort,
        RunLong,
        FillShort,
        FillLong
    };
    std::vector<long long> cost(target + 1);
    std::vector<unsigned int> from(target + 1);
    std::vector<unsigned char> kind(target + 1);
    auto byCost = [&](unsigned int i) { return cost[i]; };
    auto byCostLessPos = [&](unsigned int i) { return cost[i] - static_cast<long long>(i); };
    // Windows over the run of equal XOR values that ends at the current position.
    MinQueue<decltype(byCost)> same127(target, byCost);
    MinQueue<decltype(byCost)> same255(target, byCost);
    MinQueue<decltype(byCost)> same16383(target, byCost);
    MinQueue<decltype(byCost)> same32767(target, byCost);
    // Windows over any earlier position, for XOR runs.
    MinQueue<decltype(byCostLessPos)> any127(target, byCostLessPos);
    MinQueue<decltype(byCostLessPos)> any16383(target, byCostLessPos);
    const struct
    {
        decltype(same127)* queue;
        unsigned int width;
    } sameValue[] = {{&same127, kShortSkip},
                     {&same255, kShortFill},
                     {&same16383, kLongCount},
                     {&same32767, kLongSkip}};

    cost[0] = 0;
    for (unsigned int j = 1; j <= target; j++) {
        unsigned int i = j - 1;
        const unsigned char value = change[i];
        const bool newValue = i > 0 && change[i - 1] != value;
        for (const auto& w : sameValue) {
            if (newValue)
                w.queue->clear();
            w.queue->push(i);
            w.queue->keepWithin(w.width, j);
        }
        any127.push(i);
        any127.keepWithin(kShortRun, j);
        any16383.push(i);
        any16383.keepWithin(kLongCount, j);

        auto consider = [&](long long c, unsigned int at, Kind k) {
            if (c < cost[j]) {
                cost[j] = c;
                from[j] = at;
                kind[j] = k;
            }
        };
        cost[j] = byCostLessPos(any127.min()) + 1 + j;
        from[j] = any127.min();
        kind[j] = RunShort;
        consider(byCostLessPos(any16383.min()) + 3 + j, any16383.min(), RunLong);
        if (value == 0) {
            consider(cost[same127.min()] + 1, same127.min(), SkipShort);
            consider(cost[same32767.min()] + 3, same32767.min(), SkipLong);
        } else {
            consider(cost[same255.min()] + 3, same255.min(), FillShort);
            consider(cost[same16383.min()] + 4, same16383.min(), FillLong);
        }
    }

    std::vector<unsigned int> path;
    for (unsigned int j = target; j > 0; j = from[j])
        path.push_back(j);
    std::reverse(path.begin(), path.end());

    Writer40 w(out);
    unsigned int i = 0;
    for (unsigned int j : path) {
        unsigned int n = j - i;
        switch (kind[j]) {
        case SkipShort:
            w.skip(n, kShortSkip + 1);
            break;
        case SkipLong:
            w.skip(n, 1);
            break;
        case RunShort:
        case RunLong:
            w.run(change.data() + i, n);
            break;
        case FillShort:
        case FillLong:
            w.fill(change[i], n);
            break;
        }
        i = j;
    }
    w.end();
}

} // namespace vorn
