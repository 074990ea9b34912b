// Indexed PNG files as written here: the signature, IHDR (width, height: 32 bits big-endian;
// bit depth 1, 2, 4 or 8; colour type 3; compression, filter and interlace methods 0), PLTE
// (3 bytes an entry), tRNS when an index is transparent (one alpha byte for each entry up to
// it), one IDAT and IEND. Each chunk is its length (32 bits big-endian), its type, its data and
// the CRC-32 of type and data. The IDAT holds a zlib stream of the rows, each row a filter byte
// (0 none, 1 Sub, 2 Up; the same for every row of a picture) and the pixels packed from the high
// bits down, a row starting on a byte of its own; Sub subtracts the byte before (0 for the
// first), Up the byte above (0 on the first row), modulo 256.
#include "image_write.h"

#include "deflate_encode.h"

#include <zlib.h>
#ifdef VORN_HAVE_ZOPFLI
#include <zopfli/zopfli.h>
#endif

#include <algorithm>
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
              PngFilter filter, std::vector<unsigned char>* out)
{
    if (effort == PngEffort::Fast)
        return CompressRows(rows, rowBytes, Search::Fast, filter, out);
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

// Each filter in turn, compressed as the effort calls for when choosing: `out` receives the
// smallest stream, `best` its filter and `rows` its rows. At the normal effort the trials are
// the picture encoder's, so the winning trial is the stream written. False when none could be
// compressed.
bool SmallestFiltered(unsigned int width, unsigned int height, const unsigned char* pixels,
                      unsigned int depth, PngEffort effort, std::vector<unsigned char>* out,
                      PngFilter* best, std::vector<unsigned char>* rows)
{
    const Search search = effort == PngEffort::Max ? Search::Whole : Search::Normal;
    std::vector<unsigned char> trial;
    bool any = false;
    for (PngFilter filter : {PngFilter::None, PngFilter::Sub, PngFilter::Up}) {
        std::vector<unsigned char> filtered = FilteredRows(width, height, pixels, depth, filter);
        if (!CompressRows(filtered, FilteredRowBytes(width, depth), search, filter, &trial) ||
            (any && trial.size() >= out->size()))
            continue;
        out->swap(trial);
        rows->swap(filtered);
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
    std::vector<unsigned char> rows;
    if (!SmallestFiltered(width, height, pixels, depth, settings.effort, out, used, &rows))
        return false;
    // The normal effort's winning trial is the stream itself; the maximum effort's winner is
    // compressed again by zopfli.
    return settings.effort != PngEffort::Max ||
           Compress(rows, FilteredRowBytes(width, depth), settings.effort, *used, out);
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
    std::vector<unsigned char> compressed, rows;
    try {
        if (!SmallestFiltered(width, height, pixels, depth, settings.effort, &compressed, &best,
                              &rows))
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
