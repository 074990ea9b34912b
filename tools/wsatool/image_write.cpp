#include "image_write.h"

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

namespace wsatool {
namespace {

// libpng reports errors by longjmp. The jump lands in WritePngRows, whose frame holds nothing
// with a destructor; the message is kept in the job for the caller.
struct PngJob
{
    std::vector<unsigned char>* out;
    unsigned int width, height;
    png_bytepp rows;
    png_colorp colours;
    png_bytep alpha; // tRNS entries, alphaCount of them
    int alphaCount;
    char message[200];
};

void PngError(png_structp png, png_const_charp message)
{
    PngJob* job = static_cast<PngJob*>(png_get_error_ptr(png));
    std::snprintf(job->message, sizeof job->message, "%s", message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngOutput(png_structp png, png_bytep data, size_t length)
{
    PngJob* job = static_cast<PngJob*>(png_get_io_ptr(png));
    try {
        job->out->insert(job->out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        png_error(png, "out of memory");
    }
}

void PngFlush(png_structp) {}

bool WritePngRows(PngJob* job)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, job, PngError, PngWarning);
    if (!png) {
        std::snprintf(job->message, sizeof job->message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, job, PngOutput, PngFlush);
    // Palette images compress best, and fastest, unfiltered.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, job->width, job->height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, job->colours, 256);
    if (job->alphaCount > 0)
        png_set_tRNS(png, info, job->alpha, job->alphaCount, nullptr);
    png_set_rows(png, info, job->rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

int GifOutput(GifFileType* gif, const GifByteType* data, int length)
{
    auto* out = static_cast<std::vector<unsigned char>*>(gif->UserData);
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return length;
}

std::string GifProblem(int code)
{
    const char* text = GifErrorString(code);
    return text ? text : "GIF error " + std::to_string(code);
}

struct Rect
{
    unsigned int x = 0, y = 0, w = 0, h = 0;
};

// The bounding box of the pixels for which `differs(offset)` holds; empty when none does.
template <typename Differs>
Rect BoundingBox(unsigned int width, unsigned int height, Differs differs)
{
    unsigned int left = width, right = 0, top = height, bottom = 0;
    for (unsigned int y = 0; y < height; y++) {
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
    if (top == height)
        return Rect{};
    return Rect{left, top, right - left + 1, bottom - top + 1};
}

Rect Union(const Rect& a, const Rect& b)
{
    if (a.w == 0)
        return b;
    if (b.w == 0)
        return a;
    const unsigned int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return Rect{x, y, std::max(a.x + a.w, b.x + b.w) - x, std::max(a.y + a.h, b.y + b.h) - y};
}

} // namespace

bool WritePng(std::vector<unsigned char>* out, unsigned int width, unsigned int height,
              const unsigned char* pixels, const std::vector<Rgb>& palette, int transparent,
              std::string* problem)
{
    std::vector<png_color> colours(256, png_color{0, 0, 0});
    for (size_t i = 0; i < 256 && i < palette.size(); i++)
        colours[i] = png_color{palette[i].r, palette[i].g, palette[i].b};
    // tRNS holds the alpha of the first entries; those before the transparent one are opaque.
    std::vector<png_byte> alpha(256, 255);
    int alphaCount = 0;
    if (transparent >= 0 && transparent < 256) {
        alpha[transparent] = 0;
        alphaCount = transparent + 1;
    }
    std::vector<png_bytep> rows(height);
    for (unsigned int y = 0; y < height; y++)
        rows[y] = const_cast<png_bytep>(pixels + static_cast<size_t>(y) * width);

    out->clear();
    PngJob job{out, width, height, rows.data(), colours.data(), alpha.data(), alphaCount, ""};
    if (!WritePngRows(&job)) {
        *problem = job.message;
        return false;
    }
    return true;
}

struct GifWriter::State
{
    GifFileType* gif = nullptr;
    unsigned int width = 0, height = 0;
    bool transparentZero = false;
    // What a viewer shows once the frames written so far have been drawn and disposed of.
    std::vector<unsigned char> canvas;
    // The frame held back, the rectangle it must store, and its delay in 1/100 s.
    std::vector<unsigned char> pending;
    Rect pendingRect;
    unsigned int pendingDelay = 0;
    bool hasPending = false;
    std::vector<GifPixelType> line;

    bool Fail(int code, std::string* problem)
    {
        *problem = GifProblem(code);
        return false;
    }

    bool WritePending(Rect rect, int disposal, std::string* problem)
    {
        GraphicsControlBlock control{};
        control.DisposalMode = disposal;
        control.UserInputFlag = false;
        control.DelayTime = static_cast<int>(pendingDelay);
        control.TransparentColor = transparentZero ? 0 : NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_ERROR ||
            EGifPutImageDesc(gif, rect.x, rect.y, rect.w, rect.h, false, nullptr) == GIF_ERROR)
            return Fail(gif->Error, problem);
        // EGifPutLine masks the line in place, so it gets a copy.
        line.resize(rect.w);
        for (unsigned int y = rect.y; y < rect.y + rect.h; y++) {
            std::memcpy(line.data(), pending.data() + static_cast<size_t>(y) * width + rect.x,
                        rect.w);
            if (EGifPutLine(gif, line.data(), static_cast<int>(rect.w)) == GIF_ERROR)
                return Fail(gif->Error, problem);
        }
        canvas.swap(pending);
        if (disposal == DISPOSE_BACKGROUND)
            for (unsigned int y = rect.y; y < rect.y + rect.h; y++)
                std::memset(canvas.data() + static_cast<size_t>(y) * width + rect.x, 0, rect.w);
        return true;
    }
};

GifWriter::GifWriter() : state(new State) {}

GifWriter::~GifWriter()
{
    if (state->gif) {
        int error = 0;
        EGifCloseFile(state->gif, &error);
    }
}

bool GifWriter::Begin(std::vector<unsigned char>* out, unsigned int width, unsigned int height,
                      const std::vector<Rgb>& palette, bool loopForever, bool transparentZero,
                      std::string* problem)
{
    State& s = *state;
    if (width == 0 || height == 0 || width > 65535 || height > 65535) {
        *problem = "a GIF holds 1 to 65535 pixels in each direction";
        return false;
    }
    out->clear();
    int error = 0;
    s.gif = EGifOpen(out, GifOutput, &error);
    if (!s.gif)
        return s.Fail(error, problem);
    s.width = width;
    s.height = height;
    s.transparentZero = transparentZero;
    s.canvas.assign(static_cast<size_t>(width) * height, 0);

    GifColorType colours[256] = {};
    for (size_t i = 0; i < 256 && i < palette.size(); i++)
        colours[i] = GifColorType{palette[i].r, palette[i].g, palette[i].b};
    ColorMapObject* map = GifMakeMapObject(256, colours);
    if (!map) {
        *problem = "out of memory";
        return false;
    }
    EGifSetGifVersion(s.gif, true);
    // Background index 0: what the viewer's frame buffer holds before the first frame, and
    // what a frame disposed of "to the background" leaves.
    const int put =
        EGifPutScreenDesc(s.gif, static_cast<int>(width), static_cast<int>(height), 8, 0, map);
    GifFreeMapObject(map);
    if (put == GIF_ERROR)
        return s.Fail(s.gif->Error, problem);
    if (loopForever) {
        static const char kApplication[] = "NETSCAPE2.0";
        static const unsigned char kLoopForever[3] = {1, 0, 0}; // sub-block 1, count 0
        if (EGifPutExtensionLeader(s.gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
            EGifPutExtensionBlock(s.gif, 11, kApplication) == GIF_ERROR ||
            EGifPutExtensionBlock(s.gif, 3, kLoopForever) == GIF_ERROR ||
            EGifPutExtensionTrailer(s.gif) == GIF_ERROR)
            return s.Fail(s.gif->Error, problem);
    }
    return true;
}

bool GifWriter::AddFrame(const unsigned char* pixels, unsigned int delayMs, std::string* problem)
{
    State& s = *state;
    const size_t area = static_cast<size_t>(s.width) * s.height;
    if (s.hasPending) {
        Rect rect = s.pendingRect;
        int disposal = DISPOSE_DO_NOT;
        if (s.transparentZero) {
            const unsigned char* before = s.pending.data();
            const Rect cleared = BoundingBox(s.width, s.height, [before, pixels](size_t i) {
                return before[i] != 0 && pixels[i] == 0;
            });
            if (cleared.w != 0) {
                rect = Union(rect, cleared);
                disposal = DISPOSE_BACKGROUND;
            }
        }
        if (!s.WritePending(rect, disposal, problem))
            return false;
        const unsigned char* canvas = s.canvas.data();
        s.pendingRect = BoundingBox(s.width, s.height,
                                    [canvas, pixels](size_t i) { return canvas[i] != pixels[i]; });
        // A frame that changes nothing still needs an image: one pixel, unchanged.
        if (s.pendingRect.w == 0)
            s.pendingRect = Rect{0, 0, 1, 1};
    } else {
        // The first frame is stored whole, so that no viewer shows its own background anywhere.
        s.pendingRect = Rect{0, 0, s.width, s.height};
        s.hasPending = true;
    }
    s.pending.assign(pixels, pixels + area);
    s.pendingDelay = std::min((delayMs + 5) / 10, 65535u);
    return true;
}

bool GifWriter::Finish(std::string* problem)
{
    State& s = *state;
    if (s.hasPending && !s.WritePending(s.pendingRect, DISPOSE_DO_NOT, problem))
        return false;
    s.hasPending = false;
    int error = 0;
    GifFileType* gif = s.gif;
    s.gif = nullptr;
    if (EGifCloseFile(gif, &error) == GIF_ERROR)
        return s.Fail(error, problem);
    return true;
}

} // namespace wsatool
