#include "codec/encode80.h"

#include "codec/copy_finder.h"
#include "codec/encode_window.h"
#include "codec/format80_limits.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vorn {
namespace {

// The original tools wrote a fill only from this run length on.
constexpr unsigned int kGreedyMinFill = 65;

// Hash-chain search limits of the greedy writers: how many earlier positions with the same first
// three bytes are tried, and a match length at which the search stops looking for a longer one.
struct SearchLimits
{
    unsigned int depth;
    unsigned int niceLength;
};
constexpr SearchLimits kGreedySearch{256, 2048};
constexpr SearchLimits kQuickSearch{64, 2048};
// After n positions in a row without a match, the quick estimate takes the next n / 4 as
// literals without searching them: data that does not repeat then costs a fraction of a
// search per byte.
constexpr unsigned int kQuickMissShift = 2;

class MatchFinder
{
public:
    MatchFinder(const unsigned char* in, unsigned int size)
        : input(in), inputSize(size), bitCount(hashBits(size)), head(1u << bitCount, -1), prev(size)
    {
    }

    // Positions must be inserted in increasing order, each before the search at a later one.
    void insert(unsigned int i)
    {
        if (i + kMinCopy > inputSize)
            return;
        unsigned int h = hash(i);
        prev[i] = head[h];
        head[h] = static_cast<int>(i);
    }

    // Returns the longest copies at i among the candidates the limits let it try.
    Copies find(unsigned int i, SearchLimits limits) const
    {
        unsigned int depth = limits.depth;
        Copies m;
        if (i + kMinCopy > inputSize)
            return m;
        const unsigned int maxLen = std::min(inputSize - i, kMaxCount);
        for (int c = head[hash(i)]; c >= 0 && depth > 0; c = prev[c], depth--) {
            const unsigned int cand = static_cast<unsigned int>(c);
            const unsigned int dist = i - cand;
            const bool relative = dist <= kMaxRelativeOffset;
            if (!relative && cand > kMaxAbsoluteOffset)
                continue;
            // A candidate that cannot beat the longest absolute copy is of use only as a
            // nearer relative one, for which 10 bytes are enough.
            const bool wantRelative = relative && m.relLen < kMaxRelativeCopy;
            const bool mayBeatAbsolute =
                m.absLen < kMinCopy ||
                (m.absLen < maxLen && input[cand + m.absLen] == input[i + m.absLen]);
            if (!wantRelative && !mayBeatAbsolute)
                continue;
            const unsigned int len =
                common(cand, i, mayBeatAbsolute ? maxLen : std::min(maxLen, kMaxRelativeCopy));
            if (len < kMinCopy)
                continue;
            if (relative && std::min(len, kMaxRelativeCopy) > m.relLen) {
                m.relLen = std::min(len, kMaxRelativeCopy);
                m.relOff = dist;
            }
            if (cand <= kMaxAbsoluteOffset && len > m.absLen) {
                m.absLen = len;
                m.absOff = cand;
                if (len >= limits.niceLength || len == maxLen)
                    break;
            }
        }
        return m;
    }

private:
    // About one bucket per position, up to 32768: small inputs need no big table to clear.
    static unsigned int hashBits(unsigned int size)
    {
        unsigned int bits = 8;
        while (bits < 15 && (1u << bits) < size)
            bits++;
        return bits;
    }

    unsigned int hash(unsigned int i) const
    {
        uint32_t v = input[i] | (input[i + 1] << 8) | (input[i + 2] << 16);
        return (v * 2654435761u) >> (32 - bitCount);
    }

    unsigned int common(unsigned int a, unsigned int b, unsigned int limit) const
    {
        unsigned int n = 0;
        while (n + 8 <= limit) {
            uint64_t x, y;
            std::memcpy(&x, input + a + n, 8);
            std::memcpy(&y, input + b + n, 8);
            if (x != y)
                return n + (__builtin_ctzll(x ^ y) >> 3);
            n += 8;
        }
        while (n < limit && input[a + n] == input[b + n])
            n++;
        return n;
    }

    const unsigned char* input;
    unsigned int inputSize;
    unsigned int bitCount;
    std::vector<int> head;
    std::vector<int> prev;
};

class Writer80
{
public:
    explicit Writer80(std::vector<unsigned char>* out) : output(out) {}

    void literal(const unsigned char* p, unsigned int n)
    {
        while (n > 0) {
            unsigned int step = std::min(n, kMaxLiteral);
            output->push_back(0x80 | step);
            output->insert(output->end(), p, p + step);
            p += step;
            n -= step;
        }
    }

    void relative(unsigned int count, unsigned int offset)
    {
        output->push_back(((count - kMinCopy) << 4) | (offset >> 8));
        output->push_back(offset & 0xFF);
    }

    void absolute(unsigned int count, unsigned int offset)
    {
        if (count <= kMaxShortAbsolute) {
            output->push_back(0xC0 | (count - kMinCopy));
        } else {
            output->push_back(0xFF);
            word(count);
        }
        word(offset);
    }

    void fill(unsigned int count, unsigned char value)
    {
        output->push_back(0xFE);
        word(count);
        output->push_back(value);
    }

    void end() { output->push_back(0x80); }

private:
    void word(unsigned int w)
    {
        output->push_back(w & 0xFF);
        output->push_back(w >> 8);
    }

    std::vector<unsigned char>* output;
};

unsigned int runLength(const unsigned char* in, unsigned int i, unsigned int size)
{
    unsigned int limit = std::min(size - i, kMaxCount);
    unsigned int n = 1;
    while (n < limit && in[i + n] == in[i])
        n++;
    return n;
}

// The quick estimate (`hurry`) passes over input where no match is found, taking it as
// literals; the greedy parse of the original tools searches at every position.
void greedy(const unsigned char* in, unsigned int size, SearchLimits limits, bool hurry,
            std::vector<unsigned char>* out)
{
    unsigned int misses = 0;
    MatchFinder finder(in, size);
    Writer80 w(out);
    unsigned int literal = 0;
    unsigned int i = 0;
    auto advance = [&](unsigned int n) {
        for (unsigned int k = 0; k < n; k++)
            finder.insert(i + k);
        i += n;
    };
    while (i < size) {
        unsigned int run = runLength(in, i, size);
        if (run >= kGreedyMinFill) {
            w.literal(in + literal, i - literal);
            w.fill(run, in[i]);
            advance(run);
            literal = i;
            continue;
        }
        Copies m = finder.find(i, limits);
        if (m.relLen >= kMinCopy && m.relLen >= m.absLen) {
            w.literal(in + literal, i - literal);
            w.relative(m.relLen, m.relOff);
            advance(m.relLen);
            literal = i;
            misses = 0;
        } else if (m.absLen > kMinCopy) {
            w.literal(in + literal, i - literal);
            w.absolute(m.absLen, m.absOff);
            advance(m.absLen);
            literal = i;
            misses = 0;
        } else {
            advance(hurry ? std::min(size - i, 1 + (misses++ >> kQuickMissShift)) : 1);
        }
    }
    w.literal(in + literal, i - literal);
    w.end();
}

} // namespace

void Encode80Greedy(const unsigned char* in, unsigned int size, std::vector<unsigned char>* out)
{
    greedy(in, size, kGreedySearch, false, out);
}

void Encode80Quick(const unsigned char* in, unsigned int size, std::vector<unsigned char>* out)
{
    greedy(in, size, kQuickSearch, true, out);
}

void Encode80Optimal(const unsigned char* in, unsigned int size, std::vector<unsigned char>* out)
{
    enum Kind : unsigned char
    {
        Literal,
        Relative,
        Absolute,
        Fill
    };
    // Shortest path over byte positions. A command other than a literal run costs the same
    // whatever its length, so from position i it reaches every position from i + 3 (or i + 65,
    // for a five-byte copy) up to the end of the longest such command at i. The longest copy at
    // i + 1 is at most one byte shorter than the one at i (the same source, one byte on), so that
    // reach grows with i, and for each kind of command one queue of earlier positions, cheapest
    // first, prices the current position exactly.
    std::vector<unsigned int> cost(size + 1);
    std::vector<unsigned int> from(size + 1);
    std::vector<unsigned char> kind(size + 1);
    const std::vector<Copies> matches = FindCopies(in, size);
    std::vector<unsigned int> runs(size);
    auto byCost = [&](unsigned int i) { return cost[i]; };
    auto byCostLessPos = [&](unsigned int i) {
        return static_cast<long long>(cost[i]) - static_cast<long long>(i);
    };
    MinQueue<decltype(byCostLessPos)> literals(size, byCostLessPos);
    MinQueue<decltype(byCost)> relatives(size, byCost);
    MinQueue<decltype(byCost)> shortAbsolutes(size, byCost);
    MinQueue<decltype(byCost)> longAbsolutes(size, byCost);
    MinQueue<decltype(byCost)> fills(size, byCost);

    cost[0] = 0;
    for (unsigned int j = 0;; j++) {
        if (j > 0) {
            literals.push(j - 1);
            literals.keepWithin(kMaxLiteral, j);
            unsigned int best = literals.min();
            cost[j] = cost[best] + 1 + (j - best);
            from[j] = best;
            kind[j] = Literal;
            auto consider = [&](auto& queue, unsigned int price, Kind k) {
                if (!queue.empty() && cost[queue.min()] + price < cost[j]) {
                    cost[j] = cost[queue.min()] + price;
                    from[j] = queue.min();
                    kind[j] = k;
                }
            };
            // A position whose command cannot reach j is not pushed: it would leave at once, and
            // so would every position it displaced, which reach no further.
            if (j >= kMinCopy) {
                const unsigned int i = j - kMinCopy;
                if (matches[i].relLen >= kMinCopy)
                    relatives.push(i);
                if (matches[i].absLen >= kMinCopy)
                    shortAbsolutes.push(i);
                if (runs[i] >= kMinCopy)
                    fills.push(i);
            }
            if (j > kMaxShortAbsolute &&
                matches[j - kMaxShortAbsolute - 1].absLen > kMaxShortAbsolute)
                longAbsolutes.push(j - kMaxShortAbsolute - 1);
            relatives.drop([&](unsigned int i) {
                return i + std::min(matches[i].relLen, kMaxRelativeCopy) < j;
            });
            shortAbsolutes.drop([&](unsigned int i) {
                return i + std::min(matches[i].absLen, kMaxShortAbsolute) < j;
            });
            longAbsolutes.drop([&](unsigned int i) { return i + matches[i].absLen < j; });
            fills.drop([&](unsigned int i) { return i + runs[i] < j; });
            consider(relatives, 2, Relative);
            consider(shortAbsolutes, 3, Absolute);
            consider(longAbsolutes, 5, Absolute);
            consider(fills, 4, Fill);
        }
        if (j == size)
            break;

        runs[j] = j > 0 && runs[j - 1] > 1 ? runs[j - 1] - 1 : runLength(in, j, size);
    }

    std::vector<unsigned int> path;
    for (unsigned int j = size; j > 0; j = from[j])
        path.push_back(j);
    std::reverse(path.begin(), path.end());

    Writer80 w(out);
    unsigned int i = 0;
    for (unsigned int j : path) {
        switch (kind[j]) {
        case Literal:
            w.literal(in + i, j - i);
            break;
        case Relative:
            w.relative(j - i, matches[i].relOff);
            break;
        case Absolute:
            w.absolute(j - i, matches[i].absOff);
            break;
        case Fill:
            w.fill(j - i, in[i]);
            break;
        }
        i = j;
    }
    w.end();
}

} // namespace vorn
