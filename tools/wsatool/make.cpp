// wsatool make: a WSA file from indexed PNG files (one a frame) or one animated GIF.
#include "cli.h"
#include "commands.h"
#include "image/image_read.h"
#include "image/threads.h"
#include "inspect/contents.h"
#include "inspect/palette.h"
#include "interrupt.h"
#include "output.h"
#include "palette_from.h"

#include "anim/wsa_format.h"
#include "anim/wsa_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Turns indexed PNGs or one GIF into a WSA animation in memory, then writes it out in one step.
// RunMake parses the options, checks that the output name is free and hands over to Make, which
// loads the optional target palette, reads the pictures through ReadInputs, checks that the frame
// fits the screen and passes the pixels to the WSA writer. ReadInputs works in two passes, headers
// first and pixels second, so that a wrong size is usually refused before any decoding. Signals
// are polled between the stages, which is why CatchInterruptions has to run before Make. A failure
// is reported where it is found, and callers pass on just a status or false.
const char kHelp[] =
    "Usage: wsatool make -o OUT.wsa [OPTIONS] IMAGE...\n"
    "\n"
    "Creates a WSA animation from indexed (palette) PNG files of equal size, one a frame in\n"
    "the order given, or from one animated GIF; with --palette-from, from pictures in any\n"
    "colours. An IMAGE may be a member of a game archive, ARCHIVE:MEMBER.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE      the WSA file to write (an existing file is kept unless --force)\n"
    "  --layout 14|12|10|8    the header layout, in bytes (default 14)\n"
    "  --position X,Y         where the frames go on the 320 x 200 screen (14- and 12-byte\n"
    "                         layouts; default 0,0)\n"
    "  --loop                 append the loop frame, from the last picture back to the first\n"
    "                         (in any layout; the viewer plays it in the 14-byte layout only)\n"
    "  --palette embed|none   embed the first image's palette in 6 bits (or that of\n"
    "                         --palette-from), or leave it out (default embed where the\n"
    "                         layout has room for it: 14 and 10)\n"
    "  --palette-from FILE    read the images by colour (RGB, RGBA, grey or indexed PNG, or\n"
    "                         GIF) and give each pixel the first entry of its colour, at 6-bit\n"
    "                         precision, in the palette of FILE: a palette file, a CPS\n"
    "                         picture or a WSA file with a palette, or an indexed PNG. A\n"
    "                         colour it lacks is refused\n"
    "  --nearest              with --palette-from: a colour the palette lacks takes the\n"
    "                         closest entry; the pixels so moved are counted on stderr\n"
    "  --transparent-index N  with --palette-from: the index of fully transparent pixels\n"
    "                         (default 0)\n"
    "  --continue             the first image is a picture already on screen: frame 0 stores\n"
    "                         nothing and frame 1 changes that picture into the second image\n"
    "  --force                replace OUT.wsa if it exists\n"
    "  --style best|original  how frames are compressed: best (default), or the greedy style\n"
    "                         of the original tools, for comparing sizes\n"
    "  -j N                   pictures decoded and frames encoded at once (1 to 1024;\n"
    "                         default: every core); the file is the same whatever N is\n"
    "  --verbose              print a one-line summary of what was written\n"
    "  -h, --help             this text\n"
    "\n"
    "Exit status: 0 written, 1 an input was unusable or the output could not be written,\n"
    "2 a usage error.\n";

// Default and Embed differ on a layout without room for a palette: Default quietly leaves the
// palette out, while Embed, being an explicit wish, is a usage error.
enum class PaletteChoice
{
    Default,
    Embed,
    None,
};

// Filled by ParseOptions and read-only afterwards. Repeating an option replaces its earlier value,
// while inputs accumulate in command line order, which becomes the frame order.
struct MakeOptions
{
    std::string output;
    unsigned int layout = 14;
    // Kept apart from x and y because 0,0 is also the default: an explicit "--position 0,0" must
    // still be refused on a layout that stores no position.
    bool positionGiven = false;
    unsigned int x = 0, y = 0;
    bool loop = false;
    bool continuation = false;
    bool force = false;
    bool verbose = false;
    PaletteChoice palette = PaletteChoice::Default;
    std::string paletteFrom; // the palette RGB pictures are mapped to, when given
    bool nearest = false;
    // Index 0 is both the default and a valid choice, so this flag is what shows that the option
    // was given without --palette-from.
    bool transparentGiven = false;
    unsigned int transparentIndex = 0;
    vorn::EncodeStyle style = vorn::EncodeStyle::Best;
    unsigned long threads = 0; // 0: one a core
    std::vector<std::string> inputs;
};

const char kUsageLine[] = "Usage: wsatool make -o OUT.wsa [OPTIONS] IMAGE...\n";

// The returned status matters to ParseOptions alone; ReadInputs drops it and sets its `usage`
// flag, which Make turns into 2.
int UsageError(const std::string& text)
{
    return wsatool::UsageError(text, kUsageLine, "make");
}

// The lookup result is dereferenced unchecked, so `layout` must be one that FindWsaLayout knows.
// ParseOptions ensures this before it stores a layout.
bool LayoutHasPosition(unsigned int layout)
{
    return vorn::FindWsaLayout(layout)->position != vorn::PositionField::None;
}

bool LayoutHasPalette(unsigned int layout)
{
    return vorn::FindWsaLayout(layout)->palette;
}

// "X,Y", each 0 to 65535.
bool ParsePosition(const std::string& text, unsigned int* x, unsigned int* y)
{
    // For "12,40" the comma is at 2 and the halves are "12" and "40". Both are parsed into locals
    // first, so a bad Y leaves the caller's x and y as they were.
    const size_t comma = text.find(',');
    unsigned long a = 0, b = 0;
    if (comma == std::string::npos ||
        !wsatool::ParseNumber(text.substr(0, comma).c_str(), 0, 65535, &a) ||
        !wsatool::ParseNumber(text.substr(comma + 1).c_str(), 0, 65535, &b))
        return false;
    *x = static_cast<unsigned int>(a);
    *y = static_cast<unsigned int>(b);
    return true;
}

// Returns -1 when the options are usable, else the exit status after a usage message.
int ParseOptions(int argc, char** argv, MakeOptions* o, bool* help)
{
    *help = false;
    // The loop checks each value by itself; rules that involve several options wait until it has
    // ended.
    wsatool::ArgScanner args(argc, argv);
    while (args.Next()) {
        const char* value = nullptr;
        std::string problem;
        if (!args.IsOption()) {
            o->inputs.push_back(args.Current());
        } else if (args.Is("-h") || args.Is("--help")) {
            *help = true;
            // Help ends the parsing at once, so later arguments and the checks below are skipped
            // and "make --help" works without inputs. An invalid option placed before it is still
            // reported first.
            return 0;
        } else if (args.Is("--loop")) {
            o->loop = true;
        } else if (args.Is("--continue")) {
            o->continuation = true;
        } else if (args.Is("--force")) {
            o->force = true;
        } else if (args.Is("--verbose")) {
            o->verbose = true;
        } else if (args.Is("--nearest")) {
            o->nearest = true;
        } else if (args.Takes("--palette-from", &value, &problem)) {
            // A null value after Takes has matched means that the option came without a usable
            // argument, and `problem` holds the message. The other options with a value follow the
            // same pattern.
            if (!value)
                return UsageError(problem);
            // An empty paletteFrom stands for "option not given" in the later tests, so an empty
            // name would silently turn the mapping off.
            if (!*value)
                return UsageError("the --palette-from file name is empty");
            o->paletteFrom = value;
        } else if (args.Takes("--transparent-index", &value, &problem)) {
            unsigned long index = 0;
            if (!value)
                return UsageError(problem);
            if (!wsatool::ParseNumber(value, 0, 255, &index))
                return UsageError(std::string("--transparent-index takes 0 to 255, not '") + value +
                                  "'");
            o->transparentIndex = static_cast<unsigned int>(index);
            o->transparentGiven = true;
        } else if (args.Takes("-o", &value, &problem) || args.Takes("--output", &value, &problem)) {
            if (!value)
                return UsageError(problem);
            if (!*value)
                return UsageError("the output file name is empty");
            o->output = value;
        } else if (args.Takes("--layout", &value, &problem)) {
            unsigned long layout = 0;
            if (!value)
                return UsageError(problem);
            // The range lets numbers such as 9 or 11 through; the lookup is what refuses them. It
            // also guarantees the non-null result that the layout helpers count on.
            if (!wsatool::ParseNumber(value, 8, 14, &layout) ||
                !vorn::FindWsaLayout(static_cast<unsigned int>(layout)))
                return UsageError(std::string("--layout takes 14, 12, 10 or 8, not '") + value +
                                  "'");
            o->layout = static_cast<unsigned int>(layout);
        } else if (args.Takes("--position", &value, &problem)) {
            if (!value)
                return UsageError(problem);
            if (!ParsePosition(value, &o->x, &o->y))
                return UsageError(std::string("--position takes X,Y (two numbers), not '") + value +
                                  "'");
            o->positionGiven = true;
        } else if (args.Takes("--palette", &value, &problem)) {
            if (!value)
                return UsageError(problem);
            if (!std::strcmp(value, "embed"))
                o->palette = PaletteChoice::Embed;
            else if (!std::strcmp(value, "none"))
                o->palette = PaletteChoice::None;
            else
                return UsageError(std::string("--palette takes embed or none, not '") + value +
                                  "'");
        } else if (args.Takes("-j", &value, &problem)) {
            if (!value)
                return UsageError(problem);
            // 0 is outside the accepted range because a stored 0 means that no count was given.
            if (!wsatool::ParseNumber(value, 1, 1024, &o->threads))
                return UsageError(std::string("-j takes a whole number from 1 to 1024, not '") +
                                  value + "'");
        } else if (args.Takes("--style", &value, &problem)) {
            if (!value)
                return UsageError(problem);
            if (!std::strcmp(value, "best"))
                o->style = vorn::EncodeStyle::Best;
            else if (!std::strcmp(value, "original"))
                o->style = vorn::EncodeStyle::Original;
            else
                return UsageError(std::string("--style takes best or original, not '") + value +
                                  "'");
        } else {
            return UsageError(std::string("unknown option '") + args.Current() + "'");
        }
    }

    // Checked after the loop so that the order of options does not matter: "--position 5,5
    // --layout 10" and the reverse are refused alike.
    if (o->output.empty())
        return UsageError("no output file (-o OUT.wsa)");
    if (o->inputs.empty())
        return UsageError("no input images");
    const std::string layout = std::to_string(o->layout) + "-byte layout";
    if (o->positionGiven && !LayoutHasPosition(o->layout))
        return UsageError("the " + layout + " stores no position (--position needs 14 or 12)");
    // This layout has one byte for each coordinate, so 256 cannot be stored. Passing here does not
    // mean that the frame fits: Y = 255 is accepted now and refused by Make, which knows the
    // picture's size.
    if (vorn::FindWsaLayout(o->layout)->position == vorn::PositionField::Bytes &&
        (o->x > 255 || o->y > 255))
        return UsageError("the 12-byte layout stores positions up to 255,255");
    // With both options given and no palette file, the message names --nearest.
    if (o->paletteFrom.empty() && (o->nearest || o->transparentGiven))
        return UsageError(std::string(o->nearest ? "--nearest" : "--transparent-index") +
                          " maps colours to a palette: it needs --palette-from FILE");
    // Tests the explicit choice only; Default is settled in Make, where it follows the layout.
    if (o->palette == PaletteChoice::Embed && !LayoutHasPalette(o->layout))
        return UsageError("the " + layout + " has no room for a palette");
    // -1 cannot be mistaken for an exit status, since those are 0 or more; RunMake tests for that.
    return -1;
}

// Selects the reader: a GIF supplies all the frames from one file, a PNG one frame each. Other is
// refused by ReadInputs, not by IdentifyImage.
enum class ImageKind
{
    Png,
    Gif,
    Other,
};

// The kind of image in `path` and the size its header declares, from its first bytes, before
// anything of its pixels is read: the 320 x 200 limit needs no decoding. `width` and `height`
// stay 0 when the header does not say (the reader then finds what is wrong). False, with
// `problem` set, when the file cannot be read.
bool IdentifyImage(const std::string& path, ImageKind* kind, unsigned int* width,
                   unsigned int* height, std::string* problem)
{
    FILE* file = vorn::OpenInput(path, problem);
    if (!file)
        return false;
    // PNG: the signature, then the IHDR chunk (length, "IHDR", width and height big-endian).
    // GIF: "GIF87a" or "GIF89a", then the logical screen's width and height little-endian.
    unsigned char head[24] = {};
    // A file shorter than 24 bytes is no error here. `got` tells how much of the zero-filled
    // buffer is real, and the size fields are used only when they were read in full.
    const size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    auto big = [&](size_t at) {
        return (static_cast<unsigned long>(head[at]) << 24) | (head[at + 1] << 16) |
               (head[at + 2] << 8) | head[at + 3];
    };
    *width = *height = 0;
    if (vorn::IsPng(head, got)) {
        *kind = ImageKind::Png;
        // The height occupies bytes 20 to 23, so all 24 bytes are needed. Bytes 00 00 01 40 at
        // offset 16 give a width of 0x140 = 320. A value cut to the maximum below is still far
        // larger than the screen, so ReadInputs refuses it.
        if (got == 24 && std::memcmp(head + 12, "IHDR", 4) == 0) {
            // Sizes beyond 2^31 are not PNG sizes: the reader refuses those files.
            *width = static_cast<unsigned int>(std::min(big(16), 0x7FFFFFFFul));
            *height = static_cast<unsigned int>(std::min(big(20), 0x7FFFFFFFul));
        }
    } else if (got >= 6 &&
               (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0)) {
        *kind = ImageKind::Gif;
        // The size ends at byte 9. Bytes 40 01 at offset 6 give 64 + 256 = 320, the low byte
        // first. With 6 to 9 bytes read the kind is known but the size stays 0.
        if (got >= 10) {
            *width = head[6] | (head[7] << 8);
            *height = head[8] | (head[9] << 8);
        }
    } else {
        *kind = ImageKind::Other;
    }
    // An unknown kind also returns true: the file could be read, and the caller words the refusal.
    return true;
}

std::string Size(unsigned int width, unsigned int height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

// Compares just the entries that both palettes have. One of 4 colours equals one of 16 that starts
// with the same 4, and an empty palette equals any other.
bool SamePalettes(const std::vector<vorn::Rgb>& a, const std::vector<vorn::Rgb>& b)
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; i++)
        if (a[i] != b[i])
            return false;
    return true;
}

// The palette that --palette-from gives, and how pictures are matched to it.
struct TargetPalette
{
    // The file name as given, used in messages about colours and moved pixels.
    std::string name;
    // Filled by LoadPaletteFrom before any picture is read. The decoding threads share it, so it
    // must not change while they run. When a palette is embedded, these bytes are used as they
    // are.
    unsigned char sixBit[vorn::kPaletteSize] = {};
    wsatool::ColourMatch match;
};

// Replaces the colours of `image` by the indices of the target palette; `moved` adds the pixels
// that took the nearest entry. False, with `problem` set, when a colour has no entry.
bool MatchInput(const vorn::RgbaImage& image, const TargetPalette& target, vorn::IndexedImage* out,
                size_t* moved, std::string* problem)
{
    // Counted locally and added to `moved` on success only, so a picture that fails does not
    // change the caller's total.
    size_t n = 0;
    if (!wsatool::MatchColours(image, target.sixBit, target.name, target.match, &out->pixels, &n,
                               problem))
        return false;
    // Set after the match succeeded; on failure `out` keeps its old size and palette, and the
    // caller gives up the whole run.
    out->width = image.width;
    out->height = image.height;
    // The pixels now index the target palette, so the picture's own one would be wrong for them.
    // Make embeds target->sixBit in this case and does not look at this field.
    out->palette.clear();
    *moved += n;
    return true;
}

// Silent when nothing was moved, so callers need not test for zero.
void ReportMoved(const std::string& file, size_t moved, const TargetPalette& target)
{
    if (moved > 0)
        wsatool::ReportWarning(file, std::to_string(moved) + (moved == 1 ? " pixel" : " pixels") +
                                         " took the nearest colour of " + target.name);
}

// Reads the inputs into `frames`: their indices, or with a target palette their colours mapped
// to it. Reports the problem and returns false on the first unusable input; `usage` is set when
// the problem is the combination of inputs, not a file.
bool ReadInputs(const std::vector<std::string>& inputs, const TargetPalette* target,
                unsigned int threads, std::vector<vorn::IndexedImage>* frames, bool* usage)
{
    *usage = false;
    // Counts the pictures given as files. A single GIF passes as one input however many frames it
    // holds.
    if (inputs.size() > vorn::kMaxFrames) {
        UsageError("at most " + std::to_string(vorn::kMaxFrames) +
                   " pictures make one WSA file, not " + std::to_string(inputs.size()));
        *usage = true;
        // The message is already printed; `usage` makes Make return 2 instead of 1.
        return false;
    }
    // Every limit that the headers can tell is checked before any picture is decoded.
    std::vector<ImageKind> kinds(inputs.size());
    unsigned int firstWidth = 0, firstHeight = 0;
    // The first problem in input order ends this pass, so at most one file is reported from it.
    for (size_t i = 0; i < inputs.size(); i++) {
        std::string problem;
        unsigned int width = 0, height = 0;
        if (!IdentifyImage(inputs[i], &kinds[i], &width, &height, &problem)) {
            wsatool::ReportProblem(inputs[i], problem);
            return false;
        }
        if (kinds[i] == ImageKind::Other) {
            wsatool::ReportProblem(inputs[i], "it is neither a PNG nor a GIF file");
            return false;
        }
        // After this test a GIF can only be input 0 with nothing behind it, and several inputs are
        // all PNGs. The decoding below relies on that.
        if (kinds[i] == ImageKind::Gif && inputs.size() > 1) {
            UsageError("a GIF must be the only input (" + inputs[i] + ")");
            *usage = true;
            return false;
        }
        // An undeclared size is 0 and passes; the decoded size is checked later, here against the
        // first picture and in Make against the screen.
        if (width > vorn::kScreenWidth || height > vorn::kScreenHeight) {
            wsatool::ReportProblem(
                inputs[i], "its " +
                               std::string(kinds[i] == ImageKind::Gif ? "logical screen" : "size") +
                               " " + Size(width, height) + " is larger than the 320 x 200 screen");
            return false;
        }
        // The first header sets the size for the rest. If either size is unknown the comparison is
        // skipped and left to the one after decoding.
        if (i == 0) {
            firstWidth = width;
            firstHeight = height;
        } else if (width && height && firstWidth && firstHeight &&
                   (width != firstWidth || height != firstHeight)) {
            wsatool::ReportProblem(inputs[i],
                                   "its size " + Size(width, height) + " differs from the " +
                                       Size(firstWidth, firstHeight) + " of " + inputs[0]);
            return false;
        }
    }

    // Checking the first kind is enough, since a GIF has been shown to be the sole input.
    if (kinds[0] == ImageKind::Gif) {
        std::string problem;
        if (!vorn::ReadGif(inputs[0].c_str(), frames, &problem, target != nullptr)) {
            wsatool::ReportProblem(inputs[0], problem);
            return false;
        }
        if (target) {
            // Summed over all frames, so that an animation gives one warning and not one for each
            // frame.
            size_t moved = 0;
            for (size_t k = 0; k < frames->size(); k++) {
                vorn::IndexedImage& frame = (*frames)[k];
                // The frame is both source and destination: its colours are worked out as the
                // argument, before MatchInput overwrites its indices.
                if (!MatchInput(wsatool::ColoursOf(frame), *target, &frame, &moved, &problem)) {
                    // All frames share one file name, so the message adds the frame number,
                    // counted from 0.
                    wsatool::ReportProblem(inputs[0],
                                           "frame " + std::to_string(k) + ": " + problem);
                    return false;
                }
            }
            ReportMoved(inputs[0], moved, *target);
        }
        return true;
    }

    // The pictures are decoded on `threads` threads, each on its own. What there is to say about
    // them is said afterwards, in their order, up to the first that cannot be used; none is taken
    // after one is found.
    struct Decoded
    {
        // Two flags tell two failures apart: `read` false means that the file could not be
        // decoded, `matched` false after a good read that a colour had no entry. Without a target
        // both are set together.
        bool read = false, matched = false;
        std::string problem;
        unsigned int width = 0, height = 0;
        size_t moved = 0; // pixels that took the nearest colour
    };
    // Both vectors get their full size before the threads start. Each call then touches just the
    // elements of its own index, so no lock is needed; growing either one during the run would
    // invalidate the references held by other threads.
    std::vector<Decoded> decoded(inputs.size());
    frames->resize(inputs.size());
    // The one variable that the workers write in common, hence atomic. It stops further inputs
    // from being taken; pictures already being decoded are finished.
    std::atomic<bool> unusable{false};
    // Nothing is reported from the workers, as the order of messages would then depend on timing.
    // The loop below has to meet a failed input before any that was skipped, so inputs must be
    // taken in ascending order.
    vorn::ForEachOnThreads(
        inputs.size(), threads,
        [&](size_t i) {
            Decoded& d = decoded[i];
            vorn::IndexedImage& image = (*frames)[i];
            if (target) {
                vorn::RgbaImage colours;
                d.read = vorn::ReadPngColours(inputs[i].c_str(), &colours, &d.problem);
                d.width = colours.width;
                d.height = colours.height;
                // The match is skipped after a failed read, so d.problem keeps the reader's
                // message.
                d.matched = d.read && MatchInput(colours, *target, &image, &d.moved, &d.problem);
            } else {
                d.read = d.matched = vorn::ReadPng(inputs[i].c_str(), &image, &d.problem);
                d.width = image.width;
                d.height = image.height;
            }
            // A size that differs from the first picture's does not stop the run here, because
            // picture 0 may still be decoding on another thread; the loop below compares sizes.
            if (!d.matched)
                unusable = true;
        },
        // Checked before each input is taken: after a signal nothing more is opened (an input
        // may be a pipe that never delivers).
        [&] { return unusable || wsatool::Interruption(); });
    // Must come before the reports: an input that was never taken has `read` false and an empty
    // problem, and would be blamed as unreadable.
    if (wsatool::Interruption())
        return false; // the caller says so

    for (size_t i = 0; i < inputs.size(); i++) {
        const Decoded& d = decoded[i];
        if (!d.read) {
            std::string problem = d.problem;
            // The hint is added just for this one problem and only without a target, since the
            // option would not help with a damaged file.
            if (!target && problem == vorn::kNotIndexed)
                problem += " (--palette-from maps its colours to a palette)";
            wsatool::ReportProblem(inputs[i], problem);
            return false;
        }
        // At i = 0 the read test above has already passed, so the first size is a real one
        // whenever it is compared.
        const Decoded& first = decoded[0];
        // Catches what the header pass could not compare because a size was unknown. With a target
        // this comes before the colour test, so a picture with both faults is reported for its
        // size.
        if (i > 0 && (d.width != first.width || d.height != first.height)) {
            wsatool::ReportProblem(inputs[i],
                                   "its size " + Size(d.width, d.height) + " differs from the " +
                                       Size(first.width, first.height) + " of " + inputs[0]);
            return false;
        }
        if (target) {
            if (!d.matched) {
                wsatool::ReportProblem(inputs[i], d.problem);
                return false;
            }
            // Warnings come out in input order, and those for earlier pictures are printed even if
            // a later one fails.
            ReportMoved(inputs[i], d.moved, *target);
            continue;
        }
        if (i == 0)
            continue;
        // A picture may declare fewer entries than the next (PNGs cut to the highest index
        // they use, as wsatool export writes them): the palette takes each entry from the
        // first picture that declares it.
        std::vector<vorn::Rgb>& palette = (*frames)[0].palette;
        // Since i is above 0, this is not the vector that grows below, so its iterators stay valid
        // during the insert.
        const std::vector<vorn::Rgb>& own = (*frames)[i].palette;
        // Only a warning, because the indices are stored unchanged either way; the picture will be
        // shown in the first one's colours.
        if (!SamePalettes(own, palette))
            wsatool::ReportWarning(inputs[i], "its palette differs from that of " + inputs[0] +
                                                  "; its pixels keep their colour indices");
        // With 4 entries so far and 16 here, entries 4 to 15 are appended and 0 to 3 stay as they
        // were. Earlier pictures therefore win wherever both declare an entry.
        if (own.size() > palette.size())
            palette.insert(palette.end(), own.begin() + static_cast<long>(palette.size()),
                           own.end());
    }
    return true;
}

// After a signal: nothing is written.
int Interrupted(const MakeOptions& options, int signal)
{
    std::fprintf(stderr, "wsatool: interrupted by %s; %s not written\n", strsignal(signal),
                 vorn::Printable(options.output).c_str());
    return wsatool::InterruptedStatus(signal);
}

// Reads the inputs and writes the WSA file; returns the exit status.
int Make(const MakeOptions& options)
{
    // A null target means that pictures are taken by index; ReadInputs and the palette choice
    // below both test for it.
    std::unique_ptr<TargetPalette> target;
    if (!options.paletteFrom.empty()) {
        target.reset(new TargetPalette);
        target->name = options.paletteFrom;
        target->match.nearest = options.nearest;
        target->match.transparentIndex = static_cast<int>(options.transparentIndex);
        std::string problem;
        // Loaded before the pictures, both because matching needs it and so that an unusable
        // palette fails before any decoding.
        if (!wsatool::LoadPaletteFrom(target->name.c_str(), target->sixBit, &problem)) {
            wsatool::ReportProblem(target->name, problem);
            return 1;
        }
    }

    // One count serves both decoding and encoding; a stored 0 is replaced here.
    const unsigned int threads =
        options.threads ? static_cast<unsigned int>(options.threads) : vorn::DefaultThreads();
    std::vector<vorn::IndexedImage> frames;
    bool usageProblem = false;
    // A failure that coincides with a signal falls through to the next test, so the run ends as
    // interrupted and not as a bad input.
    if (!ReadInputs(options.inputs, target.get(), threads, &frames, &usageProblem) &&
        !wsatool::Interruption())
        return usageProblem ? 2 : 1;
    // Also reached after a successful read, so that a signal that came late stops the run before
    // encoding.
    if (const int signal = wsatool::Interruption())
        return Interrupted(options, signal);

    const vorn::IndexedImage& first = frames[0];
    const std::string& firstName = options.inputs[0];
    // The header pass let undeclared sizes through; this is the test on the decoded size. It also
    // bounds the sums below.
    if (first.width > vorn::kScreenWidth || first.height > vorn::kScreenHeight) {
        wsatool::ReportProblem(firstName, "its size " + Size(first.width, first.height) +
                                              " is larger than the 320 x 200 screen");
        return 1;
    }
    // A 320 wide frame fits only at X = 0, since 1 + 320 is 321. The sums cannot wrap: X and Y are
    // at most 65535 and the frame is no larger than the screen.
    if (options.x + first.width > vorn::kScreenWidth ||
        options.y + first.height > vorn::kScreenHeight) {
        wsatool::ReportProblem(firstName, "a " + Size(first.width, first.height) + " frame at " +
                                              std::to_string(options.x) + "," +
                                              std::to_string(options.y) +
                                              " does not fit the 320 x 200 screen");
        return 1;
    }

    // With Default, a 14-byte layout embeds the palette and a 12-byte one leaves it out without a
    // message.
    const bool embed =
        options.palette == PaletteChoice::Embed ||
        (options.palette == PaletteChoice::Default && LayoutHasPalette(options.layout));
    std::vector<unsigned char> palette;
    if (embed && target)
        palette.assign(target->sixBit, target->sixBit + vorn::kPaletteSize);
    else if (embed)
        palette = wsatool::SixBitPalette(first.palette, firstName);

    vorn::WsaWriteOptions write;
    write.headerLength = options.layout;
    write.xpos = options.x;
    write.ypos = options.y;
    // A bare pointer into `palette`, which must stay alive and unchanged until WriteWsa returns;
    // null asks for no palette.
    write.palette = embed ? palette.data() : nullptr;
    write.loop = options.loop;
    write.continuation = options.continuation;
    write.style = options.style;
    write.forEachFrame = vorn::FramesOnThreads(threads);

    // The pixels are moved, not copied, so that the pictures are not held in memory twice.
    std::vector<std::vector<unsigned char>> pictures;
    pictures.reserve(frames.size());
    for (vorn::IndexedImage& frame : frames)
        pictures.push_back(std::move(frame.pixels));
    // `first` refers into `frames`, so the size must be copied before the clear. The embedded
    // palette was already taken above; `first` must not be used after this.
    const unsigned int width = first.width, height = first.height;
    frames.clear();

    std::vector<unsigned char> wsa;
    std::string problem;
    // The whole file is built in memory, so an encoding failure leaves the output path untouched.
    if (!vorn::WriteWsa(pictures, width, height, write, &wsa, &problem)) {
        wsatool::ReportProblem(options.output, "cannot be made: " + problem);
        return 1;
    }
    // Encoding can take long; this is the last look for a signal before the output is written.
    if (const int signal = wsatool::Interruption())
        return Interrupted(options, signal);
    if (!wsatool::WriteFileSafely(options.output, wsa, options.force, &problem)) {
        wsatool::ReportProblem(options.output, problem);
        return 1;
    }
    // The count is of input pictures, which is why the loop frame is mentioned separately: 10
    // pictures with --loop print "10 frames of 320 x 200 and a loop frame".
    if (options.verbose)
        std::printf("%s: %zu frames of %s%s, %u-byte layout, %s, %zu bytes\n",
                    vorn::Printable(options.output).c_str(), pictures.size(),
                    Size(width, height).c_str(), options.loop ? " and a loop frame" : "",
                    options.layout, embed ? "palette embedded" : "no palette", wsa.size());
    return 0;
}

} // namespace

// Expects the arguments after the command name, as main passes them, so argv[0] is already an
// option or an input.
int wsatool::RunMake(int argc, char** argv)
{
    MakeOptions options;
    bool help = false;
    const int usage = ParseOptions(argc, argv, &options, &help);
    // Tested before `usage`, though both lead to 0 here: ParseOptions returns without printing the
    // text, so this must do it.
    if (help) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (usage >= 0)
        return usage;

    for (const std::string& input : options.inputs)
        wsatool::NoteInput(input);
    if (!options.paletteFrom.empty())
        wsatool::NoteInput(options.paletteFrom);
    // Fail before the work when the answer is already known; the write checks again.
    std::string problem;
    // A name that is already taken is refused here unless --force was given, which spares the
    // decoding and encoding.
    if (!wsatool::OutputNameFree(options.output, options.force, &problem)) {
        wsatool::ReportProblem(options.output, problem);
        return 1;
    }

    // Make polls Interruption between its stages, so catching has to be set up before it starts.
    wsatool::CatchInterruptions();
    // Running out of memory (many large pictures are held at once) is a failure, not an abort.
    try {
        return Make(options);
    } catch (const std::bad_alloc&) {
        // Handled here and not left to main, whose message could name just the command and not the
        // output file.
        wsatool::ReportProblem(options.output, "cannot be made: out of memory");
        return 1;
    }
}
