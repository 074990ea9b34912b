// Readers for the images wsatool makes animations from.
//
// PNG: colour type 3 (palette) at bit depths 1, 2, 4 and 8, interlaced or not; indices are
// widened to one byte a pixel. The first fully transparent entry of tRNS becomes the
// transparent index. Greyscale and truecolour PNGs are refused, as are indices beyond PLTE.
// Read by colour (ReadPngColours), every colour type and depth is taken: palette, grey and
// truecolour, with or without alpha or tRNS, 16-bit samples cut to their high 8 bits.
//
// GIF: GIF87a and GIF89a, any number of frames, interlaced or not, global and local colour
// maps, the graphics control block's delay, transparent index and disposal modes 0 to 3. Each
// frame is composited onto the logical screen as a viewer would show it. Colours of local
// maps are merged into one palette (WSA files hold a single palette), so a GIF whose frames
// use more than 256 different colours together is refused. Plain-text extensions are ignored.
// wsatool's own GIFs may hold only the colours they use, renumbered; an application extension
// "VORNINDX1.0" then lists, for each entry of the global colour table, the index it had, and
// the frames are read back with those indices (when the GIF has no local maps). Where wsatool
// stored several equal frames in a row as one image, an application extension "VORNHOLD1.0"
// before it gives their number (one sub-block of 2 bytes, little-endian); the image is read back
// as that many frames, its delay shared out among them. Where wsatool made transparent an entry
// that pixels of an image need, writing them with another entry of the same colour, an
// application extension "VORNTWIN1.0" before the image names both entries and lists those
// pixels (each as its distance from the one before, less one, 7 bits a byte low first, the top
// bit marking a byte that follows); they are read back with the transparent entry's index. A
// list that cannot be right (a number cut short, a pixel outside the image or not of the entry
// named) is ignored.
#include "image/image_read.h"

#include "inspect/contents.h"

#include <gif_lib.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vorn {
namespace {

// Pictures above these sizes are refused before anything is allocated for them: a few bytes of
// header can claim any size. No WSA frame is larger than the area limit.
constexpr unsigned int kMaxSide = 16384;
constexpr unsigned long long kMaxArea = 16ull << 20;
// All composited frames of one GIF together.
constexpr unsigned long long kMaxGifBytes = 256ull << 20;

std::string SizeProblem(unsigned long long width, unsigned long long height)
{
    return "its size " + std::to_string(width) + " x " + std::to_string(height) +
           " is too large (at most " + std::to_string(kMaxSide) + " pixels a side and " +
           std::to_string(kMaxArea >> 20) + " Mi pixels)";
}

bool SizeAcceptable(unsigned long long width, unsigned long long height)
{
    return width <= kMaxSide && height <= kMaxSide && width * height <= kMaxArea;
}

// ---- PNG ----

struct PngState
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[256] = "";
    bool byColour = false; // read as RGBA whatever the colour type
    bool notIndexed = false;
    bool tooLarge = false;
    unsigned int width = 0, height = 0;
};

void PngError(png_structp png, png_const_charp message)
{
    PngState* state = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    std::longjmp(png_jmpbuf(png), 1);
}

// Whether libpng's message is of memory it could not have: its own allocations ("Out of
// memory", "Out of Memory", "Insufficient memory for ...") or zlib's ("insufficient memory").
bool OutOfMemory(const char* message)
{
    for (const char* words : {"ut of memory", "ut of Memory", "nsufficient memory"})
        if (std::strstr(message, words) != nullptr)
            return true;
    return false;
}

void PngWarning(png_structp, png_const_charp)
{
    // Warnings concern ancillary data that the indices and palette do not depend on.
}

// Everything between setjmp and the last libpng call stays C-like: the only C++ objects it
// touches belong to the caller, so a longjmp out of libpng skips no destructor. `rows` is
// filled with the row pointers into `out->pixels` once the size is known.
bool ReadPngC(FILE* file, PngState* s, IndexedImage* out, std::vector<png_bytep>* rows)
{
    if (setjmp(png_jmpbuf(s->png)))
        return false;
    png_init_io(s->png, file);
    png_set_user_limits(s->png, kMaxSide, kMaxSide);
    png_read_info(s->png, s->info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(s->png, s->info, &width, &height, &bitDepth, &colourType, &interlace, nullptr,
                 nullptr);
    s->width = width;
    s->height = height;
    if (colourType != PNG_COLOR_TYPE_PALETTE && !s->byColour) {
        s->notIndexed = true;
        return false;
    }
    if (!SizeAcceptable(width, height)) {
        s->tooLarge = true;
        return false;
    }
    if (s->byColour) {
        // Palette and grey to RGB, tRNS to alpha, 16-bit to 8, and full alpha where none.
        png_set_expand(s->png);
        png_set_strip_16(s->png);
        png_set_gray_to_rgb(s->png);
        png_set_filler(s->png, 0xFF, PNG_FILLER_AFTER);
        png_set_interlace_handling(s->png);
        png_read_update_info(s->png, s->info);
        const size_t stride = static_cast<size_t>(width) * 4;
        out->width = width;
        out->height = height;
        out->pixels.assign(stride * height, 0);
        rows->resize(height);
        for (png_uint_32 y = 0; y < height; y++)
            (*rows)[y] = out->pixels.data() + y * stride;
        png_read_image(s->png, rows->data());
        png_read_end(s->png, nullptr);
        return true;
    }

    png_colorp plte = nullptr;
    int numPalette = 0;
    png_get_PLTE(s->png, s->info, &plte, &numPalette);
    out->palette.resize(numPalette > 256 ? 256 : numPalette);
    for (size_t i = 0; i < out->palette.size(); i++)
        out->palette[i] = Rgb{plte[i].red, plte[i].green, plte[i].blue};

    png_bytep alpha = nullptr;
    int numTrans = 0;
    out->transparent = -1;
    if (png_get_valid(s->png, s->info, PNG_INFO_tRNS) &&
        png_get_tRNS(s->png, s->info, &alpha, &numTrans, nullptr)) {
        for (int i = 0; i < numTrans && out->transparent < 0; i++)
            if (alpha[i] == 0)
                out->transparent = i;
    }

    if (bitDepth < 8)
        png_set_packing(s->png);
    png_set_interlace_handling(s->png);
    png_read_update_info(s->png, s->info);

    out->width = width;
    out->height = height;
    out->pixels.assign(static_cast<size_t>(width) * height, 0);
    rows->resize(height);
    for (png_uint_32 y = 0; y < height; y++)
        (*rows)[y] = out->pixels.data() + static_cast<size_t>(y) * width;
    png_read_image(s->png, rows->data());
    png_read_end(s->png, nullptr);
    return true;
}

// ---- GIF ----

struct GifCloser
{
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

std::string GifProblem(int error)
{
    switch (error) {
    case D_GIF_ERR_NOT_GIF_FILE:
        return "it is not a GIF file";
    case 0: // giflib 5.2 reports no error code when the file ends inside its screen descriptor
    case D_GIF_ERR_READ_FAILED:
    case D_GIF_ERR_EOF_TOO_SOON:
        return "it is truncated (the file ends inside the picture data)";
    case D_GIF_ERR_NOT_ENOUGH_MEM:
        return "there is not enough memory to read it";
    default: {
        const char* text = GifErrorString(error);
        return std::string("it is damaged (") + (text ? text : "unknown GIF error") + ")";
    }
    }
}

// Merges colour maps into the one palette of the whole GIF. The first map is taken as it is,
// so a GIF with one map keeps its indices. A colour of a later map is placed when a pixel first
// shows it: it reuses the first entry of the same colour, or is appended; in a palette already
// full it takes an entry that repeats an earlier one and that no pixel has shown yet (encoders
// pad their tables to 256 entries with repeats), whose index the first map then gives up for
// that earlier one.
class PaletteMerger
{
public:
    // Takes the first map whole: `map` gets the palette index of each of its entries.
    void Start(const ColorMapObject* colours, unsigned char map[256])
    {
        const int count = colours->ColorCount > 256 ? 256 : colours->ColorCount;
        for (int i = 0; i < count; i++) {
            const GifColorType& c = colours->Colors[i];
            palette.push_back(Rgb{c.Red, c.Green, c.Blue});
            map[i] = static_cast<unsigned char>(i);
        }
    }

    // The palette index for the colour `c` of a later map, or -1 when there is no room for it.
    // `first` is the first map's, which an entry taken over is redirected in.
    int Place(const GifColorType& c, unsigned char first[256])
    {
        const Rgb colour{c.Red, c.Green, c.Blue};
        const int same = Find(colour, palette.size());
        if (same >= 0)
            return same;
        if (palette.size() < 256) {
            palette.push_back(colour);
            return static_cast<int>(palette.size() - 1);
        }
        for (size_t k = 0; k < palette.size(); k++) {
            const int earlier = shown[k] ? -1 : Find(palette[k], k);
            if (earlier < 0)
                continue;
            for (int i = 0; i < 256; i++)
                if (first[i] == k)
                    first[i] = static_cast<unsigned char>(earlier);
            palette[k] = colour;
            return static_cast<int>(k);
        }
        return -1;
    }

    // A pixel shows entry `k`.
    void Shown(unsigned char k) { shown[k] = true; }

    const std::vector<Rgb>& Palette() const { return palette; }

private:
    // The first entry below `end` of that colour, or -1.
    int Find(const Rgb& colour, size_t end) const
    {
        for (size_t k = 0; k < end; k++)
            if (palette[k] == colour)
                return static_cast<int>(k);
        return -1;
    }

    std::vector<Rgb> palette;
    bool shown[256] = {};
};

// The pixels a VORNTWIN extension lists for an image of `area` pixels, as offsets in it, after
// the two entries; false when the list does not fit the image.
bool TwinPixels(const std::vector<unsigned char>& data, size_t area, std::vector<size_t>* pixels)
{
    pixels->clear();
    size_t next = 0; // the first offset the next pixel may have
    for (size_t at = 2; at < data.size();) {
        size_t gap = 0;
        unsigned int shift = 0;
        for (;;) {
            if (at == data.size() || shift > 21) // no image has 2^28 pixels
                return false;
            const unsigned char b = data[at++];
            gap |= static_cast<size_t>(b & 0x7F) << shift;
            shift += 7;
            if (!(b & 0x80))
                break;
        }
        if (gap >= area - next)
            return false;
        pixels->push_back(next + gap);
        next += gap + 1;
    }
    return true;
}

// Gives the frames the indices the VORNINDX extension lists for the entries of `palette` (the
// global colour table), and the palette the same order, with black where no entry was. Changes
// nothing, and returns false, unless the list is usable: no index twice, no more than the table,
// every pixel within it.
bool RestoreIndices(const std::vector<unsigned char>& original, std::vector<IndexedImage>* frames,
                    std::vector<Rgb>* palette)
{
    if (original.empty() || original.size() > palette->size())
        return false;
    bool seen[256] = {};
    for (unsigned char index : original) {
        if (seen[index])
            return false;
        seen[index] = true;
    }
    for (const IndexedImage& frame : *frames)
        for (unsigned char p : frame.pixels)
            if (p >= original.size())
                return false;
    for (IndexedImage& frame : *frames)
        for (unsigned char& p : frame.pixels)
            p = original[p];
    std::vector<Rgb> restored(*std::max_element(original.begin(), original.end()) + 1u, Rgb{});
    for (size_t k = 0; k < original.size(); k++)
        restored[original[k]] = (*palette)[k];
    palette->swap(restored);
    return true;
}

// ReadGif, but a failure may leave the frames read before it in `frames`.
bool ReadGifFrames(const char* path, std::vector<IndexedImage>* frames, std::string* problem,
                   bool keepPainted)
{
    int error = 0;
    std::FILE* input = OpenInput(path, problem);
    if (!input)
        return false;
    // The GIF reader takes over the descriptor and closes it.
    const int fd = dup(fileno(input));
    std::fclose(input);
    std::unique_ptr<GifFileType, GifCloser> gif(fd < 0 ? nullptr : DGifOpenFileHandle(fd, &error));
    if (!gif) {
        *problem =
            fd < 0 || error == D_GIF_ERR_OPEN_FAILED ? std::strerror(errno) : GifProblem(error);
        return false;
    }
    const unsigned int width = gif->SWidth;
    const unsigned int height = gif->SHeight;
    if (width == 0 || height == 0) {
        *problem = "its logical screen is empty (" + std::to_string(width) + " x " +
                   std::to_string(height) + ")";
        return false;
    }
    if (!SizeAcceptable(width, height)) {
        *problem = SizeProblem(width, height);
        return false;
    }

    PaletteMerger merger;
    bool tracking = false; // whether the merger is told each entry a pixel shows
    unsigned char globalMap[256] = {};
    if (gif->SColorMap)
        merger.Start(gif->SColorMap, globalMap);
    unsigned char background = 0;
    if (gif->SColorMap && gif->SBackGroundColor < gif->SColorMap->ColorCount)
        background = globalMap[gif->SBackGroundColor];
    merger.Shown(background);

    const size_t area = static_cast<size_t>(width) * height;
    std::vector<unsigned char> canvas(area, background);
    // See IndexedImage::painted, kept only when asked for: 1 a pixel.
    std::vector<unsigned char> painted(keepPainted ? area : 0, 0);
    size_t unpainted = painted.size(); // its zeros
    std::vector<unsigned char> saved, savedPainted;
    size_t savedUnpainted = 0;
    size_t held = 0; // the bytes of the frames so far
    std::vector<GifPixelType> line;
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    bool haveGcb = false;
    std::vector<unsigned char> originalIndex; // from the VORNINDX extension
    bool localMaps = false;
    unsigned int hold = 1;               // the frames the next image stands for
    std::vector<unsigned char> twinData; // the next image's VORNTWIN extension
    std::vector<size_t> twinPixels;

    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) {
            // Ending between its parts, a GIF may have lost images after those read: without
            // its end marker nothing tells, so it is not taken as whole.
            *problem = gif->Error == D_GIF_ERR_READ_FAILED && !frames->empty()
                           ? "it is truncated (it ends after frame " +
                                 std::to_string(frames->size() - 1) +
                                 " without the end marker that whole GIFs have)"
                           : GifProblem(gif->Error);
            return false;
        }
        if (record == TERMINATE_RECORD_TYPE)
            break;
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) {
                *problem = GifProblem(gif->Error);
                return false;
            }
            if (code == GRAPHICS_EXT_FUNC_CODE && block) {
                haveGcb = DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK;
            }
            auto named = [&](const char* name) {
                return code == APPLICATION_EXT_FUNC_CODE && block && block[0] == 11 &&
                       std::memcmp(block + 1, name, 11) == 0;
            };
            const bool indices = named(kGifIndexExtension);
            const bool holds = named(kGifHoldExtension);
            const bool twins = named(kGifTwinExtension);
            if (indices)
                originalIndex.clear();
            if (twins)
                twinData.clear();
            bool firstData = true;
            while (block) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) {
                    *problem = GifProblem(gif->Error);
                    return false;
                }
                if (indices && block && originalIndex.size() + block[0] <= 256)
                    originalIndex.insert(originalIndex.end(), block + 1, block + 1 + block[0]);
                if (twins && block && twinData.size() < kMaxGifBytes)
                    twinData.insert(twinData.end(), block + 1, block + 1 + block[0]);
                if (holds && block && firstData && block[0] == 2)
                    hold = std::max(1u, static_cast<unsigned int>(block[1] | block[2] << 8));
                firstData = false;
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) {
            *problem = GifProblem(D_GIF_ERR_WRONG_RECORD);
            return false;
        }

        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
            *problem = GifProblem(gif->Error);
            return false;
        }
        const GifImageDesc& desc = gif->Image;
        const unsigned int frameNumber = static_cast<unsigned int>(frames->size());
        if (desc.Width <= 0 || desc.Height <= 0 || !SizeAcceptable(desc.Width, desc.Height)) {
            *problem = "frame " + std::to_string(frameNumber) + " has an unusable size " +
                       std::to_string(desc.Width) + " x " + std::to_string(desc.Height);
            return false;
        }
        const ColorMapObject* colours = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (!colours) {
            *problem = "frame " + std::to_string(frameNumber) + " has no colour map";
            return false;
        }
        // The palette index of each entry of the frame's map, found when a pixel first shows
        // it. Without a global map, the first local one is taken whole, as a global one is.
        const bool global = colours == gif->SColorMap;
        const bool whole = global || merger.Palette().empty();
        if (!global && whole)
            merger.Start(colours, globalMap);
        localMaps = localMaps || !global;
        // Which entries pixels have shown matters only once a later map is to be merged: till
        // then nothing is tracked, and the first such map has the frames so far looked over.
        if (!whole && !tracking) {
            for (const IndexedImage& frame : *frames)
                for (unsigned char k : frame.pixels)
                    merger.Shown(k);
            for (unsigned char k : canvas)
                merger.Shown(k);
            tracking = true;
        }
        unsigned char table[256];
        bool known[256];
        std::fill(std::begin(known), std::end(known), !tracking);
        std::memcpy(table, globalMap, sizeof table);
        auto mapped = [&](int index, unsigned char* k) {
            if (!known[index]) {
                if (!whole) {
                    const int placed = merger.Place(colours->Colors[index], globalMap);
                    if (placed < 0)
                        return false;
                    table[index] = static_cast<unsigned char>(placed);
                }
                known[index] = true;
                merger.Shown(table[index]);
            }
            *k = table[index];
            return true;
        };
        constexpr char tooMany[] = "its frames use more than 256 different colours together";
        const int colourCount = colours->ColorCount > 256 ? 256 : colours->ColorCount;
        const int transparent = haveGcb ? gcb.TransparentColor : NO_TRANSPARENT_COLOR;
        const int disposal = haveGcb ? gcb.DisposalMode : DISPOSAL_UNSPECIFIED;
        if (disposal == DISPOSE_PREVIOUS) {
            saved = canvas;
            savedPainted = painted;
            savedUnpainted = unpainted;
        }

        // Rows arrive in the order of the four interlace passes when the frame is interlaced.
        static const int kPassStart[] = {0, 4, 2, 1};
        static const int kPassStep[] = {8, 8, 4, 2};
        const int passes = desc.Interlace ? 4 : 1;
        line.resize(desc.Width);
        for (int pass = 0; pass < passes; pass++) {
            const int start = desc.Interlace ? kPassStart[pass] : 0;
            const int step = desc.Interlace ? kPassStep[pass] : 1;
            for (int row = start; row < desc.Height; row += step) {
                if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR) {
                    *problem = GifProblem(gif->Error);
                    return false;
                }
                const long long y = static_cast<long long>(desc.Top) + row;
                if (y >= height)
                    continue;
                for (int col = 0; col < desc.Width; col++) {
                    const long long x = static_cast<long long>(desc.Left) + col;
                    const int index = line[col];
                    if (x >= width || index == transparent)
                        continue;
                    if (index >= colourCount) {
                        *problem = "frame " + std::to_string(frameNumber) + " uses colour " +
                                   std::to_string(index) + ", beyond its colour map of " +
                                   std::to_string(colourCount);
                        return false;
                    }
                    if (!known[index] && !mapped(index, &table[index])) {
                        *problem = tooMany;
                        return false;
                    }
                    canvas[static_cast<size_t>(y) * width + x] = table[index];
                }
                // What the row painted, in a loop of its own so as not to slow the one above.
                for (int col = 0; unpainted > 0 && col < desc.Width; col++) {
                    const long long x = static_cast<long long>(desc.Left) + col;
                    const size_t at = static_cast<size_t>(y) * width + x;
                    if (x < width && line[col] != transparent && painted[at] == 0) {
                        painted[at] = 1;
                        unpainted--;
                    }
                }
            }
        }

        // Pixels written with a twin of the transparent entry get that entry's index back.
        if (twinData.size() > 2 && twinData[0] < colourCount && twinData[1] < colourCount &&
            TwinPixels(twinData, static_cast<size_t>(desc.Width) * desc.Height, &twinPixels)) {
            auto at = [&](size_t p, size_t* offset) {
                const size_t x = static_cast<size_t>(desc.Left) + p % desc.Width;
                const size_t y = static_cast<size_t>(desc.Top) + p / desc.Width;
                *offset = y * width + x;
                return x < width && y < height;
            };
            size_t offset = 0;
            unsigned char shown = 0, own = 0;
            if (!mapped(twinData[1], &shown) || !mapped(twinData[0], &own)) {
                *problem = tooMany;
                return false;
            }
            bool right = true;
            for (size_t p : twinPixels)
                right = right && (!at(p, &offset) || canvas[offset] == shown);
            if (right)
                for (size_t p : twinPixels)
                    if (at(p, &offset))
                        canvas[offset] = own;
        }
        twinData.clear();

        const unsigned int delay = haveGcb ? static_cast<unsigned int>(gcb.DelayTime) : 0;
        if (held + hold * (area + (unpainted > 0 ? area : 0)) > kMaxGifBytes) {
            *problem = "its frames are too many to hold in memory together";
            return false;
        }
        for (unsigned int k = 0; k < hold; k++) {
            IndexedImage frame;
            frame.width = width;
            frame.height = height;
            frame.pixels = canvas;
            if (unpainted > 0)
                frame.painted = painted;
            held += frame.pixels.size() + frame.painted.size();
            // In steps of 10 ms, the first frames taking what does not share out evenly.
            frame.delayMs = (delay / hold + (k < delay % hold ? 1 : 0)) * 10;
            frames->push_back(std::move(frame));
        }

        if (disposal == DISPOSE_BACKGROUND) {
            for (int row = 0; row < desc.Height && desc.Top + row < static_cast<int>(height);
                 row++) {
                const size_t y = static_cast<size_t>(desc.Top) + row;
                for (int col = 0; col < desc.Width && desc.Left + col < static_cast<int>(width);
                     col++) {
                    canvas[y * width + desc.Left + col] = background;
                    if (keepPainted && painted[y * width + desc.Left + col] == 1) {
                        painted[y * width + desc.Left + col] = 0;
                        unpainted++;
                    }
                }
            }
        } else if (disposal == DISPOSE_PREVIOUS) {
            canvas.swap(saved);
            painted.swap(savedPainted);
            unpainted = savedUnpainted;
        }
        // A control block and a hold govern the one image that follows them.
        haveGcb = false;
        hold = 1;
    }

    if (frames->empty()) {
        *problem = "it holds no picture";
        return false;
    }
    std::vector<Rgb> palette = merger.Palette();
    if (!localMaps)
        RestoreIndices(originalIndex, frames, &palette);
    for (IndexedImage& frame : *frames)
        frame.palette = palette;
    return true;
}

// Reads a PNG into `out`: indices and palette, or with `byColour` 4 bytes a pixel.
bool ReadPngAs(const char* path, bool byColour, IndexedImage* out, std::string* problem)
{
    *out = IndexedImage();
    std::unique_ptr<FILE, int (*)(FILE*)> file(OpenInput(path, problem), std::fclose);
    if (!file)
        return false;
    unsigned char signature[8];
    size_t got = std::fread(signature, 1, sizeof signature, file.get());
    if (got < sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0) {
        *problem = "it is not a PNG file";
        return false;
    }
    std::rewind(file.get());

    PngState state;
    state.byColour = byColour;
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, PngError, PngWarning);
    if (state.png)
        state.info = png_create_info_struct(state.png);
    if (!state.png || !state.info) {
        png_destroy_read_struct(state.png ? &state.png : nullptr, nullptr, nullptr);
        *problem = "there is not enough memory to read it";
        return false;
    }
    std::vector<png_bytep> rows;
    bool ok = ReadPngC(file.get(), &state, out, &rows);
    png_destroy_read_struct(&state.png, &state.info, nullptr);
    if (!ok) {
        if (state.notIndexed)
            *problem = kNotIndexed;
        else if (state.tooLarge)
            *problem = SizeProblem(state.width, state.height);
        else if (std::feof(file.get()))
            *problem = "it is truncated (the file ends inside the image)";
        else if (OutOfMemory(state.message))
            *problem = "there is not enough memory to read it";
        else
            *problem = std::string("it is damaged (") + state.message + ")";
        *out = IndexedImage();
        return false;
    }
    return true;
}

} // namespace

bool IsPng(const unsigned char* bytes, size_t size)
{
    return size >= 8 && png_sig_cmp(bytes, 0, 8) == 0;
}

bool ReadPng(const char* path, IndexedImage* out, std::string* problem)
{
    if (!ReadPngAs(path, false, out, problem))
        return false;
    for (size_t i = 0; i < out->pixels.size(); i++) {
        if (out->pixels[i] >= out->palette.size()) {
            *problem = "pixel " + std::to_string(i % out->width) + "," +
                       std::to_string(i / out->width) + " uses colour " +
                       std::to_string(out->pixels[i]) + ", beyond its palette of " +
                       std::to_string(out->palette.size()) + " colours";
            *out = IndexedImage();
            return false;
        }
    }
    return true;
}

bool ReadPngColours(const char* path, RgbaImage* out, std::string* problem)
{
    IndexedImage image;
    *out = RgbaImage();
    if (!ReadPngAs(path, true, &image, problem))
        return false;
    out->width = image.width;
    out->height = image.height;
    out->pixels = std::move(image.pixels);
    return true;
}

bool ReadGif(const char* path, std::vector<IndexedImage>* frames, std::string* problem,
             bool painted)
{
    frames->clear();
    if (ReadGifFrames(path, frames, problem, painted))
        return true;
    frames->clear();
    return false;
}

} // namespace vorn
