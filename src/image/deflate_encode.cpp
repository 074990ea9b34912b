// Deflate as written here (RFC 1951): blocks of symbols, each block a header bit telling
// whether it is the last, two bits of type (0 stored, 1 fixed codes, 2 dynamic codes) and its
// symbols, bits packed from the low bit of each byte up, Huffman codes from their first bit.
// Literal/length symbols 0-255 are bytes, 256 ends the block, 257-285 are match lengths 3-258
// with 0-5 extra bits; distance symbols 0-29 are distances 1-32768 with 0-13 extra bits. A
// dynamic block starts with HLIT - 257 (5 bits), HDIST - 1 (5 bits), HCLEN - 4 (4 bits), the
// code lengths of the code-length code (3 bits each, in the order 16, 17, 18, 0, 8, 7, 9, 6,
// 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15), then the HLIT + HDIST code lengths in that code
// (16 repeats the previous length 3-6 times, 17 and 18 give 3-10 and 11-138 zeros). A stored
// block is aligned to a byte and holds LEN, its ones' complement (16 bits each) and LEN bytes.
// The zlib wrapper (RFC 1950) is two header bytes before the blocks and the Adler-32 of the
// bytes after them, big-endian.
#include "image/deflate_encode.h"

#include "image/low_bits_first.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace vorn {
namespace {

constexpr unsigned kMinMatch = 3;
constexpr unsigned kMaxMatch = 258;
constexpr uint32_t kWindow = 32768;
// The hash tables' bits at most: a smaller input gets tables of about its size, quicker to
// empty.
constexpr unsigned kHashBits = 15;
// Three bytes are looked up for the matches of three bytes, which pay only when near (up to
// kFarThree bytes back): a small table, which stays in the cache, finds nearly all of them.
// Filtered rows take no match that short and keep no such table (7% quicker on the wheel
// sample's Sub rows, 2 bytes fewer).
constexpr unsigned kHash3Bits = 12;
// The most bytes a block covers: what a stored block holds.
constexpr size_t kBlock = 65535;
// The earlier positions tried at each position, nearest first, along the chain of those whose
// next four bytes share a hash; once a match of kGoodLength bytes is in hand, a quarter of the
// rest. The rows above offer most repeats first, so a short chain finds most of what a long
// one would.
constexpr unsigned kChainLength = 64;
// Filtered rows: half the candidates, as few bytes (on the wheel sample's Sub rows 0.1% fewer)
// in less time.
constexpr unsigned kFilteredChainLength = 32;
constexpr unsigned kGoodLength = 32;
constexpr unsigned kGoodCut = 4;
// When that chain is longer than its search and the match in hand shorter than kLongEnough,
// the positions whose next kLongMatch bytes share a hash are tried too, up to
// kLongChainLength of them: in a tiled picture the four bytes recur all over the tiles, and
// the long matches, where several tiles repeat together, lie far down their chain. A longer
// chain of four bytes (512 candidates) finds less of them in more time. The table of their
// hashes is smaller (kLongHashBits): it holds fewer positions, the runs being left out.
constexpr unsigned kLongMatch = 16;
constexpr unsigned kLongEnough = 48;
constexpr unsigned kLongChainLength = 192;
constexpr unsigned kLongHashBits = 13;
// A run of one byte: the candidates tried for the latest earlier run of that byte, and for
// the earlier runs followed by what follows this one.
constexpr unsigned kRunTries = 8;
constexpr unsigned kRunChainLength = 16;
// A match of three bytes from further back than this takes more bits than its literals.
constexpr size_t kFarThree = 256;
// Blocks: cut in two at most this often (once for filtered rows), at the best of kSplitPoints
// points, when they hold at least kSmallestSplit symbols and the cut saves bits by estimate.
constexpr int kSplitDepth = 3;
constexpr unsigned kSplitPoints = 8;
constexpr size_t kSmallestSplit = 256;

constexpr unsigned kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr unsigned kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr unsigned kDistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr unsigned kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

unsigned DistanceSymbol(unsigned distance)
{
    if (distance <= 4)
        return distance - 1;
    unsigned e = 31 - static_cast<unsigned>(__builtin_clz(distance - 1));
    return 2 * e + (((distance - 1) >> (e - 1)) & 1);
}

unsigned DistanceExtra(unsigned symbol)
{
    return symbol < 4 ? 0 : symbol / 2 - 1;
}

struct LengthCodes
{
    uint16_t symbol[kMaxMatch + 1];
    LengthCodes()
    {
        for (unsigned s = 0; s < 29; s++)
            for (unsigned l = kLengthBase[s];
                 l < kLengthBase[s] + (1u << kLengthExtra[s]) && l <= kMaxMatch; l++)
                symbol[l] = static_cast<uint16_t>(s);
        symbol[kMaxMatch] = 28;
    }
};
const LengthCodes kLengths;

unsigned CommonLength(const unsigned char* a, const unsigned char* b, unsigned most)
{
    unsigned n = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    while (n + 8 <= most) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y)
            return n + static_cast<unsigned>(__builtin_ctzll(x ^ y)) / 8;
        n += 8;
    }
#endif
    while (n < most && a[n] == b[n])
        n++;
    return n;
}

// A match of `length` bytes from `distance` back, or a literal when `length` is 1.
struct Step
{
    uint16_t length;
    uint16_t distance;
};

// Code lengths of at most `limit` bits for the `count` symbols of `freq`, by Huffman's
// construction; when a code grows too long, the counts are halved (keeping each used symbol)
// and the code built again. At least two symbols get codes, as decoders expect of a block.
void CodeLengths(const uint32_t* freq, unsigned count, unsigned limit, uint8_t* lengths)
{
    std::vector<uint32_t> f(freq, freq + count);
    unsigned used = 0;
    for (unsigned s = 0; s < count; s++)
        used += f[s] != 0;
    for (unsigned s = 0; s < count && used < 2; s++)
        if (f[s] == 0) {
            f[s] = 1;
            used++;
        }
    std::vector<unsigned> leaves;
    std::vector<uint64_t> weight(2 * count);
    std::vector<unsigned> parent(2 * count);
    for (;;) {
        leaves.clear();
        for (unsigned s = 0; s < count; s++)
            if (f[s])
                leaves.push_back(s);
        std::stable_sort(leaves.begin(), leaves.end(),
                         [&](unsigned a, unsigned b) { return f[a] < f[b]; });
        // Two queues: the sorted leaves and the internal nodes, made in order of weight.
        const unsigned n = static_cast<unsigned>(leaves.size());
        for (unsigned i = 0; i < n; i++)
            weight[i] = f[leaves[i]];
        unsigned nextLeaf = 0, nextNode = n, made = n;
        auto take = [&]() {
            if (nextLeaf < n && (nextNode == made || weight[nextLeaf] <= weight[nextNode]))
                return nextLeaf++;
            return nextNode++;
        };
        while (made < 2 * n - 1) {
            const unsigned a = take(), b = take();
            weight[made] = weight[a] + weight[b];
            parent[a] = parent[b] = made;
            made++;
        }
        std::vector<unsigned> depth(2 * n - 1, 0);
        unsigned deepest = 0;
        for (unsigned i = 2 * n - 2; i-- > 0;) {
            depth[i] = depth[parent[i]] + 1;
            deepest = std::max(deepest, depth[i]);
        }
        if (deepest <= limit) {
            std::fill(lengths, lengths + count, 0);
            for (unsigned i = 0; i < n; i++)
                lengths[leaves[i]] = static_cast<uint8_t>(depth[i]);
            return;
        }
        for (uint32_t& v : f)
            if (v)
                v = std::max<uint32_t>(1, v / 2);
    }
}

// Canonical codes for `lengths`, bit-reversed so that they can be written from the low bit.
void Codes(const uint8_t* lengths, unsigned count, uint16_t* codes)
{
    unsigned perLength[16] = {0};
    for (unsigned s = 0; s < count; s++)
        perLength[lengths[s]]++;
    perLength[0] = 0;
    unsigned next[16] = {0};
    for (unsigned b = 1, code = 0; b < 16; b++) {
        code = (code + perLength[b - 1]) << 1;
        next[b] = code;
    }
    for (unsigned s = 0; s < count; s++) {
        const unsigned len = lengths[s];
        if (!len)
            continue;
        unsigned code = next[len]++, reversed = 0;
        for (unsigned b = 0; b < len; b++)
            reversed |= ((code >> b) & 1) << (len - 1 - b);
        codes[s] = static_cast<uint16_t>(reversed);
    }
}

// What the symbols of a block are counted as, and the codes they are then written with.
struct Counts
{
    uint32_t litLen[286] = {0};
    uint32_t distance[30] = {0};
};

struct Code
{
    uint8_t litLenBits[288] = {0};
    uint8_t distanceBits[30] = {0};
    uint16_t litLen[288] = {0};
    uint16_t distance[30] = {0};
};

// The code lengths of a dynamic block, as the code-length symbols that carry them: each entry
// a symbol 0-18 and the value of its extra bits.
struct Header
{
    unsigned litLens = 257, distances = 1, codeLengthCodes = 4;
    std::vector<std::pair<uint8_t, uint8_t>> symbols;
    uint8_t clBits[19] = {0};
    uint16_t clCodes[19] = {0};
    size_t bits = 0;
};

Header MakeHeader(const Code& code)
{
    Header h;
    h.litLens = 286;
    while (h.litLens > 257 && code.litLenBits[h.litLens - 1] == 0)
        h.litLens--;
    h.distances = 30;
    while (h.distances > 1 && code.distanceBits[h.distances - 1] == 0)
        h.distances--;
    std::vector<uint8_t> all(code.litLenBits, code.litLenBits + h.litLens);
    all.insert(all.end(), code.distanceBits, code.distanceBits + h.distances);
    for (size_t i = 0; i < all.size();) {
        const uint8_t v = all[i];
        size_t run = 1;
        while (i + run < all.size() && all[i + run] == v)
            run++;
        i += run;
        if (v == 0) {
            while (run >= 11) {
                const size_t n = std::min<size_t>(run, 138);
                h.symbols.push_back({18, static_cast<uint8_t>(n - 11)});
                run -= n;
            }
            if (run >= 3) {
                h.symbols.push_back({17, static_cast<uint8_t>(run - 3)});
                run = 0;
            }
        } else {
            h.symbols.push_back({v, 0});
            run--;
            while (run >= 3) {
                const size_t n = std::min<size_t>(run, 6);
                h.symbols.push_back({16, static_cast<uint8_t>(n - 3)});
                run -= n;
            }
        }
        for (; run > 0; run--)
            h.symbols.push_back({v, 0});
    }
    uint32_t freq[19] = {0};
    for (const auto& s : h.symbols)
        freq[s.first]++;
    CodeLengths(freq, 19, 7, h.clBits);
    Codes(h.clBits, 19, h.clCodes);
    h.codeLengthCodes = 19;
    while (h.codeLengthCodes > 4 && h.clBits[kCodeLengthOrder[h.codeLengthCodes - 1]] == 0)
        h.codeLengthCodes--;
    h.bits = 3 + 5 + 5 + 4 + 3 * h.codeLengthCodes;
    for (const auto& s : h.symbols)
        h.bits += h.clBits[s.first] + (s.first == 16   ? 2
                                       : s.first == 17 ? 3
                                       : s.first == 18 ? 7
                                                       : 0);
    return h;
}

// The bits of the steps' symbols (and the end of the block) under `code`.
size_t SymbolBits(const Counts& counts, const Code& code)
{
    size_t bits = 0;
    for (unsigned s = 0; s < 286; s++)
        bits += static_cast<size_t>(counts.litLen[s]) *
                (code.litLenBits[s] + (s >= 257 ? kLengthExtra[s - 257] : 0));
    for (unsigned s = 0; s < 30; s++)
        bits += static_cast<size_t>(counts.distance[s]) * (code.distanceBits[s] + DistanceExtra(s));
    return bits;
}

Code FixedCode()
{
    Code c;
    for (unsigned s = 0; s < 288; s++)
        c.litLenBits[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    for (unsigned s = 0; s < 30; s++)
        c.distanceBits[s] = 5;
    Codes(c.litLenBits, 288, c.litLen);
    Codes(c.distanceBits, 30, c.distance);
    return c;
}

Counts Count(const Step* first, const Step* last, const unsigned char* in)
{
    Counts c;
    size_t at = 0;
    for (const Step* step = first; step != last; step++) {
        const Step& s = *step;
        if (s.length == 1) {
            c.litLen[in[at]]++;
        } else {
            c.litLen[257 + kLengths.symbol[s.length]]++;
            c.distance[DistanceSymbol(s.distance)]++;
        }
        at += s.length;
    }
    c.litLen[256]++;
    return c;
}

Code DynamicCode(const Counts& counts)
{
    Code c;
    CodeLengths(counts.litLen, 286, 15, c.litLenBits);
    CodeLengths(counts.distance, 30, 15, c.distanceBits);
    Codes(c.litLenBits, 286, c.litLen);
    Codes(c.distanceBits, 30, c.distance);
    return c;
}

void WriteSymbols(const Step* first, const Step* last, const unsigned char* in, const Code& code,
                  LowBitsFirst* w)
{
    size_t at = 0;
    for (const Step* step = first; step != last; step++) {
        const Step& s = *step;
        if (s.length == 1) {
            w->Put(code.litLen[in[at]], code.litLenBits[in[at]]);
        } else {
            const unsigned ls = kLengths.symbol[s.length];
            w->Put(code.litLen[257 + ls], code.litLenBits[257 + ls]);
            w->Put(s.length - kLengthBase[ls], kLengthExtra[ls]);
            const unsigned ds = DistanceSymbol(s.distance);
            w->Put(code.distance[ds], code.distanceBits[ds]);
            w->Put(s.distance - kDistanceBase[ds], DistanceExtra(ds));
        }
        at += s.length;
    }
    w->Put(code.litLen[256], code.litLenBits[256]);
}

// Writes one block of `size` bytes at `in` as the steps say, in whichever of the three block
// types is shortest.
void WriteBlock(const Step* first, const Step* end, const unsigned char* in, size_t size, bool last,
                LowBitsFirst* w)
{
    const Counts counts = Count(first, end, in);
    const Code dynamic = DynamicCode(counts);
    const Header header = MakeHeader(dynamic);
    static const Code fixed = FixedCode();
    const size_t dynamicBits = header.bits + SymbolBits(counts, dynamic);
    const size_t fixedBits = 3 + SymbolBits(counts, fixed);
    // A stored block: its type, at most 7 bits to align, LEN and NLEN, the bytes.
    const size_t storedBits = 3 + 7 + 32 + 8 * size;
    if (storedBits < dynamicBits && storedBits < fixedBits) {
        w->Put(last ? 1 : 0, 3);
        w->AlignToByte();
        w->Put(static_cast<uint32_t>(size), 16);
        w->Put(static_cast<uint32_t>(~size & 0xFFFF), 16);
        w->Append(in, size);
        return;
    }
    if (fixedBits <= dynamicBits) {
        w->Put((last ? 1 : 0) | (1 << 1), 3);
        WriteSymbols(first, end, in, fixed, w);
        return;
    }
    w->Put((last ? 1 : 0) | (2 << 1), 3);
    w->Put(header.litLens - 257, 5);
    w->Put(header.distances - 1, 5);
    w->Put(header.codeLengthCodes - 4, 4);
    for (unsigned i = 0; i < header.codeLengthCodes; i++)
        w->Put(header.clBits[kCodeLengthOrder[i]], 3);
    for (const auto& s : header.symbols) {
        w->Put(header.clCodes[s.first], header.clBits[s.first]);
        if (s.first >= 16)
            w->Put(s.second, s.first == 16 ? 2 : s.first == 17 ? 3 : 7);
    }
    WriteSymbols(first, end, in, dynamic, w);
}

void Add(Counts* sum, const Counts& c)
{
    for (unsigned s = 0; s < 286; s++)
        sum->litLen[s] += c.litLen[s];
    for (unsigned s = 0; s < 30; s++)
        sum->distance[s] += c.distance[s];
}

// log2 of a count, worked out with + - * / only (an exponent and the series of atanh), so
// that every platform gets the same bits and so cuts its blocks at the same places.
double Log2(uint32_t f)
{
    const unsigned top = 31 - static_cast<unsigned>(__builtin_clz(f));
    const double x = static_cast<double>(f) / static_cast<double>(uint64_t(1) << top) - 1;
    // ln(1 + x) = 2 atanh(x / (2 + x)), x in [0, 1)
    static const std::vector<double> reciprocal = [] {
        std::vector<double> r(20);
        for (size_t k = 0; k < r.size(); k++)
            r[k] = 1.0 / static_cast<double>(2 * k + 1);
        return r;
    }();
    const double y = x / (2 + x), y2 = y * y;
    double term = y, sum = 0;
    for (double r : reciprocal) {
        sum += term * r;
        term *= y2;
    }
    return top + 2 * sum / 0.69314718055994530942;
}

// f log2 f, in bits: what f uses of a symbol take from the information content of a count.
double CountBits(uint32_t f)
{
    static const std::vector<float> table = [] {
        std::vector<float> t(65536, 0.0f);
        for (uint32_t i = 2; i < t.size(); i++)
            t[i] = static_cast<float>(i * Log2(i));
        return t;
    }();
    return f < table.size() ? static_cast<double>(table[f]) : f * Log2(f);
}

// The count of symbol `u` in `c`: literal/length symbols 0-285, then the distance symbols.
uint32_t& CountOf(Counts& c, uint16_t u)
{
    return u < 286 ? c.litLen[u] : c.distance[u - 286];
}

// About the bits a block of these counts takes with its own codes: each symbol's information
// content and extra bits, and a few bits for each code length the header sends. Good enough to
// decide where to cut blocks, at a fraction of the cost of building the codes. `used` lists in
// order the symbols (as CountOf numbers them) that the counts may hold.
double EstimatedBits(Counts& c, const std::vector<uint16_t>& used)
{
    double bits = 17;
    uint32_t totals[2] = {0, 0};
    for (uint16_t u : used)
        totals[u >= 286] += CountOf(c, u);
    for (int distances = 0; distances < 2; distances++) {
        if (totals[distances])
            bits += CountBits(totals[distances]);
        for (uint16_t u : used) {
            if ((u >= 286) != (distances == 1))
                continue;
            const uint32_t f = CountOf(c, u);
            if (!f)
                continue;
            const unsigned extra = u >= 286   ? DistanceExtra(u - 286u)
                                   : u >= 257 ? kLengthExtra[u - 257]
                                              : 0;
            bits += 4 - CountBits(f) + (extra ? static_cast<double>(f) * extra : 0);
        }
    }
    return bits;
}

// Cuts the steps [a, b) into blocks where separate codes save bits: the best of a few cut
// points, then each side again, `Depth` levels deep. `offset` gives each step's first byte.
template <int Depth>
void Split(const Step* steps, const unsigned char* in, const std::vector<size_t>& offset, size_t a,
           size_t b, std::vector<size_t>* cuts);
// No level left: no cut.
template <>
void Split<0>(const Step*, const unsigned char*, const std::vector<size_t>&, size_t, size_t,
              std::vector<size_t>*)
{
}
template <int Depth>
void Split(const Step* steps, const unsigned char* in, const std::vector<size_t>& offset, size_t a,
           size_t b, std::vector<size_t>* cuts)
{
    if (b - a < kSmallestSplit)
        return;
    Counts part[kSplitPoints];
    Counts whole;
    for (unsigned k = 0; k < kSplitPoints; k++) {
        const size_t from = a + (b - a) * k / kSplitPoints;
        const size_t to = a + (b - a) * (k + 1) / kSplitPoints;
        part[k] = Count(steps + from, steps + to, in + offset[from]);
        part[k].litLen[256]--;
        Add(&whole, part[k]);
    }
    whole.litLen[256] = 1;
    // The parts hold only what the whole does: only those symbols are summed and weighed.
    std::vector<uint16_t> used;
    for (uint16_t u = 0; u < 286 + 30; u++)
        if (CountOf(whole, u))
            used.push_back(u);
    Counts left, right;
    left.litLen[256] = 1;
    double best = EstimatedBits(whole, used);
    size_t cut = 0;
    for (unsigned k = 1; k < kSplitPoints; k++) {
        for (uint16_t u : used) {
            CountOf(left, u) += CountOf(part[k - 1], u);
            CountOf(right, u) = CountOf(whole, u) - CountOf(left, u);
        }
        right.litLen[256] = 1;
        const double bits = EstimatedBits(left, used) + EstimatedBits(right, used);
        if (bits < best) {
            best = bits;
            cut = a + (b - a) * k / kSplitPoints;
        }
    }
    if (!cut)
        return;
    Split<Depth - 1>(steps, in, offset, a, cut, cuts);
    cuts->push_back(cut);
    Split<Depth - 1>(steps, in, offset, cut, b, cuts);
}

// The longest match at a position among the candidates that pictures' repeats come from,
// over the positions inserted before it; none shorter than `Shortest` bytes, and at most
// `ChainLength` tried along the chain of four bytes.
template <unsigned Shortest, unsigned ChainLength> class MatchFinder
{
    // Whether matches of three bytes are taken, and so the table of three-byte hashes kept.
    static constexpr bool kTakesThree = Shortest == kMinMatch;

public:
    MatchFinder(const unsigned char* in, size_t size, size_t rowBytes)
        : in(in), size(size), rowBytes(rowBytes), hashBits(HashBitsFor(size)),
          hash3Bits(std::min(hashBits, kHash3Bits)),
          longHashBits(std::min(hashBits, kLongHashBits)), head(size_t(1) << hashBits, -1),
          head3(kTakesThree ? size_t(1) << hash3Bits : 0, -1), runHead(size_t(1) << hashBits, -1),
          longHead(size_t(1) << longHashBits, -1), previous(new int32_t[kWindow]),
          runStart(new int32_t[kWindow]), runPrevious(new int32_t[kWindow]),
          longPrevious(new int32_t[kWindow])
    {
    }

    // The best match at `p` (at most kMaxMatch bytes, and none beyond the input), or a literal;
    // `p` + kMinMatch is at most the size.
    Step Best(size_t p) const
    {
        Found found{in + p, static_cast<unsigned>(std::min<size_t>(kMaxMatch, size - p)),
                    Shortest - 1};
        if (!kTakesThree && found.most < Shortest)
            return found.best;
        const unsigned char* here = found.here;
        const unsigned char c = here[0];
        if (here[1] == c && here[2] == c) {
            SearchRun(p, 1 + CommonLength(here, here + 1, found.most - 1), &found);
            return found.best;
        }
        if (kTakesThree) {
            const int32_t near = head3[Hash3(p)];
            if (near >= 0 && p - static_cast<size_t>(near) <= kWindow &&
                MayBeLonger(in + near, here, found.length) && found.Offer(in, p, near))
                return found.best;
        }
        for (size_t k = 1; rowBytes && k <= 2; k++) {
            const size_t back = k * rowBytes;
            if (back > p || back > kWindow)
                break;
            if (MayBeLonger(here - back, here, found.length) && found.Offer(in, p, p - back))
                return found.best;
        }
        int32_t candidate = head[Hash(p)];
        for (unsigned tries = ChainLength; candidate >= 0; tries--) {
            if (tries == 0) {
                if (p + kLongMatch <= size && found.length < kLongEnough)
                    SearchLong(p, &found);
                break;
            }
            const size_t distance = p - static_cast<size_t>(candidate);
            if (distance > kWindow)
                break;
            const unsigned char* there = in + candidate;
            const unsigned had = found.length;
            if (MayBeLonger(there, here, had)) {
                const bool done = found.Offer(in, p, static_cast<size_t>(candidate));
                if (had < kGoodLength && found.length >= kGoodLength)
                    tries = tries / kGoodCut + 1;
                if (done)
                    break;
            }
            const int32_t next = previous[static_cast<size_t>(candidate) & (kWindow - 1)];
            if (next >= candidate)
                break;
            candidate = next;
        }
        return found.best;
    }

    // Makes `p` a candidate for the positions after it; `p` + kMinMatch is at most the size,
    // and every position before it was inserted first.
    void Insert(size_t p)
    {
        const uint32_t h = Hash(p);
        if (kTakesThree)
            head3[Hash3(p)] = static_cast<int32_t>(p);
        previous[p & (kWindow - 1)] = head[h];
        head[h] = static_cast<int32_t>(p);
        // A position that starts a run is searched as a run, and is no source for the others,
        // which differ in their first three bytes: it stays out of the long chain.
        if (p + kLongMatch <= size && !(in[p + 1] == in[p] && in[p + 2] == in[p])) {
            const uint32_t l = LongHash(p);
            longPrevious[p & (kWindow - 1)] = longHead[l];
            longHead[l] = static_cast<int32_t>(p);
        }
        const bool repeats = p > 0 && in[p] == in[p - 1];
        runStart[p & (kWindow - 1)] =
            repeats ? runStart[(p - 1) & (kWindow - 1)] : static_cast<int32_t>(p);
        if (!repeats && p > 0 &&
            p - static_cast<size_t>(runStart[(p - 1) & (kWindow - 1)]) >= kMinMatch) {
            const uint32_t key = RunHash(in[p - 1], in + p);
            runPrevious[p & (kWindow - 1)] = runHead[key];
            runHead[key] = static_cast<int32_t>(p);
        }
    }

private:
    // The longest match met so far at one position.
    struct Found
    {
        const unsigned char* here;
        unsigned most;
        unsigned length; // the longest so far, or one less than the fewest bytes a match takes
        Step best{1, 0};
        // Weighs the bytes at `source` (before `p`); true once nothing longer can be found.
        bool Offer(const unsigned char* in, size_t p, size_t source)
        {
            const unsigned n = CommonLength(in + source, here, most);
            if (n > length && (n > kMinMatch || p - source <= kFarThree)) {
                length = n;
                best = {static_cast<uint16_t>(n), static_cast<uint16_t>(p - source)};
            }
            return length == most;
        }
    };

    // Whether `there` can match `here` over more than `had` bytes (fewer than are left at
    // `here`): the bytes up to the one that would make the match longer, four at a time, those
    // ending on that byte first, where most candidates fail.
    static bool MayBeLonger(const unsigned char* there, const unsigned char* here, unsigned had)
    {
        if (had < 3)
            return there[had] == here[had] && there[0] == here[0] && there[1] == here[1] &&
                   there[2] == here[2];
        uint32_t a, b, c, d;
        std::memcpy(&a, there + had - 3, 4);
        std::memcpy(&b, here + had - 3, 4);
        std::memcpy(&c, there, 4);
        std::memcpy(&d, here, 4);
        return a == b && c == d;
    }
    uint32_t Hash(size_t p) const
    {
        if (p + 4 > size)
            return Hash3(p) ^ 1;
        uint32_t v;
        std::memcpy(&v, in + p, 4);
        return (v * 2654435761u) >> (32 - hashBits);
    }
    uint32_t Hash3(size_t p) const
    {
        const uint32_t v = (uint32_t(in[p]) << 16) | (uint32_t(in[p + 1]) << 8) | in[p + 2];
        return (v * 2246822519u) >> (32 - hash3Bits);
    }
    static unsigned HashBitsFor(size_t size)
    {
        unsigned bits = 8;
        while (bits < kHashBits && (size_t(1) << bits) < size)
            bits++;
        return bits;
    }
    // The next kLongMatch bytes' hash; `p` + kLongMatch is at most the size.
    uint32_t LongHash(size_t p) const
    {
        uint64_t a, b;
        std::memcpy(&a, in + p, 8);
        std::memcpy(&b, in + p + 8, 8);
        const uint64_t v = a * 0x9E3779B97F4A7C15ull ^ b * 0xC2B2AE3D27D4EB4Full;
        return static_cast<uint32_t>(v >> (64 - longHashBits));
    }
    uint32_t RunHash(unsigned char c, const unsigned char* after) const
    {
        const uint32_t v =
            (uint32_t(c) << 24) | (uint32_t(after[0]) << 16) | (uint32_t(after[1]) << 8) | after[2];
        return (v * 2654435761u) >> (32 - hashBits);
    }

    // The earlier positions that share the hash of the next kLongMatch bytes, nearest first:
    // only a longer match than `found` holds is taken.
    void SearchLong(size_t p, Found* found) const
    {
        const unsigned char* here = found->here;
        int32_t candidate = longHead[LongHash(p)];
        for (unsigned tries = kLongChainLength; candidate >= 0 && tries > 0; tries--) {
            if (p - static_cast<size_t>(candidate) > kWindow)
                break;
            const unsigned char* there = in + candidate;
            const unsigned had = found->length;
            if (MayBeLonger(there, here, had) &&
                found->Offer(in, p, static_cast<size_t>(candidate)))
                break;
            const int32_t next = longPrevious[static_cast<size_t>(candidate) & (kWindow - 1)];
            if (next >= candidate)
                break;
            candidate = next;
        }
    }

    // A run of `run` bytes of one value at `p`. Along the hash chain every earlier run of that
    // byte would be met position by position, and in each only one source can match longest
    // (the one `run` bytes before its end): the run just before (distance 1) or else the latest
    // earlier run of the byte is weighed, then the earlier runs followed by the bytes that
    // follow this one, each once.
    void SearchRun(size_t p, unsigned run, Found* found) const
    {
        const unsigned char* here = found->here;
        const unsigned char c = here[0];
        if (p > 0 && in[p - 1] == c) {
            if (found->Offer(in, p, p - 1))
                return;
        } else {
            int32_t candidate = head[Hash(p)];
            for (unsigned tries = kRunTries; candidate >= 0 && tries > 0; tries--) {
                if (p - static_cast<size_t>(candidate) > kWindow)
                    break;
                const unsigned char* there = in + candidate;
                if (there[0] == c && there[1] == c && there[2] == c) {
                    const size_t start = static_cast<size_t>(
                        runStart[static_cast<size_t>(candidate) & (kWindow - 1)]);
                    const size_t ahead = 1 + CommonLength(there, there + 1, run);
                    size_t source = static_cast<size_t>(candidate);
                    if (ahead <= run) {
                        const size_t end = source + ahead;
                        source = end >= start + run ? end - run : start;
                    }
                    if (p > kWindow)
                        source = std::max(source, p - kWindow);
                    if (found->Offer(in, p, source))
                        return;
                    break;
                }
                const int32_t next = previous[static_cast<size_t>(candidate) & (kWindow - 1)];
                if (next >= candidate)
                    break;
                candidate = next;
            }
        }
        if (run + kMinMatch > found->most)
            return;
        int32_t end = runHead[RunHash(c, here + run)];
        for (unsigned tries = kRunChainLength; end > 0 && tries > 0; tries--) {
            const size_t e = static_cast<size_t>(end);
            if (p - e + 1 > kWindow)
                break;
            if (in[e - 1] == c && in[e] == here[run] && in[e + 1] == here[run + 1] &&
                in[e + 2] == here[run + 2]) {
                const size_t start = static_cast<size_t>(runStart[(e - 1) & (kWindow - 1)]);
                if (e - start >= run && p - (e - run) <= kWindow && found->Offer(in, p, e - run))
                    return;
            }
            const int32_t next = runPrevious[e & (kWindow - 1)];
            if (next >= end)
                break;
            end = next;
        }
    }

    const unsigned char* in;
    size_t size;
    size_t rowBytes;
    unsigned hashBits, hash3Bits, longHashBits;
    std::vector<int32_t> head;     // the latest position of each hash of four bytes
    std::vector<int32_t> head3;    // the same for three bytes (unfiltered rows only)
    std::vector<int32_t> runHead;  // the latest end of a run by its byte and the next three
    std::vector<int32_t> longHead; // the latest position of each hash of kLongMatch bytes
    // Indexed by position modulo the window, each entry written before it is read (left
    // uninitialized): the position before with the same hash, where the run holding the
    // position starts, the run end before with the same key, and the position before with the
    // same hash of kLongMatch bytes.
    std::unique_ptr<int32_t[]> previous;
    std::unique_ptr<int32_t[]> runStart;
    std::unique_ptr<int32_t[]> runPrevious;
    std::unique_ptr<int32_t[]> longPrevious;
};

// Takes the steps in order and writes them in blocks of at most kBlock bytes, each cut again
// where separate codes pay, `SplitDepth` levels deep.
template <int SplitDepth> class BlockWriter
{
public:
    BlockWriter(const unsigned char* in, LowBitsFirst* w) : in(in), w(w) {}
    void Add(const Step& step)
    {
        steps.push_back(step);
        held += step.length;
        if (held > kBlock)
            Write(false);
    }
    void Finish()
    {
        do
            Write(true);
        while (!steps.empty());
    }

private:
    // The first kBlock bytes' steps; the last block of the stream when `finishing` and none
    // are left.
    void Write(bool finishing)
    {
        size_t count = 0, bytes = 0;
        while (count < steps.size() && bytes + steps[count].length <= kBlock)
            bytes += steps[count++].length;
        const bool last = finishing && count == steps.size();
        const unsigned char* block = in + at;
        offset.assign(count + 1, 0);
        for (size_t k = 0; k < count; k++)
            offset[k + 1] = offset[k] + steps[k].length;
        cuts.assign(1, 0);
        Split<SplitDepth>(steps.data(), block, offset, 0, count, &cuts);
        cuts.push_back(count);
        for (size_t k = 0; k + 1 < cuts.size(); k++)
            WriteBlock(steps.data() + cuts[k], steps.data() + cuts[k + 1], block + offset[cuts[k]],
                       offset[cuts[k + 1]] - offset[cuts[k]], last && k + 2 == cuts.size(), w);
        steps.erase(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(count));
        held -= bytes;
        at += bytes;
    }

    const unsigned char* in;
    LowBitsFirst* w;
    std::vector<Step> steps;
    size_t held = 0; // the bytes the steps cover
    size_t at = 0;   // where the first of them starts
    std::vector<size_t> offset, cuts;
};

// DeflatePicture for rows of the kind `Kind`.
template <PictureRows Kind>
void Deflate(const unsigned char* in, size_t size, size_t rowBytes, std::vector<unsigned char>* out)
{
    constexpr bool filtered = Kind == PictureRows::Filtered;
    PutZlibHeader(out);
    LowBitsFirst w;
    w.Start(out);
    BlockWriter<filtered ? 1 : kSplitDepth> blocks(in, &w);
    MatchFinder<filtered ? kFilteredShortestMatch : kMinMatch,
                filtered ? kFilteredChainLength : kChainLength>
        finder(in, size, rowBytes);
    // The best at each position, and that position made a candidate for the ones after.
    auto best = [&](size_t p) {
        if (p + kMinMatch > size)
            return Step{1, 0};
        const Step found = finder.Best(p);
        finder.Insert(p);
        return found;
    };
    auto insert = [&](size_t from, size_t to) {
        for (size_t q = from; q < to && q + kMinMatch <= size; q++)
            finder.Insert(q);
    };
    // Lazy matching: a match is held back one position, and given up for a literal when the
    // next position has a longer one.
    Step held{1, 0};
    bool holding = false;
    for (size_t i = 0; i < size;) {
        const Step here = best(i);
        if (holding) {
            if (held.length >= kMinMatch && here.length <= held.length) {
                blocks.Add(held);
                const size_t end = i - 1 + held.length;
                insert(i + 1, end);
                i = end;
                holding = false;
                continue;
            }
            blocks.Add(Step{1, 0});
        }
        held = here;
        holding = true;
        i++;
    }
    if (holding)
        blocks.Add(Step{1, 0});
    blocks.Finish();
    w.AlignToByte();
    PutZlibTrailer(in, size, out);
}

} // namespace

void PutZlibHeader(std::vector<unsigned char>* out)
{
    out->insert(out->end(), {0x78, 0xDA});
}

void PutZlibTrailer(const unsigned char* in, size_t size, std::vector<unsigned char>* out)
{
    const uLong adler = adler32_z(adler32(0, nullptr, 0), in, size);
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(static_cast<unsigned char>(adler >> shift));
}

void DeflatePicture(const unsigned char* in, size_t size, size_t rowBytes, PictureRows kind,
                    std::vector<unsigned char>* out)
{
    if (kind == PictureRows::Filtered)
        Deflate<PictureRows::Filtered>(in, size, rowBytes, out);
    else
        Deflate<PictureRows::Unfiltered>(in, size, rowBytes, out);
}

} // namespace vorn
