// Played frames as image files in memory: the animated GIF of `wsatool export` and one frame as
// an indexed PNG. The web page's downloads are made by the same functions.
#pragma once

#include "anim/player.h"
#include "image/gif_encode.h"
#include "image/image_read.h"
#include "image/image_write.h"
#include "inspect/animation.h"
#include "inspect/report.h"

#include <functional>
#include <string>
#include <vector>

namespace vorn {

// Why a picture of `width` x `height` pixels is not written as a GIF (`gif`) or a PNG, or ""
// when it can be. Checked before anything is allocated for the picture.
std::string PictureSizeProblem(unsigned long long width, unsigned long long height, bool gif);

// The frames an export of `header` writes: those the viewer plays and, when `loopFrame` asks for
// it, the loop frame the file stores (in any layout), unless its table entry ends it before it
// begins or, with `loopReached` false, the file is cut before it.
struct ExportedFrames
{
    vorn::LoopFrame loop;        // the loop frame the file stores
    bool loopExportable = false; // it can be exported
    bool withLoop = false;       // and is
    unsigned int count = 0;      // the frames asked for
};
ExportedFrames FramesToExport(const vorn::WsaHeader& header, bool loopFrame,
                              bool loopReached = true);

// The warning a GIF of frames `delayMs` long calls for, or "": a GIF keeps delays in hundredths
// of a second, and browsers and most players show a frame of one hundredth (10 to 14 ms) for
// 100 ms, as if it gave none.
std::string ShortGifDelayWarning(unsigned long delayMs);

// Why `frames` frames of the animation `header` give nothing to export ("has no frames to
// export", "its frames have no pixels (0 x 200)", or, when `loopLeftOut` says a loop frame that
// could be exported was not asked for, that it is exported when asked for), or "" when they
// give something.
std::string NothingToExport(unsigned int frames, const vorn::WsaHeader& header, bool loopLeftOut);

// "the range FIRST:LAST lies outside its frames 0 to N", for `available` frames (at least 1);
// `last` as the user gave it, "" for a range open at its end.
std::string RangeOutside(unsigned long first, const std::string& last, unsigned int available);

// What is played: `header` (the animation's own when null; one with its stored loop frame
// played, for instance) over the 320 x 200 screen `base` (null: a screen of colour 0).
struct Playback
{
    const vorn::WsaHeader* header = nullptr;
    const unsigned char* base = nullptr;
};

struct GifFrames
{
    unsigned int scale = 1;     // each pixel a scale x scale block
    unsigned int delayMs = 100; // each frame's time, in steps of 10 ms
    Playback playback;
    GifSettings gif; // its `uses` are counted here unless `gif.fast`
};

// The rows of the frame enlarged by `scale` that the delta of report `f` reached (none for a
// frame that changed nothing): outside them the frame is the one before it.
ChangedRows RowsReached(const vorn::WsaHeader& h, const vorn::FrameReport& f, unsigned int scale);

// Brings `scaled`, the frame buffer `frame` enlarged by `scale` (rows of width x scale bytes),
// up to the frame that report `f` applied: every row when `whole`, else only the rows its delta
// reached (none for a frame that changed nothing), since the others are as they were.
void RescaleFrame(const vorn::WsaHeader& h, const unsigned char* frame, unsigned int scale,
                  const vorn::FrameReport& f, bool whole, unsigned char* scaled);

// Plays frames 0 to `last` of `playback`, adding the damaged ones to `damaged` in order
// (they are applied as far as they decode), and hands each frame from `first` on to `use`: its
// number, its pixels enlarged by `scale` (rows of width x scale bytes) and the rows in which
// they may differ from the frame handed before (every row for the first). Stops, returning
// false, when `use` returns false.
bool PlayFrames(const Animation& animation, const Playback& playback, unsigned int first,
                unsigned int last, unsigned int scale, std::vector<DamagedFrame>* damaged,
                const std::function<bool(unsigned int, const unsigned char*, ChangedRows)>& use);

// Adds to `uses` (see GifSettings) how often frames `first` to `first + count - 1` of `playback`
// store each colour index: every pixel of the first, then each pixel that differs from the
// frame before. Frames that change no pixel are not looked at. Stops, returning false, as soon
// as `stop` (when given) returns true.
bool CountFrameUses(const Animation& animation, const Playback& playback, unsigned int first,
                    unsigned int count, std::vector<size_t>* uses,
                    const std::function<bool()>& stop = nullptr);

// Plays the animation from its first frame and encodes frames `first` to `first + count - 1`
// (below the player's FrameCount()) as one animated GIF into `out`. Frames that are damaged,
// among all those played, are added to `damaged` in order; they are applied as far as they
// decode and encoded all the same. False, with `problem` set, when the GIF cannot be written.
bool EncodeGif(const Animation& animation, const std::vector<Rgb>& colours, unsigned int first,
               unsigned int count, const GifFrames& settings, std::vector<unsigned char>* out,
               std::vector<DamagedFrame>* damaged, std::string* problem);

// Frame `frame` (below the player's FrameCount()) as an indexed PNG enlarged by `scale`, under
// the row filter that suits it (PngSettings::chooseFilter), as export writes a sequence's first
// frame. As EncodeGif otherwise.
bool EncodeFramePng(const Animation& animation, const Playback& playback,
                    const std::vector<Rgb>& colours, unsigned int frame, unsigned int scale,
                    PngSettings png, std::vector<unsigned char>* out,
                    std::vector<DamagedFrame>* damaged, std::string* problem);

} // namespace vorn
