/*
 * Plays an animation's deltas and hands the resulting pictures to a GIF or PNG writer, with checks
 * beside it that answer with a message, or "" when nothing stands in the way. Both encoders go
 * through PlayFrames, which starts at frame 0 whatever frame is wanted, because a delta only
 * changes the picture left by those before it. The row range each report gives then limits the
 * work, from enlarging pixels to the writer's search for changes. A GIF that is not fast plays
 * everything twice, since its colour table is written before the first picture.
 */
#include "image/encode.h"

#include "anim/player.h"
#include "codec/limits.h"
#include "gfx/pixel_scale.h"
#include "image/image_write.h"

#include <algorithm>

namespace vorn {
namespace {

// The side limit of PNGs is the one libpng applies by default when reading, so every PNG
// written here can be read back.
constexpr unsigned long long kMaxPngSide = 1000000;
// A GIF stores width and height in 16 bits each.
constexpr unsigned long long kMaxGifSide = 65535;

} // namespace

ExportedFrames FramesToExport(const vorn::WsaHeader& header, bool loopFrame, bool loopReached)
{
    ExportedFrames f;
    f.loop = vorn::StoredLoopFrame(header);
    f.loopExportable = f.loop.stored && !f.loop.backwards && loopReached;
    f.withLoop = loopFrame && f.loopExportable;
    f.count = header.numFrames + (f.withLoop ? 1 : 0);
    return f;
}

std::string ShortGifDelayWarning(unsigned long delayMs)
{
    // GifWriter rounds to hundredths with (delayMs + 5) / 10, so 15 ms becomes 2 (20 ms) while 14
    // ms becomes 1 (10 ms).
    if (delayMs >= 15)
        return "";
    return "browsers and most players show a GIF frame of 10 ms for 100 ms; 20 ms is the shortest "
           "they keep";
}

std::string NothingToExport(unsigned int frames, const vorn::WsaHeader& header, bool loopLeftOut)
{
    if (frames == 0 && !loopLeftOut)
        return "has no frames to export";
    if (header.width == 0 || header.height == 0)
        return "its frames have no pixels (" + std::to_string(header.width) + " x " +
               std::to_string(header.height) + ")";
    // No frames at this point means `loopLeftOut` is true. The size test comes first so that
    // --loop-frame is not suggested for pictures without pixels.
    if (frames == 0)
        return "has no frames to export but its loop frame, which is exported only when asked "
               "for (--loop-frame)";
    return "";
}

std::string RangeOutside(unsigned long first, const std::string& last, unsigned int available)
{
    // `available` is unsigned, so it must be at least 1 or the subtraction wraps.
    return "the range " + std::to_string(first) + ":" + last + " lies outside its frames 0 to " +
           std::to_string(available - 1);
}

std::string PictureSizeProblem(unsigned long long width, unsigned long long height, bool gif)
{
    const unsigned long long side = gif ? kMaxGifSide : kMaxPngSide;
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width > side || height > side)
        return "the picture would be too large (" + size + "; at most " + std::to_string(side) +
               " on a side)";
    // The side test above keeps this product within 64 bits: at most 1000000 x 1000000 is 10^12.
    if (width * height > vorn::kMaxOutputPixels)
        return "the picture would be too large (" + size + " is " + std::to_string(width * height) +
               " pixels; at most " + std::to_string(vorn::kMaxOutputPixels) + ")";
    return "";
}

ChangedRows RowsReached(const vorn::WsaHeader& h, const vorn::FrameReport& f, unsigned int scale)
{
    const size_t width = h.width;
    ChangedRows rows{0, 0};
    if (width == 0 || !f.Unchanged()) {
        // The changed pixel offsets are rounded outwards to whole rows. At width 320, offsets 330
        // to 650 give top 330 / 320 = 1 and end 969 / 320 = 3, so rows 1 and 2; at scale 2 that
        // becomes 2 to 6. A width of 0 takes every row instead of dividing by it.
        const size_t top = width ? f.result.changedBegin / width : 0;
        const size_t end = width ? (f.result.changedEnd + width - 1) / width : h.height;
        rows = {static_cast<unsigned int>(top * scale), static_cast<unsigned int>(end * scale)};
    }
    return rows;
}

void RescaleFrame(const vorn::WsaHeader& h, const unsigned char* frame, unsigned int scale,
                  const vorn::FrameReport& f, bool whole, unsigned char* scaled)
{
    const size_t width = h.width, scaledWidth = width * scale;
    size_t top = 0, rows = h.height;
    if (!whole && width > 0) {
        // Scale 1 keeps the rows in source units, as ScalePixels reads them. The target offset
        // scales both ways: row 10 of a 320-wide frame at scale 3 starts at 10 * 3 * 960 = 28800.
        const ChangedRows reached = RowsReached(h, f, 1);
        top = reached.begin;
        rows = reached.end - reached.begin;
    }
    vorn::ScalePixels(frame + top * width, width, width, rows, scale,
                      scaled + top * scale * scaledWidth, scaledWidth);
}

bool PlayFrames(const Animation& animation, const Playback& playback, unsigned int first,
                unsigned int last, unsigned int scale, std::vector<DamagedFrame>* damaged,
                const std::function<bool(unsigned int, const unsigned char*, ChangedRows)>& use)
{
    const vorn::WsaHeader& h = playback.header ? *playback.header : animation.header;
    vorn::Player player(h, animation.data.data(), playback.base);
    // Stays empty at scale 1, where `use` gets the player's own buffer. Otherwise this one buffer
    // serves every frame, so `use` must copy whatever it wants to keep.
    std::vector<unsigned char> scaled(scale > 1 ? player.FrameSize() * scale * scale : 0);
    bool scaledIsCurrent = false; // `scaled` shows the frame buffer as it stands
    for (unsigned int i = 0; i <= last && i < player.FrameCount(); i++) {
        const vorn::FrameReport f = player.Apply(i);
        if (f.result.damaged)
            damaged->push_back({i, f.result.why});
        if (i < first) {
            scaledIsCurrent = false;
            continue;
        }
        const unsigned char* picture = player.FrameBuffer();
        if (scale > 1) {
            // The first frame handed on is enlarged whole, as `scaled` holds nothing yet; later
            // ones redo only the rows their delta reached.
            RescaleFrame(h, picture, scale, f, !scaledIsCurrent, scaled.data());
            scaledIsCurrent = true;
            picture = scaled.data();
        }
        // The first picture has no predecessor in the output, so its own delta's rows would say
        // too little; the default ChangedRows stands for all rows.
        if (!use(i, picture, i > first ? RowsReached(h, f, scale) : ChangedRows{}))
            return false;
    }
    return true;
}

bool CountFrameUses(const Animation& animation, const Playback& playback, unsigned int first,
                    unsigned int count, std::vector<size_t>* uses,
                    const std::function<bool()>& stop)
{
    const vorn::WsaHeader& h = playback.header ? *playback.header : animation.header;
    vorn::Player player(h, animation.data.data(), playback.base);
    const size_t end = std::min<size_t>(static_cast<size_t>(first) + count, player.FrameCount());
    const size_t area = player.FrameSize();
    std::vector<unsigned char> previous;
    for (size_t i = 0; i < end; i++) {
        if (stop && stop())
            return false;
        const vorn::FrameReport report = player.Apply(i);
        // An unchanged frame is skipped only once `previous` is filled: the first frame of the
        // range counts in full even if its delta did nothing.
        if (i < first || (report.Unchanged() && !previous.empty()))
            continue;
        const unsigned char* frame = player.FrameBuffer();
        if (previous.empty()) {
            CountGifUses(nullptr, frame, area, uses);
            previous.assign(frame, frame + area);
            continue;
        }
        // Pixels outside what the delta reached are as they were.
        const size_t begin = report.result.changedBegin, n = report.result.changedEnd - begin;
        CountGifUses(previous.data() + begin, frame + begin, n, uses);
        // Keeps `previous` equal to the frame just counted. Without it, a pixel going 5, 7, 5
        // would be compared with the old 5 and its last change missed.
        std::copy(frame + begin, frame + begin + n, previous.begin() + begin);
    }
    return true;
}

bool EncodeGif(const Animation& animation, const std::vector<Rgb>& colours, unsigned int first,
               unsigned int count, const GifFrames& settings, std::vector<unsigned char>* out,
               std::vector<DamagedFrame>* damaged, std::string* problem)
{
    const vorn::WsaHeader& h =
        settings.playback.header ? *settings.playback.header : animation.header;
    GifSettings gif = settings.gif;
    // The colour table holds the indices shown, most stored first, so a first pass counts them.
    if (!gif.fast)
        CountFrameUses(animation, settings.playback, first, count, &gif.uses);
    GifWriter writer;
    if (!writer.Begin(out, h.width * settings.scale, h.height * settings.scale, colours, gif,
                      problem))
        return false;
    // `count` must be at least 1, or `first + count - 1` falls before `first`, and wraps when
    // `first` is 0. Finish writes the last picture, which the writer holds back, and runs only if
    // every AddFrame succeeded; after a failure `out` may hold part of a GIF.
    return PlayFrames(animation, settings.playback, first, first + count - 1, settings.scale,
                      damaged,
                      [&](unsigned int, const unsigned char* picture, ChangedRows changed) {
                          return writer.AddFrame(picture, settings.delayMs, problem, changed);
                      }) &&
           writer.Finish(problem);
}

bool EncodeFramePng(const Animation& animation, const Playback& playback,
                    const std::vector<Rgb>& colours, unsigned int frame, unsigned int scale,
                    PngSettings png, std::vector<unsigned char>* out,
                    std::vector<DamagedFrame>* damaged, std::string* problem)
{
    const vorn::WsaHeader& h = playback.header ? *playback.header : animation.header;
    const unsigned int w = h.width * scale, hh = h.height * scale;
    // With `first` and `last` both `frame`, the earlier frames are played but only this one
    // reaches WritePng.
    return PlayFrames(animation, playback, frame, frame, scale, damaged,
                      [&](unsigned int, const unsigned char* picture, ChangedRows) {
                          png.chooseFilter = true;
                          return WritePng(out, w, hh, picture, colours, png, problem);
                      });
}

} // namespace vorn
