// GIF89a as written here:
//   "GIF89a", the logical screen (width, height: 16 bits little-endian; flags 0x80 | 7 << 4 |
//   (table bits - 1); background index; aspect 0), the global colour table (3 bytes an entry,
//   2^bits entries), the NETSCAPE2.0 loop extension when looping, and when the table is
//   renumbered the VORNINDX1.0 extension (21 FF 0B "VORNINDX1.0", then the index each used
//   entry stands for, in sub-blocks of at most 255 bytes, then 00).
//   Then per frame: when it stands for several equal frames in a row, the VORNHOLD1.0 extension
//   (21 FF 0B "VORNHOLD1.0" 02, their number in 16 bits little-endian, 00), so that wsatool
//   reads them back one by one; when its transparent entry is one that pixels of the frame
//   need, the VORNTWIN1.0 extension (21 FF 0B "VORNTWIN1.0", then in sub-blocks: the
//   transparent entry, the entry of the same colour those pixels are written with, and for each
//   of them, in order, its distance from the one before in the image, less one (from the start
//   of the image for the first), 7 bits a byte low first with the top bit set on all but the
//   last byte; then 00), so that wsatool reads their own index back; a graphic control
//   extension (21 F9 04, flags = disposal << 2 | transparent flag, delay in 1/100 s,
//   transparent index, 00); an image descriptor (2C, left, top, width, height, flags 0); the
//   LZW data: the minimum code size, then sub-blocks of at most 255 bytes, then an empty one.
//   The file ends with 3B.
// LZW: codes start one bit wider than the minimum code size; the clear code is 2^min, the end
// code 2^min + 1. A code is added after each code written; the width grows when the next code
// to add no longer fits, up to 12 bits. After code 4095 either a clear code starts over or the
// full table serves to the end of the image; a clear code may also follow a growth of the width,
// in the new width.
#include "image/gif_encode.h"

#include "image/low_bits_first.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace vorn {
namespace {

constexpr unsigned int kMaxCode = 4095;
constexpr size_t kLookAheadArea = size_t(1) << 20;

enum Disposal : unsigned char
{
    kKeep = 1,       // leave the frame in place
    kBackground = 2, // clear its rectangle to the background (transparent)
    kPrevious = 3,   // restore what was shown before it
};

struct Rect
{
    unsigned int x = 0, y = 0, w = 0, h = 0;

    size_t Area() const { return static_cast<size_t>(w) * h; }
};

// The bounding box of the pixels of rows [first, end) for which `differs(offset)` holds; empty
// when none does.
template <typename Differs>
Rect BoundingBox(unsigned int width, unsigned int first, unsigned int end, Differs differs)
{
    unsigned int left = width, right = 0, top = end, bottom = 0;
    for (unsigned int y = first; y < end; y++) {
        const size_t row = static_cast<size_t>(y) * width;
        unsigned int x = 0;
        while (x < width && !differs(row + x))
            x++;
        if (x == width)
            continue;
        unsigned int last = width - 1;
        while (!differs(row + last))
            last--;
        left = std::min(left, x);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = y;
    }
    if (top == end)
        return Rect{};
    return Rect{left, top, right - left + 1, bottom - top + 1};
}

// A few ranges of rows [begin, end), apart and in order.
class RowSet
{
public:
    struct Range
    {
        unsigned int begin, end;
    };

    void Add(unsigned int begin, unsigned int end)
    {
        if (begin >= end)
            return;
        Range merged{begin, end};
        size_t kept = 0;
        for (size_t k = 0; k < count; k++) {
            if (ranges[k].end < merged.begin || ranges[k].begin > merged.end) {
                ranges[kept++] = ranges[k];
            } else {
                merged.begin = std::min(merged.begin, ranges[k].begin);
                merged.end = std::max(merged.end, ranges[k].end);
            }
        }
        // Full, they become one range: more rows, never fewer.
        if (kept == kMost) {
            merged.begin = std::min(merged.begin, ranges[0].begin);
            merged.end = std::max(merged.end, ranges[kept - 1].end);
            kept = 0;
        }
        size_t at = kept++;
        for (; at > 0 && ranges[at - 1].begin > merged.begin; at--)
            ranges[at] = ranges[at - 1];
        ranges[at] = merged;
        count = kept;
    }

    void Add(const Rect& r) { Add(r.y, r.y + r.h); }

    const Range* begin() const { return ranges; }
    const Range* end() const { return ranges + count; }

private:
    static constexpr size_t kMost = 4;
    Range ranges[kMost];
    size_t count = 0;
};

Rect Union(const Rect& a, const Rect& b)
{
    if (a.w == 0)
        return b;
    if (b.w == 0)
        return a;
    const unsigned int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return Rect{x, y, std::max(a.x + a.w, b.x + b.w) - x, std::max(a.y + a.h, b.y + b.h) - y};
}

// The smallest number of bits, at least 1, that numbers `count` entries.
unsigned int BitsFor(unsigned int count)
{
    unsigned int bits = 1;
    while ((1u << bits) < count)
        bits++;
    return bits;
}

void PutWord(std::vector<unsigned char>* out, unsigned int v)
{
    out->push_back(v & 0xFF);
    out->push_back((v >> 8) & 0xFF);
}

// `data` as GIF sub-blocks (a length byte, at most 255 bytes), then the empty block that ends them.
void PutSubBlocks(std::vector<unsigned char>* out, const std::vector<unsigned char>& data)
{
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t block = std::min<size_t>(255, data.size() - at);
        out->push_back(static_cast<unsigned char>(block));
        out->insert(out->end(), data.begin() + at, data.begin() + at + block);
    }
    out->push_back(0);
}

// wsatool's application extensions: 21 FF 0B, the 11 bytes of `name` (kGifHoldExtension...),
// then `data` in sub-blocks.
void PutExtension(std::vector<unsigned char>* out, const char* name,
                  const std::vector<unsigned char>& data)
{
    out->insert(out->end(), {0x21, 0xFF, 0x0B});
    out->insert(out->end(), name, name + 11);
    PutSubBlocks(out, data);
}

// The size PutExtension gives data `bytes` long.
size_t ExtensionSize(size_t bytes)
{
    return 3 + 11 + bytes + (bytes + 254) / 255 + 1;
}

// `v` 7 bits a byte, the lowest first, the top bit set on every byte but the last.
void PutVarint(std::vector<unsigned char>* out, size_t v)
{
    for (; v >= 0x80; v >>= 7)
        out->push_back(static_cast<unsigned char>(v | 0x80));
    out->push_back(static_cast<unsigned char>(v));
}

// The codes of an LZW table: the code of each string followed by a symbol, by the string's code
// and the symbol, or -1. Symbols of a few bits find it in a row of codes per string; wider ones,
// whose rows would spread over megabytes, through a hash table of twice the codes there can be.
class RowTable
{
public:
    static constexpr unsigned int kWidest = 6; // the widest symbols it takes, in bits

    // Empties the table for symbols of `symbolBits` bits.
    void Start(unsigned int symbolBits)
    {
        Clear();
        bits = symbolBits;
        const size_t size = static_cast<size_t>(kMaxCode + 1) << bits;
        if (children.size() < size)
            children.resize(size);
    }

    void Clear()
    {
        for (uint16_t p : parents) {
            std::fill_n(children.begin() + (static_cast<size_t>(p) << bits), 1u << bits, 0);
            parent[p] = false;
        }
        parents.clear();
    }

    int Find(unsigned int prefix, unsigned int symbol) const
    {
        const uint16_t c = children[(static_cast<size_t>(prefix) << bits) | symbol];
        return c ? c : -1;
    }

    void Insert(unsigned int prefix, unsigned int symbol, unsigned int code)
    {
        if (!parent[prefix]) {
            parent[prefix] = true;
            parents.push_back(static_cast<uint16_t>(prefix));
        }
        children[(static_cast<size_t>(prefix) << bits) | symbol] = static_cast<uint16_t>(code);
    }

private:
    std::vector<uint16_t> children; // 0 for none: no string is code 0
    // The codes whose rows hold codes, so that clearing the table empties only those.
    bool parent[kMaxCode + 1] = {};
    std::vector<uint16_t> parents;
    unsigned int bits = 0;
};

class HashTable
{
public:
    void Start(unsigned int) { Clear(); }

    void Clear() { std::memset(keys, 0, sizeof keys); }

    int Find(unsigned int prefix, unsigned int symbol) const
    {
        const uint32_t key = ((prefix << 8) | symbol) + 1;
        for (unsigned int s = Slot(key);; s = (s + 1) & (kSlots - 1)) {
            if (keys[s] == key)
                return codes[s];
            if (keys[s] == 0)
                return -1;
        }
    }

    void Insert(unsigned int prefix, unsigned int symbol, unsigned int code)
    {
        const uint32_t key = ((prefix << 8) | symbol) + 1;
        unsigned int s = Slot(key);
        while (keys[s] != 0)
            s = (s + 1) & (kSlots - 1);
        keys[s] = key;
        codes[s] = static_cast<uint16_t>(code);
    }

private:
    static constexpr unsigned int kSlots = 1u << 13;

    static unsigned int Slot(uint32_t key) { return (key * 2654435761u) >> (32 - 13); }

    uint32_t keys[kSlots]; // the string's code and the symbol, plus 1; 0 for none
    uint16_t codes[kSlots];
};

struct LzwChoices
{
    // A full table kept to the end instead of being cleared: pictures whose first part
    // teaches the codes for the rest (tiles, repeated texture) gain by it.
    bool keepFull = false;
    // Each code chosen among the longest match and its prefixes a few symbols shorter, for
    // the one after which the next match reaches furthest, instead of the longest always;
    // once a table kept full no longer changes, the fewest codes for the rest.
    bool lookAhead = false;
    // The table cleared whenever its codes are to grow a bit wider while three in four of the
    // codes since they last grew stood for a single symbol: where little repeats (noise), codes
    // of a symbol each as narrow as a new table's cost less than wider ones of hardly more.
    bool restart = false;
};

// LZW over a row of symbols in which some positions may take either of two symbols: at each
// such position the encoder takes whichever continues the string it is matching, so a pixel
// that may stay transparent or show its own colour lengthens the codes either way.
template <class Table> class LzwEncoder
{
public:
    // Makes `out` the codes for symbols[i], or alternates[i] where that continues the current
    // string (pass the same array twice for no choice), packed into bytes. Every symbol is
    // below 2^minCodeSize.
    void Encode(unsigned int minCodeSize, const unsigned char* symbols,
                const unsigned char* alternates, size_t count, LzwChoices choices,
                std::vector<unsigned char>* out)
    {
        keepFull = choices.keepFull;
        restart = choices.restart;
        filled = false;
        restartable = false;
        codes = 0;
        roots = 0;
        out->clear();
        packer.Start(out);
        clear = 1u << minCodeSize;
        startWidth = minCodeSize + 1;
        table.Start(minCodeSize);
        Reset();
        Put(clear);
        if (count > 0 && choices.lookAhead) {
            EncodeLookingAhead(symbols, alternates, count);
        } else if (count > 0) {
            const bool flexible = symbols != alternates;
            // Where either symbol may stand, the one whose string then reaches further.
            auto choose = [&](int first, int second, size_t i) {
                if (first < 0 || second < 0 || !flexible)
                    return first >= 0 ? first : second;
                return Reach(second, symbols, alternates, i + 1, count) >
                               Reach(first, symbols, alternates, i + 1, count)
                           ? second
                           : first;
            };
            unsigned int current = choose(symbols[0], alternates[0], 0);
            for (size_t i = 1; i < count; i++) {
                const unsigned int a = symbols[i], b = alternates[i];
                const int next = choose(Find(current, a), a != b ? Find(current, b) : -1, i);
                if (next >= 0) {
                    current = static_cast<unsigned int>(next);
                    continue;
                }
                Put(current);
                const unsigned int start = static_cast<unsigned int>(choose(a, b, i));
                Add(current, start);
                current = start;
            }
            Put(current);
        }
        // The decoder, having read the last code, counts the code it would add next and reads
        // the end code one bit wider when that code no longer fits.
        if (nextCode <= kMaxCode && nextCode == (1u << width))
            width++;
        Put(clear + 1);
        packer.AlignToByte();
    }

    // Whether the last encoding used every code the table has.
    bool Filled() const { return filled; }
    // Whether the last encoding, unless it restarted, would have restarted somewhere (and
    // would then have been different).
    bool Restartable() const { return restartable; }

private:
    // The prefixes a code may be cut to, at most this many symbols shorter than the longest match.
    static constexpr size_t kShorterBy = 4;
    // What a shorter code must gain: the decoder then adds a code for a string the table already
    // has, so the table learns nothing new, and a cut that only gains a symbol or two loses
    // more later than it saves.
    static constexpr size_t kShorterGain = 3;

    void Reset()
    {
        table.Clear();
        nextCode = clear + 2;
        width = startWidth;
        widenedCodes = codes;
        widenedRoots = roots;
    }

    void EncodeLookingAhead(const unsigned char* symbols, const unsigned char* alternates,
                            size_t count)
    {
        int root = -1; // the first symbol of the next code, when the code before fixed it
        bool frozenTried = false;
        for (size_t i = 0; i < count;) {
            if (!frozenTried && Frozen()) {
                if (EncodeFrozen(symbols, alternates, i, count, root))
                    return;
                frozenTried = true;
            }
            const size_t longest = Walk(symbols, alternates, i, count, root, walked);
            size_t take = longest;
            if (i + longest < count) {
                // What a shorter code must reach beyond.
                size_t furthest = longest + kShorterGain - 1 +
                                  Walk(symbols, alternates, i + longest, count, -1, nullptr);
                const size_t shortest = longest > kShorterBy ? longest - kShorterBy : 1;
                for (size_t l = longest - 1; l >= shortest; l--) {
                    const size_t reach = l + Walk(symbols, alternates, i + l, count, -1, nullptr);
                    if (reach > furthest) {
                        furthest = reach;
                        take = l;
                    }
                }
            }
            const unsigned int code = walked[take];
            Put(code);
            i += take;
            if (i < count) {
                // The decoder adds this code's string and the next one's first symbol, which
                // must be fixed now, as the table it is chosen with is about to change.
                root = static_cast<int>(Root(symbols, alternates, i, count));
                if (Find(code, static_cast<unsigned int>(root)) >= 0)
                    Skip();
                else
                    Add(code, static_cast<unsigned int>(root));
            }
        }
    }

    // A full table kept does not change any more: the fewest codes for the rest, found
    // backwards, position by position, from the longest match at each. That takes time in
    // proportion to the lengths of the matches; where they are long on average (long runs),
    // nothing is written and false returned, for codes chosen as before them.
    bool EncodeFrozen(const unsigned char* symbols, const unsigned char* alternates, size_t from,
                      size_t count, int root)
    {
        constexpr size_t kLongMatches = 32;
        const size_t rest = count - from;
        fewest.assign(rest + 1, 0);
        step.resize(rest);
        size_t work = 0;
        for (size_t k = rest; k-- > 0;) {
            const size_t longest =
                Walk(symbols, alternates, from + k, count, k == 0 ? root : -1, nullptr);
            work += longest;
            if (work > kLongMatches * rest)
                return false;
            size_t best = longest;
            for (size_t l = longest - 1; l >= 1; l--)
                if (fewest[k + l] < fewest[k + best])
                    best = l;
            fewest[k] = fewest[k + best] + 1;
            step[k] = static_cast<uint16_t>(best);
        }
        for (size_t k = 0; k < rest; k += step[k]) {
            Walk(symbols, alternates, from + k, count, k == 0 ? root : -1, walked);
            Put(walked[step[k]]);
        }
        return true;
    }

    bool Frozen() const { return keepFull && nextCode > kMaxCode; }

    // The length of the longest string in the table from position i, taking at each position
    // the symbol that continues it (the symbol before the alternate) and starting with `root`
    // when it is not -1; `codes[d]` receives the code of its first d symbols.
    size_t Walk(const unsigned char* symbols, const unsigned char* alternates, size_t i,
                size_t count, int root, uint16_t* codes) const
    {
        unsigned int code =
            root >= 0 ? static_cast<unsigned int>(root) : Root(symbols, alternates, i, count);
        if (codes)
            codes[1] = static_cast<uint16_t>(code);
        size_t n = 1;
        for (; i + n < count; n++) {
            int next = Find(code, symbols[i + n]);
            if (next < 0 && alternates[i + n] != symbols[i + n])
                next = Find(code, alternates[i + n]);
            if (next < 0)
                break;
            code = static_cast<unsigned int>(next);
            if (codes)
                codes[n + 1] = static_cast<uint16_t>(code);
        }
        return n;
    }

    // Of the symbols position i may take, the one that starts the string reaching further.
    unsigned int Root(const unsigned char* symbols, const unsigned char* alternates, size_t i,
                      size_t count) const
    {
        const unsigned int a = symbols[i], b = alternates[i];
        if (a == b)
            return a;
        return Reach(static_cast<int>(b), symbols, alternates, i + 1, count) >
                       Reach(static_cast<int>(a), symbols, alternates, i + 1, count)
                   ? b
                   : a;
    }

    // How many of the symbols from `i` on the string `code` can take, choosing at each the one
    // that continues it, the symbol before the alternate; looked at only so far.
    size_t Reach(int code, const unsigned char* symbols, const unsigned char* alternates, size_t i,
                 size_t count) const
    {
        constexpr size_t kLookAhead = 48;
        size_t n = 0;
        for (; i < count && n < kLookAhead; i++, n++) {
            int next = Find(static_cast<unsigned int>(code), symbols[i]);
            if (next < 0 && alternates[i] != symbols[i])
                next = Find(static_cast<unsigned int>(code), alternates[i]);
            if (next < 0)
                break;
            code = next;
        }
        return n;
    }

    int Find(unsigned int prefix, unsigned int symbol) const { return table.Find(prefix, symbol); }

    void Add(unsigned int prefix, unsigned int symbol)
    {
        if (nextCode > kMaxCode)
            return; // a full table kept as it is
        table.Insert(prefix, symbol, nextCode);
        Skip();
    }

    // Counts the code the decoder adds, whether or not its string is new.
    void Skip()
    {
        if (nextCode > kMaxCode)
            return;
        if (nextCode >= (1u << width)) {
            width++;
            const bool few = (roots - widenedRoots) * 4 > (codes - widenedCodes) * 3;
            widenedCodes = codes;
            widenedRoots = roots;
            restartable = restartable || few;
            if (restart && few) {
                Put(clear);
                Reset();
                return;
            }
        }
        if (nextCode == kMaxCode)
            filled = true;
        if (nextCode == kMaxCode && !keepFull) {
            Put(clear);
            Reset();
        } else {
            nextCode++;
        }
    }

    void Put(unsigned int code)
    {
        packer.Put(code, width);
        codes++;
        roots += code < clear;
    }

    Table table;
    uint16_t walked[kMaxCode + 2]; // the codes along the longest match
    std::vector<uint32_t> fewest;  // the fewest codes from each position on, when frozen
    std::vector<uint16_t> step;    // the length of the first of them
    unsigned int clear = 0, startWidth = 0, nextCode = 0, width = 0;
    LowBitsFirst packer;
    bool keepFull = false;
    bool restart = false;
    bool filled = false;
    bool restartable = false;
    // The codes written so far and those of them that stand for one symbol, and both when the
    // width last changed.
    size_t codes = 0, roots = 0, widenedCodes = 0, widenedRoots = 0;
};

} // namespace

struct GifWriter::State
{
    std::vector<unsigned char>* out = nullptr;
    unsigned int width = 0, height = 0;
    GifSettings settings;
    unsigned char slot[256] = {}; // each colour index's entry in the colour table
    bool inTable[256] = {};
    // For each entry of the colour table, another entry of the same colour, or -1: a frame that
    // needs every entry may still make one of them transparent, its pixels written as the twin.
    int twin[256] = {};
    unsigned int tableBits = 8;
    // What a viewer shows once the frames written so far have been drawn and disposed of.
    std::vector<unsigned char> canvas;
    // The frame held back, the rectangle it must store, and its delay in 1/100 s.
    std::vector<unsigned char> pending;
    // A repeated picture: `canvas` holds it and `pending` is stale, so that frames repeating
    // a huge picture copy nothing.
    bool pendingIsCanvas = false;
    Rect pendingRect;
    unsigned int pendingDelay = 0;
    unsigned int pendingHold = 1; // the frames given that it stands for
    bool hasPending = false;
    bool pendingIsFirst = false;
    // The rows outside which `canvas`, the pending picture and the next one are the same, while
    // the next one is disposed of: outside the pending rectangle the canvas is the pending
    // picture, and outside the rows the caller says changed the next picture is too. Nothing
    // outside them is looked at. A rectangle cleared on the canvas joins them.
    RowSet band;
    // Scratch for each frame's encodings, and the pending picture with a rectangle cleared.
    std::vector<unsigned char> symbols, transparent, alternates, best, trial, blank;
    // The VORNTWIN extension's data for the frame being written, or empty.
    std::vector<unsigned char> twins;
    std::unique_ptr<LzwEncoder<RowTable>> rowLzw{new LzwEncoder<RowTable>};
    std::unique_ptr<LzwEncoder<HashTable>> hashLzw{new LzwEncoder<HashTable>};

    // The LZW code size for symbols up to `highest`: the fewest bits that hold them, at least 2.
    // A frame may use fewer than the colour table has, and the fast encoding uses the table's.
    unsigned int CodeSize(unsigned int highest) const
    {
        return std::max(2u, settings.fast ? tableBits : BitsFor(highest + 1));
    }

    // The bounding box of the pixels of `rows` for which `differs(offset)` holds.
    template <typename Differs> Rect BoxIn(const RowSet& rows, Differs differs) const
    {
        Rect box;
        for (const RowSet::Range& r : rows)
            box = Union(box, BoundingBox(width, r.begin, r.end, differs));
        return box;
    }

    // Copies the pixels of `rows` from `from` to `to`.
    void CopyRows(const RowSet& rows, const unsigned char* from, unsigned char* to) const
    {
        for (const RowSet::Range& r : rows)
            std::copy(from + static_cast<size_t>(r.begin) * width,
                      from + static_cast<size_t>(r.end) * width,
                      to + static_cast<size_t>(r.begin) * width);
    }

    const unsigned char* Pending() const
    {
        return pendingIsCanvas ? canvas.data() : pending.data();
    }

    // After the pending frame is written and kept on screen, `canvas` shows it.
    void KeepPending()
    {
        if (!pendingIsCanvas)
            canvas.swap(pending);
        pendingIsCanvas = false;
    }

    // Writes the pending frame, `rect` of it, drawn over `canvas`, with `disposal`.
    void WritePending(const Rect& rect, Disposal disposal)
    {
        const unsigned char* shown = Pending();
        const size_t area = rect.Area();
        symbols.resize(area);
        transparent.resize(area);
        // The transparent index: colour 0's with --transparent, else, for a frame drawn over a
        // known picture, the lowest entry that no pixel needing a new colour uses. When every
        // entry is needed, the one with a twin that the fewest such pixels need: they are
        // written as its twin and listed, so that wsatool's reader gives them their own index.
        int clearIndex = settings.transparentZero ? slot[0] : -1;
        int standIn = -1; // the twin written for the transparent entry's pixels
        size_t needs[256] = {};
        unsigned int highest = 0, highestNeeded = 0;
        size_t n = 0;
        for (unsigned int y = rect.y; y < rect.y + rect.h; y++) {
            const size_t row = static_cast<size_t>(y) * width;
            for (unsigned int x = rect.x; x < rect.x + rect.w; x++, n++) {
                const unsigned char p = shown[row + x];
                const unsigned char code = slot[p];
                symbols[n] = code;
                highest = std::max<unsigned int>(highest, code);
                if (pendingIsFirst || canvas[row + x] != p) {
                    needs[code]++;
                    highestNeeded = std::max<unsigned int>(highestNeeded, code);
                }
            }
        }
        const unsigned int entries = 1u << tableBits;
        if (!settings.transparentZero && !pendingIsFirst && !settings.fast) {
            for (unsigned int i = 0; i < entries && clearIndex < 0; i++)
                if (needs[i] == 0)
                    clearIndex = static_cast<int>(i);
            int fewest = -1; // of the entries with a twin, the one the fewest pixels need
            for (unsigned int i = 0; i < entries && clearIndex < 0; i++)
                if (twin[i] >= 0 && (fewest < 0 || needs[i] < needs[fewest]))
                    fewest = static_cast<int>(i);
            if (fewest >= 0) {
                clearIndex = fewest;
                standIn = twin[fewest];
            }
        }
        if (clearIndex >= 0)
            highest = std::max(highest, static_cast<unsigned int>(clearIndex));
        if (standIn >= 0)
            highest = std::max(highest, static_cast<unsigned int>(standIn));

        // Each way of coding the rectangle is tried into `trial`; the smallest, counting the
        // list of twins that a transparent entry in need takes, stays in `best`.
        const unsigned char* bestSymbols = nullptr;
        const unsigned char* bestAlternates = nullptr;
        unsigned int codeSize = 0;
        bool useClear = false, filled = false, restartable = false;
        twins.clear();
        auto attempt = [&](unsigned int size, const unsigned char* with, const unsigned char* or_,
                           bool clears, LzwChoices choices) {
            const bool rows = size <= RowTable::kWidest;
            if (rows)
                rowLzw->Encode(size, with, or_, area, choices, &trial);
            else
                hashLzw->Encode(size, with, or_, area, choices, &trial);
            const size_t listed = clears && !twins.empty() ? ExtensionSize(twins.size()) : 0;
            const size_t bestListed = useClear && !twins.empty() ? ExtensionSize(twins.size()) : 0;
            if (bestSymbols && trial.size() + listed >= best.size() + bestListed)
                return;
            best.swap(trial);
            bestSymbols = with;
            bestAlternates = or_;
            codeSize = size;
            useClear = clears;
            filled = rows ? rowLzw->Filled() : hashLzw->Filled();
            restartable = rows ? rowLzw->Restartable() : hashLzw->Restartable();
        };
        attempt(CodeSize(highest), symbols.data(), symbols.data(), settings.transparentZero, {});
        if (clearIndex >= 0 && !pendingIsFirst && !settings.fast) {
            // Unchanged pixels as the transparent index always (with codes only as wide as the
            // changed pixels and it need), then as whichever of it and their own colour
            // continues the code. Changed pixels of the transparent entry take its twin.
            const unsigned char t = static_cast<unsigned char>(clearIndex);
            const unsigned char* opaque = symbols.data();
            if (standIn >= 0) {
                twins = {t, static_cast<unsigned char>(standIn)};
                alternates.assign(symbols.begin(), symbols.end());
                opaque = alternates.data();
            }
            n = 0;
            size_t last = 0; // one past the pixel listed last
            for (unsigned int y = rect.y; y < rect.y + rect.h; y++) {
                const size_t row = static_cast<size_t>(y) * width;
                for (unsigned int x = rect.x; x < rect.x + rect.w; x++, n++) {
                    const bool same = canvas[row + x] == shown[row + x];
                    if (!same && symbols[n] == t && standIn >= 0) {
                        alternates[n] = static_cast<unsigned char>(standIn);
                        PutVarint(&twins, n - last);
                        last = n + 1;
                    }
                    transparent[n] = same ? t : opaque[n];
                }
            }
            attempt(CodeSize(std::max(
                        {highestNeeded, unsigned{t}, standIn >= 0 ? unsigned(standIn) : 0u})),
                    transparent.data(), transparent.data(), true, {});
            attempt(CodeSize(highest), transparent.data(), opaque, true, {});
        }
        // The symbols that did best with the table restarted where their codes stand for
        // single symbols, when they have such a place.
        if (!settings.fast && restartable)
            attempt(codeSize, bestSymbols, bestAlternates, useClear, {false, false, true});
        // The symbols that did best, coded other ways, when they fill the table: then the
        // table can be kept full, and looking ahead pays (a table that never fills leaves
        // each code little to choose). Looking ahead with a full table kept does best on most
        // pictures; where it gains little over the plain codes, looking ahead with the table
        // cleared may do better. Looking ahead takes several times as long as the plain codes;
        // pictures beyond a million pixels are left with a full table kept instead, as are
        // pictures that the codes make no smaller than the pixels themselves (noise), whose
        // codes stand for a pixel or two, with nothing to cut.
        if (!settings.fast && filled) {
            const unsigned char* with = bestSymbols;
            const unsigned char* or_ = bestAlternates;
            const unsigned int size = codeSize;
            const bool clears = useClear;
            const size_t plain = best.size();
            if (area <= kLookAheadArea && plain * 8 < area * size) {
                attempt(size, with, or_, clears, {true, true});
                if (best.size() * 20 >= plain * 19)
                    attempt(size, with, or_, clears, {false, true});
            } else {
                attempt(size, with, or_, clears, {true, false});
            }
        }

        if (pendingHold > 1)
            PutExtension(out, kGifHoldExtension,
                         {static_cast<unsigned char>(pendingHold & 0xFF),
                          static_cast<unsigned char>(pendingHold >> 8)});
        if (useClear && !twins.empty())
            PutExtension(out, kGifTwinExtension, twins);
        out->insert(out->end(), {0x21, 0xF9, 0x04});
        out->push_back(static_cast<unsigned char>(disposal << 2 | (useClear ? 1 : 0)));
        PutWord(out, pendingDelay);
        out->push_back(useClear ? static_cast<unsigned char>(clearIndex) : 0);
        out->push_back(0);
        out->push_back(0x2C);
        PutWord(out, rect.x);
        PutWord(out, rect.y);
        PutWord(out, rect.w);
        PutWord(out, rect.h);
        out->push_back(0);
        out->push_back(static_cast<unsigned char>(codeSize));
        PutSubBlocks(out, best);
    }

    // With --transparent, a pixel that is not 0 on `base` cannot turn 0 over it.
    bool CanFollow(const unsigned char* base, const unsigned char* next) const
    {
        if (!settings.transparentZero)
            return true;
        for (const RowSet::Range& r : band)
            for (size_t i = static_cast<size_t>(r.begin) * width; i < size_t(r.end) * width; i++)
                if (base[i] != 0 && next[i] == 0)
                    return false;
        return true;
    }

    // A guess at what the next frame costs over `base`: the pixels that change, and the
    // rectangle around them, whose unchanged pixels cost little. Outside `rows` they are the same.
    size_t CostOver(const unsigned char* base, const unsigned char* next, const RowSet& rows) const
    {
        size_t changed = 0;
        for (const RowSet::Range& r : rows)
            for (size_t i = static_cast<size_t>(r.begin) * width; i < size_t(r.end) * width; i++)
                changed += base[i] != next[i];
        const Rect box = BoxIn(rows, [base, next](size_t i) { return base[i] != next[i]; });
        return changed * 4 + box.Area();
    }

    // Writes the pending frame, disposed of so that `next` costs the least over what remains.
    void Dispose(const unsigned char* next)
    {
        const unsigned char* shown = Pending();
        const Rect cleared =
            settings.transparentZero
                ? BoxIn(band, [shown, next](size_t i) { return shown[i] != 0 && next[i] == 0; })
                : Rect{};
        if (settings.fast) {
            if (cleared.w != 0) {
                const Rect rect = Union(pendingRect, cleared);
                WritePending(rect, kBackground);
                KeepPending();
                ClearRect(rect);
                band.Add(rect);
            } else {
                WritePending(pendingRect, kKeep);
                KeepPending();
            }
            return;
        }
        // Candidates: keep the frame, restore what it covered, or clear its rectangle.
        Disposal choice = kBackground;
        size_t cost = SIZE_MAX;
        if (cleared.w == 0) {
            choice = kKeep;
            cost = CostOver(shown, next, band);
        }
        if (!pendingIsFirst && CanFollow(canvas.data(), next)) {
            const size_t restored = CostOver(canvas.data(), next, band);
            if (restored < cost) {
                choice = kPrevious;
                cost = restored;
            }
        }
        // Cleared, the pending picture differs from the next one in the band and the cleared
        // rectangle, so `blank` is needed only there.
        const Rect clearRect = Union(pendingRect, cleared);
        if (settings.transparentZero && cost != 0) {
            RowSet rows = band;
            rows.Add(clearRect);
            blank.resize(canvas.size());
            CopyRows(rows, shown, blank.data());
            for (unsigned int y = clearRect.y; y < clearRect.y + clearRect.h; y++)
                std::memset(blank.data() + static_cast<size_t>(y) * width + clearRect.x, 0,
                            clearRect.w);
            if (CostOver(blank.data(), next, rows) + (clearRect.Area() - pendingRect.Area()) / 2 <
                cost)
                choice = kBackground;
        }
        switch (choice) {
        case kKeep:
            WritePending(pendingRect, kKeep);
            KeepPending();
            break;
        case kPrevious:
            WritePending(pendingRect, kPrevious);
            break;
        case kBackground:
            // The canvas is the pending picture outside the pending rectangle, which the
            // cleared one holds.
            WritePending(clearRect, kBackground);
            ClearRect(clearRect);
            band.Add(clearRect);
            break;
        }
    }

    void ClearRect(const Rect& rect)
    {
        for (unsigned int y = rect.y; y < rect.y + rect.h; y++)
            std::memset(canvas.data() + static_cast<size_t>(y) * width + rect.x, 0, rect.w);
    }
};

void CountGifUses(const unsigned char* previous, const unsigned char* frame, size_t area,
                  std::vector<size_t>* uses)
{
    uses->resize(256);
    size_t* count = uses->data();
    if (!previous) {
        for (size_t i = 0; i < area; i++)
            count[frame[i]]++;
        return;
    }
    for (size_t i = 0; i < area; i++)
        if (previous[i] != frame[i])
            count[frame[i]]++;
}

GifWriter::GifWriter() : state(new State) {}

GifWriter::~GifWriter() = default;

bool GifWriter::Begin(std::vector<unsigned char>* out, unsigned int width, unsigned int height,
                      const std::vector<Rgb>& palette, const GifSettings& settings,
                      std::string* problem)
{
    if (width == 0 || height == 0 || width > 65535 || height > 65535) {
        *problem = "a GIF holds 1 to 65535 pixels in each direction";
        return false;
    }
    if (!settings.uses.empty() && settings.uses.size() != 256) {
        *problem = "the colours used must be given for all 256 indices";
        return false;
    }
    try {
        state.reset(new State);
    } catch (const std::bad_alloc&) {
        *problem = "out of memory";
        return false;
    }
    State& s = *state;
    s.out = out;
    s.width = width;
    s.height = height;
    s.settings = settings;
    try {
        s.canvas.assign(static_cast<size_t>(width) * height, 0);
    } catch (const std::bad_alloc&) {
        *problem = "out of memory";
        return false;
    }

    // The colour table: every index, or those used, renumbered most used first when few.
    unsigned int count = 0, highest = 0;
    std::vector<unsigned char> order; // the indices in the table, by use
    for (unsigned int i = 0; i < 256; i++) {
        s.inTable[i] = settings.fast || settings.uses.empty() || settings.uses[i] != 0 ||
                       (i == 0 && settings.transparentZero);
        if (s.inTable[i]) {
            count++;
            highest = i;
            order.push_back(static_cast<unsigned char>(i));
        }
        s.slot[i] = static_cast<unsigned char>(i);
    }
    s.tableBits = BitsFor(highest + 1);
    std::vector<Rgb> table(palette.begin(),
                           palette.begin() + std::min<size_t>(256, palette.size()));
    table.resize(256);
    std::vector<unsigned char> original; // the index of each entry, when renumbered
    if (!settings.fast && !settings.uses.empty() && count <= 128) {
        std::stable_sort(order.begin(), order.end(), [&](unsigned char a, unsigned char b) {
            return settings.uses[a] > settings.uses[b];
        });
        bool same = true;
        for (size_t k = 0; k < order.size(); k++)
            same = same && order[k] == k;
        if (!same) {
            s.tableBits = BitsFor(count);
            original = order;
            std::fill(table.begin(), table.end(), Rgb{});
            for (size_t k = 0; k < order.size(); k++) {
                s.slot[order[k]] = static_cast<unsigned char>(k);
                if (order[k] < palette.size())
                    table[k] = palette[order[k]];
            }
        }
    }

    const unsigned int entries = 1u << s.tableBits;
    for (unsigned int k = 0; k < entries; k++) {
        s.twin[k] = -1;
        for (unsigned int j = 0; j < entries && s.twin[k] < 0; j++)
            if (j != k && table[j] == table[k])
                s.twin[k] = static_cast<int>(j);
    }

    static const unsigned char kSignature[] = {'G', 'I', 'F', '8', '9', 'a'};
    out->assign(kSignature, kSignature + sizeof kSignature);
    PutWord(out, width);
    PutWord(out, height);
    // Background: colour 0's entry, what the viewer's frame buffer holds before the first frame.
    out->push_back(static_cast<unsigned char>(0x80 | 7 << 4 | (s.tableBits - 1)));
    out->push_back(s.slot[0]);
    out->push_back(0);
    for (unsigned int i = 0; i < (1u << s.tableBits); i++)
        out->insert(out->end(), {table[i].r, table[i].g, table[i].b});
    if (settings.loopForever) {
        static const unsigned char kLoop[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                              'E',  '2',  '.',  '0', 3,   1,   0,   0,   0};
        out->insert(out->end(), kLoop, kLoop + sizeof kLoop);
    }
    if (!original.empty())
        PutExtension(out, kGifIndexExtension, original);
    return true;
}

bool GifWriter::AddFrame(const unsigned char* pixels, unsigned int delayMs, std::string* problem,
                         ChangedRows changed)
{
    State& s = *state;
    if (!s.out) {
        *problem = "the GIF was not begun";
        return false;
    }
    const size_t area = static_cast<size_t>(s.width) * s.height;
    // The first picture is looked at whole.
    unsigned int top = 0, end = s.height;
    if (s.hasPending) {
        end = std::min(changed.end, s.height);
        top = std::min(changed.begin, end);
    }
    const size_t begin = static_cast<size_t>(top) * s.width;
    const size_t stop = static_cast<size_t>(end) * s.width;
    for (size_t i = begin; i < stop; i++)
        if (!s.inTable[pixels[i]]) {
            *problem = "a frame uses colour " + std::to_string(pixels[i]) +
                       ", which is not in the colour table";
            return false;
        }
    const unsigned int delay = std::min((delayMs + 5) / 10, 65535u);
    try {
        if (s.hasPending) {
            // A frame that shows the same picture only lengthens the one before it.
            if (!s.settings.fast && s.pendingDelay + delay <= 65535 && s.pendingHold < 65535 &&
                std::equal(pixels + begin, pixels + stop, s.Pending() + begin)) {
                s.pendingDelay += delay;
                s.pendingHold++;
                return true;
            }
            s.band = RowSet();
            s.band.Add(top, end);
            s.band.Add(s.pendingRect);
            // Whatever disposal is chosen, `pending` then holds the old canvas or the old
            // pending picture, both the new one outside the band; after a repeated frame it
            // is stale.
            const bool bandOnly = !s.pendingIsCanvas;
            s.Dispose(pixels);
            const unsigned char* canvas = s.canvas.data();
            s.pendingRect =
                s.BoxIn(s.band, [canvas, pixels](size_t i) { return canvas[i] != pixels[i]; });
            // A frame that changes nothing still needs an image: one pixel, unchanged.
            if (s.pendingRect.w == 0)
                s.pendingRect = Rect{0, 0, 1, 1};
            s.pendingIsFirst = false;
            if (bandOnly)
                s.CopyRows(s.band, pixels, s.pending.data());
            else
                s.pending.assign(pixels, pixels + area);
        } else {
            s.pendingRect = Rect{0, 0, s.width, s.height};
            s.hasPending = true;
            s.pendingIsFirst = true;
            s.pending.assign(pixels, pixels + area);
        }
        s.pendingIsCanvas = false;
    } catch (const std::bad_alloc&) {
        *problem = "out of memory";
        return false;
    }
    s.pendingDelay = delay;
    s.pendingHold = 1;
    return true;
}

bool GifWriter::RepeatFrame(unsigned int delayMs, std::string* problem)
{
    State& s = *state;
    if (!s.out || !s.hasPending) {
        *problem = "no frame to repeat";
        return false;
    }
    const unsigned int delay = std::min((delayMs + 5) / 10, 65535u);
    try {
        if (!s.settings.fast && s.pendingDelay + delay <= 65535 && s.pendingHold < 65535) {
            s.pendingDelay += delay;
            s.pendingHold++;
            return true;
        }
        // The same picture follows, so the frame before is best kept on screen (nothing to
        // clear, nothing that changes); one unchanged pixel then stands for this frame.
        s.WritePending(s.pendingRect, kKeep);
        s.KeepPending();
        s.pendingIsCanvas = true;
    } catch (const std::bad_alloc&) {
        *problem = "out of memory";
        return false;
    }
    s.pendingRect = Rect{0, 0, 1, 1};
    s.pendingIsFirst = false;
    s.pendingDelay = delay;
    s.pendingHold = 1;
    return true;
}

bool GifWriter::Finish(std::string* problem)
{
    State& s = *state;
    if (!s.out) {
        *problem = "the GIF was not begun";
        return false;
    }
    try {
        if (s.hasPending)
            s.WritePending(s.pendingRect, kKeep);
        s.hasPending = false;
        s.out->push_back(0x3B);
    } catch (const std::bad_alloc&) {
        *problem = "out of memory";
        return false;
    }
    s.out = nullptr;
    return true;
}

} // namespace vorn
