// Indexed PNG files as written here: the signature, IHDR (width, height: 32 bits big-endian;
// bit depth 1, 2, 4 or 8; colour type 3; compression, filter and interlace methods 0), PLTE
// (3 bytes an entry), tRNS when an index is transparent (one alpha byte for each entry up to
// it), one IDAT and IEND. Each chunk is its length (32 bits big-endian), its type, its data and
// the CRC-32 of type and data. The IDAT holds a zlib stream of the rows, each row a filter byte
// (0 none, 1 Sub, 2 Up, 3 Average, 4 Paeth) and the pixels packed from the high bits down, a row
// starting on a byte of its own. Each filter subtracts a guess from every byte, modulo 256:
// Sub the byte before, Up the byte above, Average their mean rounded down, Paeth whichever of
// those two and the byte above the one before lies nearest their sum less that third one
// (bytes beyond the row's start and above the first row count as 0).
#include "image/image_write.h"

#include "image/deflate_encode.h"
#include "image/low_bits_first.h"

#include <zlib.h>
#ifdef VORN_HAVE_ZOPFLI
#include "image/threads.h"
#include <zopfli/deflate.h>
#include <zopfli/zopfli.h>
#endif

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace vorn {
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

// The filter types as a row's first byte names them.
enum : unsigned char
{
    kTypeNone,
    kTypeSub,
    kTypeUp,
    kTypeAverage,
    kTypePaeth,
};

// Of the left byte `a`, the upper `b` and the upper left `c`, the one nearest a + b - c (ties
// in that order).
int PaethGuess(int a, int b, int c)
{
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The `n` packed bytes of a row under filter type `type`, given those of the row above (zeros
// above the first row).
void FilterRow(unsigned char type, const unsigned char* row, const unsigned char* above, size_t n,
               unsigned char* out)
{
    switch (type) {
    case kTypeNone:
        std::copy(row, row + n, out);
        break;
    case kTypeSub:
        for (size_t x = 0; x < n; x++)
            out[x] = static_cast<unsigned char>(row[x] - (x ? row[x - 1] : 0));
        break;
    case kTypeUp:
        for (size_t x = 0; x < n; x++)
            out[x] = static_cast<unsigned char>(row[x] - above[x]);
        break;
    case kTypeAverage:
        for (size_t x = 0; x < n; x++)
            out[x] = static_cast<unsigned char>(row[x] - ((x ? row[x - 1] : 0) + above[x]) / 2);
        break;
    default:
        for (size_t x = 0; x < n; x++)
            out[x] = static_cast<unsigned char>(
                row[x] - (x ? PaethGuess(row[x - 1], above[x], above[x - 1]) : above[x]));
        break;
    }
}

// The rows with their filter bytes, `depth` bits a pixel.
std::vector<unsigned char> FilteredRows(unsigned int width, unsigned int height,
                                        const unsigned char* pixels, unsigned int depth,
                                        PngFilter filter)
{
    const size_t rowBytes = FilteredRowBytes(width, depth) - 1;
    std::vector<unsigned char> rows((rowBytes + 1) * height, 0);
    std::vector<unsigned char> packed(rowBytes), above(rowBytes, 0);
    // Adaptive's trials, one row for each type.
    std::vector<unsigned char> trials(filter == PngFilter::Adaptive ? 5 * rowBytes : 0);
    unsigned char* at = rows.data();
    for (unsigned int y = 0; y < height; y++) {
        const unsigned char* row = pixels + static_cast<size_t>(y) * width;
        if (depth == 8) {
            std::copy(row, row + width, packed.data());
        } else {
            std::fill(packed.begin(), packed.end(), 0);
            const unsigned int perByte = 8 / depth;
            for (unsigned int x = 0; x < width; x++)
                packed[x / perByte] |= row[x] << (8 - depth * (x % perByte + 1));
        }
        unsigned char type = filter == PngFilter::Sub     ? kTypeSub
                             : filter == PngFilter::Up    ? kTypeUp
                             : filter == PngFilter::Paeth ? kTypePaeth
                                                          : kTypeNone;
        if (filter == PngFilter::Adaptive) {
            // The differences as signed bytes, the smallest sum of their sizes winning.
            unsigned long fewest = ULONG_MAX;
            for (unsigned char t = kTypeNone; t <= kTypePaeth; t++) {
                unsigned char* trial = trials.data() + t * rowBytes;
                FilterRow(t, packed.data(), above.data(), rowBytes, trial);
                unsigned long sum = 0;
                for (size_t x = 0; x < rowBytes; x++)
                    sum += trial[x] < 128 ? trial[x] : 256 - trial[x];
                if (sum < fewest) {
                    fewest = sum;
                    type = t;
                }
            }
            std::copy_n(trials.data() + type * rowBytes, rowBytes, at + 1);
        } else {
            FilterRow(type, packed.data(), above.data(), rowBytes, at + 1);
        }
        *at = type;
        at += rowBytes + 1;
        above.swap(packed);
    }
    return rows;
}

// zlib at `level` (level 9 with its larger hash table); with `maxChain` above 0, its search for
// matches cut short after that many candidates, and after a quarter of them once a match of
// `goodLength` bytes is in hand.
bool Deflate(const std::vector<unsigned char>& in, int level, int strategy, int maxChain,
             int goodLength, std::vector<unsigned char>* out)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, 15, level == 9 ? 9 : 8, strategy) != Z_OK)
        return false;
    if (maxChain > 0 && deflateTune(&z, goodLength, 258, 258, maxChain) != Z_OK) {
        deflateEnd(&z);
        return false;
    }
    out->resize(deflateBound(&z, in.size()));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out->data();
    z.avail_out = static_cast<uInt>(out->size());
    const int result = deflate(&z, Z_FINISH);
    out->resize(z.total_out);
    deflateEnd(&z);
    return result == Z_STREAM_END;
}

// zopfli cuts what it compresses in parts of this size, each compressed with the bytes before it
// as its window (ZOPFLI_MASTER_BLOCK_SIZE); the parts of a large picture are compressed at once
// on up to kZopfliPartsAtOnce threads, as each takes about 25 MB.
#ifdef VORN_HAVE_ZOPFLI
constexpr size_t kZopfliPart = ZOPFLI_MASTER_BLOCK_SIZE;
#else
constexpr size_t kZopfliPart = 1000000;
#endif
constexpr unsigned int kZopfliPartsAtOnce = 8;

// How hard the search for matches is: zlib's default level for the fast effort; the picture
// encoder (DeflatePicture) for the normal effort; or level 9's whole search (to rank the filters
// for zopfli, whose ranking follows it more closely than a search cut short: on the ball sample
// a search cut short prefers None, while zopfli makes the rows 2.6% smaller under Up).
enum class Search
{
    Fast,
    Normal,
    Whole,
};

bool CompressRows(const std::vector<unsigned char>& rows, size_t rowBytes, Search search,
                  PngFilter filter, std::vector<unsigned char>* out)
{
    if (search == Search::Fast)
        return Deflate(rows, Z_DEFAULT_COMPRESSION, Z_DEFAULT_STRATEGY, 0, 0, out);
    // zopfli weighs every match as the default strategy does.
    if (search == Search::Whole)
        return Deflate(rows, 9, Z_DEFAULT_STRATEGY, 0, 0, out);
    // The picture encoder looks for what rows repeat (runs, tiles, the rows above) first: on
    // the bench's unfiltered pictures 3.1% smaller than zlib's level 9 (searching 160
    // candidates, with blocks cut where the colours change), in less time. Filtered rows are
    // mostly small differences, which compress best as literals unless a match is long: it
    // leaves the short matches out there, as zlib's Z_FILTERED does. On the wheel sample's Sub
    // rows that is 2.4% smaller than Z_FILTERED at level 9 searching 128 candidates, in less
    // time, and smaller than its whole search, which takes eight times as long.
    if (rows.size() <= kDeflatePictureMost) {
        out->clear();
        DeflatePicture(rows.data(), rows.size(), rowBytes,
                       filter == PngFilter::None ? PictureRows::Unfiltered : PictureRows::Filtered,
                       out);
        return true;
    }
    // Rows beyond what the picture encoder takes: zlib's level 9, its search stopping at 128
    // candidates, and at a quarter of them once a match of 8 bytes is in hand.
    const int strategy = filter == PngFilter::None ? Z_DEFAULT_STRATEGY : Z_FILTERED;
    return Deflate(rows, 9, strategy, 128, 8, out);
}

bool Compress(const std::vector<unsigned char>& rows, size_t rowBytes, PngEffort effort,
              PngFilter filter, unsigned int threads, std::vector<unsigned char>* out)
{
    if (effort == PngEffort::Fast)
        return CompressRows(rows, rowBytes, Search::Fast, filter, out);
    if (effort == PngEffort::Max)
        return ZopfliCompressInParts(rows.data(), rows.size(), kZopfliPart,
                                     std::min(threads, kZopfliPartsAtOnce), out);
    return CompressRows(rows, rowBytes, Search::Normal, filter, out);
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

// zopfli tries zlib's second filter too when it is within the first of these fractions of the
// first's size (a fortieth, 2.5%) but not within the second (a five-hundredth, 0.2%).
constexpr size_t kRunnerUpFraction = 40, kTieFraction = 500;

// The maximum effort's choice, the stream in `out` and its filter in `best`: every filter
// ranked by zlib's whole search, the first compressed by zopfli, and the second too when
// zlib's is close to the first's (kRunnerUpFraction), the smaller kept. That close, zopfli's
// order can differ from zlib's: on the ball sample's first ten frames the second was smaller
// in three of the six, 1.7-2.2% behind. Further behind (the bench's other kinds: 3-27%) the
// second never won, and its trial would double the time. Nor is it tried when the two all but
// tie (kTieFraction): filters that leave rows as compressible as each other leave zopfli
// little to gain, as on noise, where every filter is within 0.13% of the others.
bool SmallestUnderZopfli(unsigned int width, unsigned int height, const unsigned char* pixels,
                         unsigned int depth, unsigned int threads, std::vector<unsigned char>* out,
                         PngFilter* best)
{
    const size_t rowBytes = FilteredRowBytes(width, depth);
    const PngFilter filters[] = {PngFilter::None, PngFilter::Sub, PngFilter::Up, PngFilter::Paeth,
                                 PngFilter::Adaptive};
    // The first and second by size, with their rows; on a tie the earlier filter.
    struct Ranked
    {
        size_t size = SIZE_MAX;
        PngFilter filter = PngFilter::None;
        std::vector<unsigned char> rows;
    } ranked[2];
    std::vector<unsigned char> trial;
    for (PngFilter filter : filters) {
        std::vector<unsigned char> rows = FilteredRows(width, height, pixels, depth, filter);
        if (!CompressRows(rows, rowBytes, Search::Whole, filter, &trial))
            continue;
        if (trial.size() < ranked[0].size) {
            ranked[1] = std::move(ranked[0]);
            ranked[0] = {trial.size(), filter, std::move(rows)};
        } else if (trial.size() < ranked[1].size) {
            ranked[1] = {trial.size(), filter, std::move(rows)};
        }
    }
    const size_t first = ranked[0].size, behind = ranked[1].size - first;
    const int trials = ranked[1].size != SIZE_MAX && behind <= first / kRunnerUpFraction &&
                               behind > first / kTieFraction
                           ? 2
                           : 1;
    bool any = false;
    for (int i = 0; i < trials && first != SIZE_MAX; i++) {
        if (!Compress(ranked[i].rows, rowBytes, PngEffort::Max, ranked[i].filter, threads,
                      &trial) ||
            (any && trial.size() >= out->size()))
            continue;
        out->swap(trial);
        *best = ranked[i].filter;
        any = true;
    }
    return any;
}

// Each filter the effort tries in turn, compressed as the effort calls for when choosing: `out`
// receives the smallest stream and `best` its filter. At the normal effort the trials are the
// picture encoder's, so the winning trial is the stream written. False when none could be
// compressed.
bool SmallestFiltered(unsigned int width, unsigned int height, const unsigned char* pixels,
                      unsigned int depth, const PngSettings& settings,
                      std::vector<unsigned char>* out, PngFilter* best)
{
    const PngEffort effort = settings.effort;
    if (effort == PngEffort::Max)
        return SmallestUnderZopfli(width, height, pixels, depth, settings.threads, out, best);
    std::vector<unsigned char> trial;
    bool any = false;
    for (PngFilter filter : {PngFilter::None, PngFilter::Sub, PngFilter::Up}) {
        if (!CompressRows(FilteredRows(width, height, pixels, depth, filter),
                          FilteredRowBytes(width, depth), Search::Normal, filter, &trial) ||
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
                        FilteredRowBytes(width, depth), settings.effort, *used, settings.threads,
                        out);
    }
    return SmallestFiltered(width, height, pixels, depth, settings, out, used);
}

} // namespace

bool SequenceFrameChoosesFilter(PngEffort effort, size_t n)
{
    return n == 0 || effort == PngEffort::Max;
}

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
        if (!SmallestFiltered(width, height, pixels, depth, settings, &compressed, &best))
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

#ifdef VORN_HAVE_ZOPFLI
namespace {

// A deflate part as zopfli writes it: its bytes, and how many bits of the last it used (0: all
// eight).
struct ZopfliBits
{
    unsigned char* data = nullptr;
    size_t size = 0;
    unsigned char used = 0;

    ZopfliBits() = default;
    ZopfliBits(const ZopfliBits&) = delete;
    ZopfliBits& operator=(const ZopfliBits&) = delete;
    ~ZopfliBits() { std::free(data); }
};

} // namespace
#endif

#ifdef VORN_HAVE_ZOPFLI
namespace {

// zopfli does not check its allocations: short of memory it crashes or ends the process. What
// a part of `bytes` bytes needs (its hash tables, and some 30 bytes a byte for its caches,
// costs and symbols) is asked for first, so that too little memory fails the picture instead.
bool RoomForZopfli(size_t bytes)
{
    void* volatile probe = std::malloc(bytes * 32 + (size_t{1} << 20)); // not optimised away
    const bool room = probe != nullptr;
    std::free(probe);
    return room;
}

} // namespace
#endif

bool ZopfliCompressInParts(const unsigned char* in, size_t size, size_t partSize,
                           unsigned int threads, std::vector<unsigned char>* out)
{
#ifdef VORN_HAVE_ZOPFLI
    partSize = std::max<size_t>(partSize, 1);
    const size_t parts = std::max<size_t>(1, (size + partSize - 1) / partSize);
    std::vector<ZopfliBits> bits(parts);
    ZopfliOptions options;
    ZopfliInitOptions(&options);
    ForEachOnThreads(parts, threads, [&](size_t k) {
        const size_t start = k * partSize;
        const size_t end = std::min(size, start + partSize);
        if (!RoomForZopfli(end - start))
            throw std::bad_alloc();
        ZopfliDeflatePart(&options, 2, k + 1 == parts, in, start, end, &bits[k].used, &bits[k].data,
                          &bits[k].size);
    });
    // The parts' bits one after another, in ZopfliCompress's zlib wrapper.
    out->clear();
    PutZlibHeader(out);
    LowBitsFirst w;
    w.Start(out);
    for (const ZopfliBits& part : bits) {
        if (!part.data)
            return false;
        const size_t whole = part.used ? part.size - 1 : part.size;
        for (size_t i = 0; i < whole; i++)
            w.Put(part.data[i], 8);
        if (part.used)
            w.Put(part.data[whole] & ((1u << part.used) - 1), part.used);
    }
    w.AlignToByte();
    PutZlibTrailer(in, size, out);
    return true;
#else
    (void)in, (void)size, (void)partSize, (void)threads, (void)out;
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

} // namespace vorn
