// Animated GIF files of indexed frames, LZW included, written here rather than through a
// library: the small files come from choices a library's encoder does not offer (which pixels
// to leave transparent, which of two codes to extend, where to end each code, whether to clear
// a full code table, how each frame is disposed of). It uses no other library and no threads,
// so it builds anywhere the rest of wsatool's encoders do and gives the same bytes everywhere.
#pragma once

#include "image/image_read.h"

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace vorn {

struct GifSettings
{
    // The loop extension; without it a viewer plays the frames once.
    bool loopForever = true;
    // Index 0 transparent: a pixel that turns 0 can then only be cleared by having the frame
    // before it restored when it has been shown, so each frame is held back until the next one
    // tells how it must be disposed of.
    bool transparentZero = false;
    // One fast encoding a frame: the whole colour table, every pixel of the rectangle that
    // changed opaque, no frames merged. Otherwise the smallest of several, chosen frame by
    // frame.
    bool fast = false;
    // How much each colour index is used, 256 numbers: 0 for an index no frame shows, more for
    // one the frames store more often (the pixels where a frame differs from the one before, say).
    // Empty means any index may be shown. The colour table holds only the indices used, the most
    // used first, so that frames of a few common colours take narrow codes; with more than 128
    // used, the table keeps every index in place instead. A renumbered table comes with an
    // extension that gives wsatool's reader the indices back. A frame that shows an index not
    // used is refused.
    std::vector<size_t> uses;
};

// Adds the uses of one frame of `area` pixels to `uses` (made 256 long when empty): each pixel
// that differs from `previous`, or every pixel when there is no frame before (null).
void CountGifUses(const unsigned char* previous, const unsigned char* frame, size_t area,
                  std::vector<size_t>* uses);

// Rows [begin, end) of a picture given to GifWriter::AddFrame, outside which it equals the
// picture of the last AddFrame or RepeatFrame that succeeded (the rows a frame's delta reached,
// say). Rows past the picture's height are ignored; the first picture is looked at whole.
struct ChangedRows
{
    unsigned int begin = 0;
    unsigned int end = UINT_MAX; // every row
};

// An animated GIF with one global colour table, built frame by frame. Each frame after the first
// stores only the rectangle that differs from what a viewer shows at that moment; the first is
// stored whole, so that no viewer shows its own background anywhere. Unless fast, pixels that
// stay as they are may be transparent; in a frame whose changed pixels need every entry of the
// table, that takes an entry of the same colour as another, whose pixels the frame then shows
// through the other, with an extension that gives wsatool's reader their own index back.
class GifWriter
{
public:
    GifWriter();
    ~GifWriter();
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    // `out` receives the file; it is complete after Finish.
    bool Begin(std::vector<unsigned char>* out, unsigned int width, unsigned int height,
               const std::vector<Rgb>& palette, const GifSettings& settings, std::string* problem);
    // A whole picture of width x height bytes, shown for `delayMs` (in steps of 10 ms). With
    // `changed`, the picture is looked at only in those rows and in the rows of the frame
    // before that differ from what a viewer showed under it, so that a frame changing a few
    // rows of a huge picture costs little; the bytes are those written without it.
    bool AddFrame(const unsigned char* pixels, unsigned int delayMs, std::string* problem,
                  ChangedRows changed = {});
    // The picture of the frame before shown again, for `delayMs`, without looking at a picture:
    // frames that change nothing cost next to nothing however large the picture. The bytes
    // are those AddFrame writes for the same picture.
    bool RepeatFrame(unsigned int delayMs, std::string* problem);
    bool Finish(std::string* problem);

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace vorn
