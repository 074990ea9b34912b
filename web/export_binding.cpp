// The page's downloads: the animation as an animated GIF and one frame as an indexed PNG, made
// by wsatool's own encoding over zlib, libpng and giflib compiled to WebAssembly, so that each
// is the same bytes `wsatool export` writes with the same options. A module of its own, loaded
// when the first download is asked for.
#include "fileio/colour.h"
#include "fileio/cps.h"
#include "image/encode.h"
#include "inspect/animation.h"
#include "inspect/palette.h"

#include <emscripten.h>

#include <string>
#include <vector>

namespace {

struct Result
{
    std::vector<unsigned char> bytes;
    std::string text; // why nothing was made, or what was wrong with the frames
};

Result& Last()
{
    static Result result;
    return result;
}

// What a download is made of: the animation, the colours the page shows it in, and the screen
// under it (empty for none).
struct Inputs
{
    vorn::Animation animation;
    std::vector<vorn::Rgb> colours;
    std::vector<unsigned char> screen;

    const unsigned char* Base() const { return screen.empty() ? nullptr : screen.data(); }
};

// The screen under the animation: the CPS picture in `picture` (null for none), as export
// --base reads one (its indices; a damaged one as far as it decodes).
bool Under(const unsigned char* picture, size_t pictureSize, std::vector<unsigned char>* screen)
{
    if (!picture)
        return true;
    vorn::CpsPicture decoded;
    std::string problem;
    if (!vorn::DecodeCps(picture, pictureSize, &decoded, &problem)) {
        Last().text = "the picture under it is not a valid CPS picture: " + problem;
        return false;
    }
    *screen = std::move(decoded.pixels);
    return true;
}

// The animation in `bytes`; its colours: its own palette, else the palette file's (when
// `palette` is not null), else the VGA default; the CPS picture in `picture` under it (null for
// none).
bool Prepare(const unsigned char* bytes, size_t size, const unsigned char* palette,
             size_t paletteSize, const unsigned char* picture, size_t pictureSize, Inputs* in)
{
    Result& r = Last();
    r.bytes.clear();
    r.text.clear();
    if (!vorn::ParseAnimation(std::vector<unsigned char>(bytes, bytes + size), &in->animation,
                              &r.text))
        return false;
    // A palette file that wsatool export -p would refuse refuses the download too, whether the
    // animation needs its colours or not.
    unsigned char fileColours[vorn::kPaletteSize];
    std::string problem;
    if (palette &&
        !vorn::DecodeWholePalette(std::vector<unsigned char>(palette, palette + paletteSize),
                                  fileColours, &problem)) {
        r.text = "cannot use the palette file: " + problem;
        return false;
    }
    unsigned char sixBit[vorn::kPaletteSize];
    vorn::ShownColours(vorn::OwnPalette(in->animation), palette ? fileColours : nullptr, sixBit);
    in->colours = vorn::SixBitToRgb(sixBit, false);
    return Under(picture, pictureSize, &in->screen);
}

// Whether the picture of `h` enlarged by `scale` fits a GIF (`gif`) or a PNG; if not, the reason
// is the download's text, as wsatool gives it.
bool Fits(const vorn::WsaHeader& h, unsigned int scale, bool gif)
{
    Last().text = vorn::PictureSizeProblem(1ull * h.width * scale, 1ull * h.height * scale, gif);
    return Last().text.empty();
}

int Finish(bool encoded, const std::vector<vorn::DamagedFrame>& damaged)
{
    Result& r = Last();
    for (const vorn::DamagedFrame& d : damaged)
        r.text += "frame " + std::to_string(d.frame) + " is damaged: " + d.why + "\n";
    if (!encoded)
        r.bytes.clear();
    return encoded;
}

} // namespace

extern "C" {

// The animation in `bytes` as `wsatool export FILE -o OUT.gif --scale SCALE --delay DELAY_MS`,
// with --once unless `loop`, --loop-frame when `loopFrame`, -p for the palette file in
// `palette` (null for none) and --base for the CPS picture in `picture` (null for none). 1 when
// made (VornExportBytes), 0 with the reason in VornExportText.
EMSCRIPTEN_KEEPALIVE int VornExportGif(const unsigned char* bytes, size_t size,
                                       const unsigned char* palette, size_t paletteSize,
                                       const unsigned char* picture, size_t pictureSize,
                                       unsigned int scale, unsigned int delayMs, int loop,
                                       int loopFrame)
{
    Inputs in;
    if (!Prepare(bytes, size, palette, paletteSize, picture, pictureSize, &in))
        return 0;
    const vorn::WsaHeader& h = in.animation.header;
    // As --loop-frame.
    const vorn::ExportedFrames frames = vorn::FramesToExport(h, loopFrame != 0);
    const vorn::WsaHeader played = frames.withLoop ? vorn::WithLoopFramePlayed(h) : h;
    const unsigned int count = frames.count;
    Last().text = vorn::NothingToExport(count, h, !loopFrame && frames.loopExportable);
    if (!Last().text.empty())
        return 0;
    if (!Fits(h, scale, true))
        return 0;
    vorn::GifFrames settings;
    settings.scale = scale;
    settings.delayMs = delayMs;
    settings.gif.loopForever = loop != 0;
    settings.playback.header = &played;
    settings.playback.base = in.Base();
    std::vector<vorn::DamagedFrame> damaged;
    const bool encoded = vorn::EncodeGif(in.animation, in.colours, 0, count, settings,
                                         &Last().bytes, &damaged, &Last().text);
    const std::string shortDelay = vorn::ShortGifDelayWarning(delayMs);
    if (encoded && !shortDelay.empty())
        Last().text += "warning: " + shortDelay + "\n";
    return Finish(encoded, damaged);
}

// Frame `frame` as `wsatool export FILE -o OUT%d.png --range FRAME:FRAME --scale SCALE
// [--loop-frame] [-p PALETTE] [--base PICTURE]` writes it.
EMSCRIPTEN_KEEPALIVE int VornExportPng(const unsigned char* bytes, size_t size,
                                       const unsigned char* palette, size_t paletteSize,
                                       const unsigned char* picture, size_t pictureSize,
                                       unsigned int frame, unsigned int scale)
{
    Inputs in;
    if (!Prepare(bytes, size, palette, paletteSize, picture, pictureSize, &in))
        return 0;
    const vorn::WsaHeader& h = in.animation.header;
    Last().text = vorn::NothingToExport(h.PlayableFrames(), h, false);
    if (Last().text.empty() && frame >= h.PlayableFrames())
        Last().text = vorn::RangeOutside(frame, std::to_string(frame), h.PlayableFrames());
    if (!Last().text.empty())
        return 0;
    if (!Fits(h, scale, false))
        return 0;
    std::vector<vorn::DamagedFrame> damaged;
    vorn::Playback playback;
    playback.base = in.Base();
    return Finish(vorn::EncodeFramePng(in.animation, playback, in.colours, frame, scale, {},
                                       &Last().bytes, &damaged, &Last().text),
                  damaged);
}

EMSCRIPTEN_KEEPALIVE const unsigned char* VornExportBytes()
{
    return Last().bytes.data();
}

EMSCRIPTEN_KEEPALIVE size_t VornExportSize()
{
    return Last().bytes.size();
}

EMSCRIPTEN_KEEPALIVE const char* VornExportText()
{
    return Last().text.c_str();
}

} // extern "C"
