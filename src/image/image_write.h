// Writing indexed PNG files. Animated GIFs are written by gif_encode.h.
#pragma once

#include "image/image_read.h"

#include <cstddef>
#include <string>
#include <vector>

namespace vorn {

enum class PngEffort
{
    // 8 bits a pixel, all 256 colours, zlib's default level.
    Fast,
    // The palette cut after the highest index used, the fewest bits a pixel that hold it, zlib
    // tuned for these pictures.
    Normal,
    // As Normal, compressed with zopfli: many times slower, a tenth or so smaller. Only in builds
    // that have it (PngMaxEffortAvailable).
    Max,
};

// How each row is filtered before compression: unchanged, or each byte less the byte to its
// left (Sub), the byte above it (Up) or whichever of the left, upper and upper left bytes is
// nearest left + upper - upper left (Paeth); or each row under the filter of the five (Average,
// the mean of left and upper, among them) whose differences are smallest in sum (Adaptive).
// Which compresses best depends on the picture.
enum class PngFilter
{
    None,
    Sub,
    Up,
    Paeth,
    Adaptive,
};

struct PngSettings
{
    int transparent = -1; // the index that is fully transparent (0 to 255), or -1
    PngEffort effort = PngEffort::Normal;
    PngFilter filter = PngFilter::None; // the fast effort always leaves the rows unfiltered
    // Instead of `filter`, the one under which the picture compresses smallest: None, Sub and
    // Up are tried at the normal effort, all five at the maximum (the fast effort still leaves
    // the rows unfiltered). A PNG sequence chooses as SequenceFrameChoosesFilter says. Sheets
    // stay unfiltered: trying each filter on a whole sheet would take three times as long, and
    // on these pictures the unfiltered rows won.
    bool chooseFilter = false;
    // At the maximum effort, the threads that may compress a large picture's parts (about 1 MB of
    // rows each) at once; the file is the same on any number.
    unsigned int threads = 1;
};

// Whether frame `n` of a PNG sequence chooses its filter or takes the one the first frame chose.
// The frames of one animation tend to share it, so at the normal effort only the first frame
// chooses. At the maximum effort, where zopfli takes most of the time, every frame does: on the
// ball sample Up, Paeth and Adaptive each win some frames.
bool SequenceFrameChoosesFilter(PngEffort effort, size_t n);

// The filter that `chooseFilter` would pick for `pixels` (as for WritePng); None for the fast
// effort.
PngFilter ChoosePngFilter(unsigned int width, unsigned int height, const unsigned char* pixels,
                          const PngSettings& settings);

// Whether this build can compress with zopfli.
bool PngMaxEffortAvailable();

// zopfli's zlib stream of `size` bytes, as ZopfliCompress writes it when `partSize` is the size
// of the parts zopfli cuts its input in: each part compressed with the bytes before it as its
// window, up to `threads` parts at once, and their bits joined in order, so the stream is the
// same on any number of threads. False when this build has no zopfli.
bool ZopfliCompressInParts(const unsigned char* in, size_t size, size_t partSize,
                           unsigned int threads, std::vector<unsigned char>* out);

// Writes an indexed PNG of `width` x `height` pixels (rows of exactly `width` bytes) in the
// colours of `palette` into `out`; `filterUsed`, when given, receives the row filter it used.
// Whatever the effort, the indices are stored unchanged. False, with `problem` set, when the
// picture cannot be encoded.
bool WritePng(std::vector<unsigned char>* out, unsigned int width, unsigned int height,
              const unsigned char* pixels, const std::vector<Rgb>& palette,
              const PngSettings& settings, std::string* problem, PngFilter* filterUsed = nullptr);

} // namespace vorn
