#include "codec/copy_finder.h"

#include "codec/format80_limits.h"

#include <algorithm>
#include <cstdint>

namespace vorn {
namespace {

// Suffix sorting by induced sorting (SA-IS). Each suffix is of type S when it is smaller than
// the suffix after it, else of type L; an S suffix right after an L one is a leftmost S (LMS)
// suffix. Once the LMS suffixes are in order, one pass from the left puts every L suffix in
// place behind the suffix one position later, and one pass from the right every S suffix. The
// LMS suffixes are themselves ordered by first sorting the substrings from one LMS position to
// the next by the same two passes, naming them by rank, and sorting the string of names, a
// string at most half as long, recursively while two substrings share a name.
//
// `text` holds n symbols below `alphabet` and ends with a 0 that occurs nowhere else; `sa`
// receives the n positions in order. The input's bytes are sorted as 16-bit symbols, half the
// memory of the names sorted in the recursion, which the passes read in random order.
template <typename Symbol>
void sortSuffixes(const Symbol* text, int32_t* sa, int32_t n, int32_t alphabet)
{
    if (n == 1) {
        sa[0] = 0;
        return;
    }
    std::vector<unsigned char> isS(n);
    isS[n - 1] = 1;
    for (int32_t i = n - 2; i >= 0; i--)
        isS[i] = (text[i] < text[i + 1]) | ((text[i] == text[i + 1]) & isS[i + 1]);
    auto isLms = [&](int32_t i) { return i > 0 && isS[i] > isS[i - 1]; };

    std::vector<int32_t> counts(alphabet, 0);
    for (int32_t i = 0; i < n; i++)
        counts[text[i]]++;
    std::vector<int32_t> bucket(alphabet);
    auto bucketStarts = [&]() {
        int32_t sum = 0;
        for (int32_t c = 0; c < alphabet; c++) {
            bucket[c] = sum;
            sum += counts[c];
        }
    };
    auto bucketEnds = [&]() {
        int32_t sum = 0;
        for (int32_t c = 0; c < alphabet; c++) {
            sum += counts[c];
            bucket[c] = sum;
        }
    };
    // The LMS suffixes already in `sa`, at the ends of their buckets, in order.
    auto induce = [&]() {
        bucketStarts();
        for (int32_t k = 0; k < n; k++) {
            const int32_t j = sa[k] - 1;
            if (sa[k] > 0 && !isS[j])
                sa[bucket[text[j]]++] = j;
        }
        bucketEnds();
        for (int32_t k = n - 1; k >= 0; k--) {
            const int32_t j = sa[k] - 1;
            if (sa[k] > 0 && isS[j])
                sa[--bucket[text[j]]] = j;
        }
    };

    // Sort the LMS substrings: the LMS positions in any order, then both passes.
    std::fill(sa, sa + n, -1);
    bucketEnds();
    for (int32_t i = 1; i < n; i++)
        if (isLms(i))
            sa[--bucket[text[i]]] = i;
    induce();

    // Gather the LMS positions, now in the order of their substrings, at the front, and name
    // each substring by its rank, equal substrings alike. Names are kept at position / 2 behind
    // the front (no two LMS positions are adjacent), then moved to the end in text order.
    int32_t lmsCount = 0;
    for (int32_t k = 0; k < n; k++)
        if (isLms(sa[k]))
            sa[lmsCount++] = sa[k];
    std::fill(sa + lmsCount, sa + n, -1);
    int32_t names = 0;
    int32_t previous = -1;
    for (int32_t k = 0; k < lmsCount; k++) {
        const int32_t pos = sa[k];
        bool differs = previous < 0;
        // The sentinel ends every comparison: it is unique, and both substrings end at an LMS
        // position no later than it.
        for (int32_t d = 0; !differs; d++) {
            if (text[pos + d] != text[previous + d] || isS[pos + d] != isS[previous + d])
                differs = true;
            else if (d > 0 && (isLms(pos + d) || isLms(previous + d)))
                break;
        }
        if (differs) {
            names++;
            previous = pos;
        }
        sa[lmsCount + pos / 2] = names - 1;
    }
    for (int32_t k = n - 1, j = n - 1; k >= lmsCount; k--)
        if (sa[k] >= 0)
            sa[j--] = sa[k];

    // Order the LMS suffixes by the suffixes of the string of names.
    int32_t* reduced = sa + n - lmsCount;
    if (names < lmsCount) {
        sortSuffixes(reduced, sa, lmsCount, names);
    } else {
        for (int32_t k = 0; k < lmsCount; k++)
            sa[reduced[k]] = k;
    }
    for (int32_t i = 1, j = 0; i < n; i++)
        if (isLms(i))
            reduced[j++] = i;
    for (int32_t k = 0; k < lmsCount; k++)
        sa[k] = reduced[sa[k]];

    // Place them at the ends of their buckets, the last first so that none is overwritten, and
    // induce the rest.
    std::fill(sa + lmsCount, sa + n, -1);
    bucketEnds();
    for (int32_t k = lmsCount - 1; k >= 0; k--) {
        const int32_t j = sa[k];
        sa[k] = -1;
        sa[--bucket[text[j]]] = j;
    }
    induce();
}

// lcp[r] is the length of the common prefix of the suffixes at ranks r - 1 and r (lcp[0] = 0),
// found in linear time from the fact that the suffix at i + 1 shares with its predecessor at
// most one byte less than the suffix at i does (Kasai et al.).
std::vector<unsigned int> commonPrefixes(const unsigned char* in, unsigned int size,
                                         const std::vector<unsigned int>& sa)
{
    std::vector<unsigned int> rank(size), lcp(size, 0);
    for (unsigned int r = 0; r < size; r++)
        rank[sa[r]] = r;
    unsigned int h = 0;
    for (unsigned int i = 0; i < size; i++) {
        if (rank[i] == 0) {
            h = 0;
            continue;
        }
        const unsigned int j = sa[rank[i] - 1];
        while (i + h < size && j + h < size && in[i + h] == in[j + h])
            h++;
        lcp[rank[i]] = h;
        if (h > 0)
            h--;
    }
    return lcp;
}

// For every position, the longest common prefix with an earlier position that an absolute copy
// can take as its source. Those sources sharing the most with the suffix at i are its nearest
// such neighbours in suffix order, one on each side, so one pass over the ranks each way finds
// them with a stack of candidates: a candidate leaves the stack once a suffix of lower position
// follows it, as that one is then nearer and a source wherever the candidate is one, so the
// positions grow towards the top; each candidate holds its common prefix with the candidate
// above it, or with the current suffix at the top.
void longestAbsolute(const std::vector<unsigned int>& sa, const std::vector<unsigned int>& lcp,
                     std::vector<Copies>* copies)
{
    struct Candidate
    {
        unsigned int pos;
        unsigned int common;
    };
    const unsigned int size = static_cast<unsigned int>(sa.size());
    // Every position is pushed at most once a pass, so the stack never outgrows the input.
    std::vector<Candidate> stack(size);
    unsigned int top = 0;
    // Returns the nearest candidate to the suffix at rank r on the side visited so far.
    auto visit = [&](unsigned int r, unsigned int common) {
        const unsigned int pos = sa[r];
        while (top > 0) {
            Candidate& above = stack[top - 1];
            above.common = std::min(above.common, common);
            if (above.pos < pos)
                break;
            common = above.common;
            top--;
        }
        const Candidate nearest = top > 0 ? stack[top - 1] : Candidate{0, 0};
        if (pos <= kMaxAbsoluteOffset)
            stack[top++] = {pos, size - pos};
        return nearest;
    };
    // The nearest source of lower rank for each rank, then the one of higher rank beside it.
    std::vector<Candidate> below(size);
    for (unsigned int r = 0; r < size; r++)
        below[r] = visit(r, lcp[r]);
    top = 0;
    for (unsigned int r = size; r-- > 0;) {
        const Candidate above = visit(r, r + 1 < size ? lcp[r + 1] : 0);
        const Candidate& best = above.common > below[r].common ? above : below[r];
        const unsigned int len = std::min(best.common, kMaxCount);
        if (len >= kMinCopy) {
            (*copies)[sa[r]].absLen = len;
            (*copies)[sa[r]].absOff = best.pos;
        }
    }
}

// For every position, the nearest earlier position starting with the same n bytes, for each n
// a relative copy may take: the suffixes sharing n bytes form runs of ranks, so each run gets a
// number and one pass over the positions keeps the last position seen in each run.
void longestRelative(const std::vector<unsigned int>& sa, const std::vector<unsigned int>& lcp,
                     std::vector<Copies>* copies)
{
    const unsigned int size = static_cast<unsigned int>(sa.size());
    std::vector<unsigned int> run(size);
    std::vector<unsigned int> last(size);
    for (unsigned int n = kMinCopy; n <= kMaxRelativeCopy; n++) {
        unsigned int runs = 0;
        for (unsigned int r = 0; r < size; r++) {
            if (r > 0 && lcp[r] < n)
                runs++;
            run[sa[r]] = runs;
        }
        std::fill(last.begin(), last.begin() + runs + 1, ~0u);
        for (unsigned int i = 0; i < size; i++) {
            const unsigned int before = last[run[i]];
            last[run[i]] = i;
            if (before == ~0u || i - before > kMaxRelativeOffset)
                continue;
            // A suffix shorter than n is alone in its run, so `before` shares all n bytes.
            (*copies)[i].relLen = n;
            (*copies)[i].relOff = i - before;
        }
    }
}

} // namespace

std::vector<unsigned int> SuffixArray(const unsigned char* in, unsigned int size)
{
    // Bytes shift up by one to make room for the sentinel, which sorts first and is dropped.
    std::vector<uint16_t> text(size + 1);
    for (unsigned int i = 0; i < size; i++)
        text[i] = static_cast<uint16_t>(in[i] + 1);
    text[size] = 0;
    std::vector<int32_t> sa(size + 1);
    sortSuffixes(text.data(), sa.data(), static_cast<int32_t>(size + 1), 257);
    return std::vector<unsigned int>(sa.begin() + 1, sa.end());
}

std::vector<Copies> FindCopies(const unsigned char* in, unsigned int size)
{
    std::vector<Copies> copies(size);
    if (size == 0)
        return copies;
    const std::vector<unsigned int> sa = SuffixArray(in, size);
    const std::vector<unsigned int> lcp = commonPrefixes(in, size, sa);
    longestAbsolute(sa, lcp, &copies);
    longestRelative(sa, lcp, &copies);
    return copies;
}

} // namespace vorn
