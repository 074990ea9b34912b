// Indexed PNG files as written here: the signature, IHDR (width, height: 32 bits big-endian;
// bit depth 1, 2, 4 or 8; colour type 3; compression, filter and interlace methods 0), PLTE
// (3 bytes an entry), tRNS when an index is transparent (one alpha byte for each entry up to
// it), one IDAT and IEND. Each chunk is its length (32 bits big-endian), its type, its data and
// the CRC-32 of type and data. The IDAT holds a zlib stream of the rows, each row a filter byte
// (0 none, 1 Sub, 2 Up; the same for every row of a picture) and the pixels packed from the high
// bits down, a row starting on a byte of its own; Sub subtracts the byte before (0 for the
// first), Up the byte above (0 on the first row), modulo 256.
#include "image_write.h"

#include <zlib.h>
#ifdef VORN_HAVE_ZOPFLI
#include <zopfli/zopfli.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace wsatool {
namespace {

constexpr unsigned int kMaxPngSide = 0x7FFFFFFF;
constexpr size_t kMaxChunk = size_t(1) << 30;

void PutBig32(std::vector<unsigned char>* out, uint32_t v)
{
    out->insert(out->end(),
                {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                 static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)});
}

void PutChunk(std::vector<unsigned char>* out, const char type[4], const unsigned char* data,
              size_t size)
{
    PutBig32(out, static_cast<uint32_t>(size));
    const size_t start = out->size();
    out->insert(out->end(), type, type + 4);
    out->insert(out->end(), data, data + size);
    uLong crc = crc32(0, out->data() + start, 4);
    if (size > 0)
        crc = crc32(crc, data, static_cast<uInt>(size));
    PutBig32(out, static_cast<uint32_t>(crc));
}

// The bytes of a row with its filter byte, `depth` bits a pixel.
size_t FilteredRowBytes(unsigned int width, unsigned int depth)
{
    return 1 + (static_cast<size_t>(width) * depth + 7) / 8;
}

// The rows with their filter bytes, `depth` bits a pixel.
std::vector<unsigned char> FilteredRows(unsigned int width, unsigned int height,
                                        const unsigned char* pixels, unsigned int depth,
                                        PngFilter filter)
{
    const size_t rowBytes = FilteredRowBytes(width, depth) - 1;
    std::vector<unsigned char> rows((rowBytes + 1) * height, 0);
    std::vector<unsigned char> packed(rowBytes), above(rowBytes, 0);
    unsigned char* at = rows.data();
    for (unsigned int y = 0; y < height; y++) {
        *at++ = static_cast<unsigned char>(filter);
        const unsigned char* row = pixels + static_cast<size_t>(y) * width;
        unsigned char* bytes = filter == PngFilter::None ? at : packed.data();
        if (depth == 8) {
            std::copy(row, row + width, bytes);
        } else {
            std::fill(bytes, bytes + rowBytes, 0);
            const unsigned int perByte = 8 / depth;
            for (unsigned int x = 0; x < width; x++)
                bytes[x / perByte] |= row[x] << (8 - depth * (x % perByte + 1));
        }
        if (filter == PngFilter::Sub) {
            at[0] = packed[0];
            for (size_t x = 1; x < rowBytes; x++)
                at[x] = static_cast<unsigned char>(packed[x] - packed[x - 1]);
        } else if (filter == PngFilter::Up) {
            for (size_t x = 0; x < rowBytes; x++)
                at[x] = static_cast<unsigned char>(packed[x] - above[x]);
            above.swap(packed);
        }
        at += rowBytes;
    }
    return rows;
}

// zlib at `level` (level 9 with its larger hash table); with `maxChain` above 0, its search for
// matches cut short after that many candidates, and after a quarter of them once a match of
// `goodLength` bytes is in hand. A block of its own starts at each of `cuts` (increasing).
bool Deflate(const std::vector<unsigned char>& in, int level, int strategy, int maxChain,
             int goodLength, const std::vector<size_t>& cuts, std::vector<unsigned char>* out)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, 15, level == 9 ? 9 : 8, strategy) != Z_OK)
        return false;
    if (maxChain > 0 && deflateTune(&z, goodLength, 258, 258, maxChain) != Z_OK) {
        deflateEnd(&z);
        return false;
    }
    // Each block ended early may take a few bytes beyond the bound of one call.
    out->resize(deflateBound(&z, in.size()) + 16 * cuts.size());
    z.next_out = out->data();
    z.avail_out = static_cast<uInt>(out->size());
    int result = Z_OK;
    size_t from = 0;
    for (size_t k = 0; k <= cuts.size() && result == Z_OK; k++) {
        const size_t to = k < cuts.size() ? cuts[k] : in.size();
        z.next_in = const_cast<Bytef*>(in.data() + from);
        z.avail_in = static_cast<uInt>(to - from);
        from = to;
        const int flush = k < cuts.size() ? Z_BLOCK : Z_FINISH;
        for (;;) {
            result = deflate(&z, flush);
            if (result == Z_STREAM_END || result == Z_STREAM_ERROR || z.avail_out > 0)
                break;
            const size_t made = out->size();
            out->resize(made * 2);
            z.next_out = out->data() + made;
            z.avail_out = static_cast<uInt>(out->size() - made);
        }
        if (result == Z_BUF_ERROR && flush == Z_BLOCK)
            result = Z_OK; // nothing was left to write
    }
    out->resize(z.total_out);
    deflateEnd(&z);
    return result == Z_STREAM_END;
}

// log2 of a count, worked out with + - * / only (an exponent and the series of atanh), so
// that every platform gets the same bits and so the same blocks.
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

// f log2 f: what f uses of a symbol take from a count's information content, in bits.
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

// The information content of the bytes with these counts (`used` lists the symbols that occur;
// `total` is their sum), in bits.
double ContentBits(const uint32_t* counts, const std::vector<uint16_t>& used, uint32_t total)
{
    double sum = CountBits(total);
    for (uint16_t v : used)
        sum -= CountBits(counts[v]);
    return sum;
}

constexpr size_t kCutStep = 1024;   // where a cut may fall, at the least
constexpr double kCutSaving = 1000; // bits the content must lose by a cut for it to pay
constexpr int kCutDepth = 3;        // parts cut again at most this often

// Where zlib should start new blocks in `rows` (rows of `rowBytes` bytes). zlib ends a block
// when its buffer of symbols is full, so a picture whose parts differ (sky above, ground
// below) gets one compromise code for all of them; new codes where the colours change save
// about 2% on these pictures. Bytes that repeat the one before or the one above stand for the
// copies zlib will make of them; the others are weighed by their information content, and a
// stretch is cut where its two sides together hold the least, when that saves enough to pay
// for a block's header. Each side is then cut again the same way.
std::vector<size_t> BlockCuts(const std::vector<unsigned char>& rows, size_t rowBytes)
{
    std::vector<size_t> cuts;
    if (rows.size() < 4 * kCutStep)
        return cuts;
    // Counts a stretch at a time (the last one takes the rest); repeats are counted apart, in
    // a register, as long runs of them would otherwise wait on one counter in memory.
    const size_t stretch = std::max(kCutStep, rows.size() / 64), stretches = rows.size() / stretch;
    std::vector<uint32_t> counts(stretches * 257, 0);
    for (size_t k = 0; k < stretches; k++) {
        uint32_t* c = &counts[k * 257];
        const size_t to = k + 1 == stretches ? rows.size() : (k + 1) * stretch;
        uint32_t repeats = 0;
        for (size_t i = k * stretch; i < to; i++) {
            const bool repeat = (i >= 1 && rows[i] == rows[i - 1]) ||
                                (i >= rowBytes && rows[i] == rows[i - rowBytes]);
            repeats += repeat;
            if (!repeat)
                c[rows[i]]++;
        }
        c[256] = repeats;
    }
    auto offset = [&](size_t k) { return k == stretches ? rows.size() : k * stretch; };
    // What the stretches from `a` to `b` count: their bytes, or a 32-bit share of them.
    auto bytesOf = [&](size_t a, size_t b) {
        return static_cast<uint32_t>(std::min<size_t>(offset(b) - offset(a), 0xFFFFFFFFu));
    };
    std::vector<std::pair<size_t, size_t>> parts{{0, stretches}}; // in stretches
    for (int depth = 0; depth < kCutDepth && !parts.empty(); depth++) {
        std::vector<std::pair<size_t, size_t>> next;
        for (const auto& [from, to] : parts) {
            uint32_t whole[257] = {0}, left[257] = {0}, right[257];
            for (size_t k = from; k < to; k++)
                for (unsigned v = 0; v < 257; v++)
                    whole[v] += counts[k * 257 + v];
            std::vector<uint16_t> used;
            for (uint16_t v = 0; v < 257; v++)
                if (whole[v])
                    used.push_back(v);
            double best = ContentBits(whole, used, bytesOf(from, to)) - kCutSaving;
            size_t cut = 0;
            for (size_t k = from + 1; k < to; k++) {
                for (uint16_t v : used) {
                    left[v] += counts[(k - 1) * 257 + v];
                    right[v] = whole[v] - left[v];
                }
                const double bits = ContentBits(left, used, bytesOf(from, k)) +
                                    ContentBits(right, used, bytesOf(k, to));
                if (bits < best) {
                    best = bits;
                    cut = k;
                }
            }
            if (cut) {
                cuts.push_back(offset(cut));
                next.push_back({from, cut});
                next.push_back({cut, to});
            }
        }
        parts.swap(next);
    }
    std::sort(cuts.begin(), cuts.end());
    return cuts;
}

// How hard zlib searches: the fast effort's default level, the normal effort's level 9 with the
// search cut short, or level 9's whole search (to rank the filters for zopfli, whose ranking
// follows it more closely than the search cut short: on the ball sample the search cut short
// prefers None, while zopfli makes the rows 2.6% smaller under Up).
enum class Search
{
    Fast,
    Normal,
    Whole,
};

bool CompressWithZlib(const std::vector<unsigned char>& rows, size_t rowBytes, Search search,
                      PngFilter filter, std::vector<unsigned char>* out)
{
    if (search == Search::Fast)
        return Deflate(rows, Z_DEFAULT_COMPRESSION, Z_DEFAULT_STRATEGY, 0, 0, {}, out);
    // zopfli weighs every match as the default strategy does.
    if (search == Search::Whole)
        return Deflate(rows, 9, Z_DEFAULT_STRATEGY, 0, 0, {}, out);
    // Filtered rows are mostly small differences, which compress best as literals unless a
    // match is long: Z_FILTERED leaves the short ones out (1-2% smaller where a filter wins).
    const int strategy = filter == PngFilter::None ? Z_DEFAULT_STRATEGY : Z_FILTERED;
    // Repeated tiles and runs: level 9's longest matches pay on these pictures, and the search
    // cut at 160 candidates keeps most of that at a fifth of its time (about 1.5 times the time
    // of the default level); cut to a quarter once a match of 8 bytes is in hand, it takes a
    // tenth less time for 0.05% more bytes. Unfiltered rows get blocks of their own where
    // their colours change (BlockCuts): 2.2% smaller at 256 candidates, for a tenth more time,
    // which the shorter search (0.4% larger) gives back. Filtered rows hold long stretches of
    // a few values, whose chains of candidates run long and slow: their search stops at 128;
    // no cuts were found to pay in them.
    if (filter != PngFilter::None)
        return Deflate(rows, 9, strategy, 128, 8, {}, out);
    return Deflate(rows, 9, strategy, 160, 8, BlockCuts(rows, rowBytes), out);
}

bool Compress(const std::vector<unsigned char>& rows, size_t rowBytes, PngEffort effort,
              PngFilter filter, std::vector<unsigned char>* out)
{
    if (effort == PngEffort::Fast)
        return CompressWithZlib(rows, rowBytes, Search::Fast, filter, out);
#ifdef VORN_HAVE_ZOPFLI
    if (effort == PngEffort::Max) {
        ZopfliOptions options;
        ZopfliInitOptions(&options);
        unsigned char* zopfli = nullptr;
        size_t size = 0;
        ZopfliCompress(&options, ZOPFLI_FORMAT_ZLIB, rows.data(), rows.size(), &zopfli, &size);
        if (!zopfli)
            return false;
        out->assign(zopfli, zopfli + size);
        std::free(zopfli);
        return true;
    }
#endif
    return CompressWithZlib(rows, rowBytes, Search::Normal, filter, out);
}

// The palette's entries and the bits a pixel: all 256 at 8 bits quickly, else up to the highest
// index used (or the transparent one) at the fewest bits that hold them.
void PaletteAndDepth(const unsigned char* pixels, size_t area, const PngSettings& settings,
                     unsigned int* entries, unsigned int* depth)
{
    *entries = 256;
    *depth = 8;
    if (settings.effort == PngEffort::Fast)
        return;
    const unsigned char highest = area ? *std::max_element(pixels, pixels + area) : 0;
    *entries = std::max<unsigned int>(highest, std::max(settings.transparent, 0)) + 1;
    while (*depth > 1 && *entries <= (1u << (*depth / 2)))
        *depth /= 2;
}

// Each filter in turn, compressed by zlib as the effort calls for when choosing: `out` receives
// the smallest stream and `best` its filter. False when none could be compressed.
bool SmallestFiltered(unsigned int width, unsigned int height, const unsigned char* pixels,
                      unsigned int depth, PngEffort effort, std::vector<unsigned char>* out,
                      PngFilter* best)
{
    const Search search = effort == PngEffort::Max ? Search::Whole : Search::Normal;
    std::vector<unsigned char> trial;
    bool any = false;
    for (PngFilter filter : {PngFilter::None, PngFilter::Sub, PngFilter::Up}) {
        if (!CompressWithZlib(FilteredRows(width, height, pixels, depth, filter),
                              FilteredRowBytes(width, depth), search, filter, &trial) ||
            (any && trial.size() >= out->size()))
            continue;
        out->swap(trial);
        *best = filter;
        any = true;
    }
    return any;
}

// The zlib stream of the rows at `depth` bits a pixel, filtered as `settings` say or, to choose,
// under the filter that compresses them smallest; `used` receives the filter of the stream.
bool CompressPicture(unsigned int width, unsigned int height, const unsigned char* pixels,
                     unsigned int depth, const PngSettings& settings,
                     std::vector<unsigned char>* out, PngFilter* used)
{
    if (settings.effort == PngEffort::Fast || !settings.chooseFilter) {
        *used = settings.effort == PngEffort::Fast ? PngFilter::None : settings.filter;
        return Compress(FilteredRows(width, height, pixels, depth, *used),
                        FilteredRowBytes(width, depth), settings.effort, *used, out);
    }
    if (!SmallestFiltered(width, height, pixels, depth, settings.effort, out, used))
        return false;
    // The normal effort's trial is the stream itself; zopfli compresses the winner again.
    return settings.effort != PngEffort::Max ||
           Compress(FilteredRows(width, height, pixels, depth, *used),
                    FilteredRowBytes(width, depth), settings.effort, *used, out);
}

} // namespace

PngFilter ChoosePngFilter(unsigned int width, unsigned int height, const unsigned char* pixels,
                          const PngSettings& settings)
{
    PngFilter best = PngFilter::None;
    const size_t area = static_cast<size_t>(width) * height;
    if (settings.effort == PngEffort::Fast || area == 0 || area / width != height ||
        area + height > 0xFFFFFFFFu)
        return best;
    unsigned int entries = 256, depth = 8;
    PaletteAndDepth(pixels, area, settings, &entries, &depth);
    std::vector<unsigned char> compressed;
    try {
        if (!SmallestFiltered(width, height, pixels, depth, settings.effort, &compressed, &best))
            return PngFilter::None;
    } catch (const std::bad_alloc&) {
        return PngFilter::None;
    }
    return best;
}

bool PngMaxEffortAvailable()
{
#ifdef VORN_HAVE_ZOPFLI
    return true;
#else
    return false;
#endif
}

bool WritePng(std::vector<unsigned char>* out, unsigned int width, unsigned int height,
              const unsigned char* pixels, const std::vector<Rgb>& palette,
              const PngSettings& settings, std::string* problem, PngFilter* filterUsed)
{
    if (width == 0 || height == 0 || width > kMaxPngSide || height > kMaxPngSide) {
        *problem = "a PNG holds 1 to 2147483647 pixels in each direction";
        return false;
    }
    if (settings.effort == PngEffort::Max && !PngMaxEffortAvailable()) {
        *problem = "this build cannot compress with the maximum effort (no zopfli)";
        return false;
    }
    if (settings.transparent > 255) {
        *problem = "the transparent index lies beyond 255";
        return false;
    }
    const size_t area = static_cast<size_t>(width) * height;
    // zlib takes at most 4 GB at once.
    if (area / width != height || area + height > 0xFFFFFFFFu) {
        *problem = "the picture is too large for one PNG";
        return false;
    }
    unsigned int entries = 256, depth = 8;
    PaletteAndDepth(pixels, area, settings, &entries, &depth);
    try {
        out->clear();
        static const unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        out->insert(out->end(), kSignature, kSignature + sizeof kSignature);
        std::vector<unsigned char> header;
        PutBig32(&header, width);
        PutBig32(&header, height);
        header.insert(header.end(), {static_cast<unsigned char>(depth), 3, 0, 0, 0});
        PutChunk(out, "IHDR", header.data(), header.size());

        std::vector<unsigned char> colours(3 * entries, 0);
        for (size_t i = 0; i < entries && i < palette.size(); i++) {
            colours[3 * i] = palette[i].r;
            colours[3 * i + 1] = palette[i].g;
            colours[3 * i + 2] = palette[i].b;
        }
        PutChunk(out, "PLTE", colours.data(), colours.size());
        if (settings.transparent >= 0) {
            std::vector<unsigned char> alpha(settings.transparent + 1, 255);
            alpha.back() = 0;
            PutChunk(out, "tRNS", alpha.data(), alpha.size());
        }

        std::vector<unsigned char> compressed;
        PngFilter filter = PngFilter::None;
        if (!CompressPicture(width, height, pixels, depth, settings, &compressed, &filter)) {
            *problem = "the picture could not be compressed";
            return false;
        }
        if (filterUsed)
            *filterUsed = filter;
        // A chunk holds less than 2 GB.
        for (size_t at = 0; at < compressed.size(); at += kMaxChunk)
            PutChunk(out, "IDAT", compressed.data() + at,
                     std::min(kMaxChunk, compressed.size() - at));
        PutChunk(out, "IEND", nullptr, 0);
    } catch (const std::bad_alloc&) {
        *problem = "out of memory";
        return false;
    }
    return true;
}

} // namespace wsatool
