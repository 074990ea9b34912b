// wsatool make: a WSA file from indexed PNG files (one a frame) or one animated GIF.
#include "cli.h"
#include "commands.h"
#include "image_read.h"
#include "output.h"

#include "anim/wsa_format.h"
#include "anim/wsa_writer.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kHelp[] =
    "Usage: wsatool make -o OUT.wsa [OPTIONS] IMAGE...\n"
    "\n"
    "Creates a WSA animation from indexed (palette) PNG files of equal size, one a frame in\n"
    "the order given, or from one animated GIF.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE      the WSA file to write (an existing file is kept unless --force)\n"
    "  --layout 14|12|10|8    the header layout, in bytes (default 14)\n"
    "  --position X,Y         where the frames go on the 320 x 200 screen (14- and 12-byte\n"
    "                         layouts; default 0,0)\n"
    "  --loop                 append the loop frame, from the last picture back to the first\n"
    "                         (14-byte layout)\n"
    "  --palette embed|none   embed the first image's palette in 6 bits, or leave it out\n"
    "                         (default embed where the layout has room for it: 14 and 10)\n"
    "  --continue             the first image is a picture already on screen: frame 0 stores\n"
    "                         nothing and frame 1 changes that picture into the second image\n"
    "  --force                replace OUT.wsa if it exists\n"
    "  --style best|original  how frames are compressed: best (default), or the greedy style\n"
    "                         of the original tools, for comparing sizes\n"
    "  --verbose              print a one-line summary of what was written\n"
    "  -h, --help             this text\n"
    "\n"
    "Exit status: 0 written, 1 an input was unusable or the output could not be written,\n"
    "2 a usage error.\n";

enum class PaletteChoice
{
    Default,
    Embed,
    None,
};

struct MakeOptions
{
    std::string output;
    unsigned int layout = 14;
    bool positionGiven = false;
    unsigned int x = 0, y = 0;
    bool loop = false;
    bool continuation = false;
    bool force = false;
    bool verbose = false;
    PaletteChoice palette = PaletteChoice::Default;
    vorn::EncodeStyle style = vorn::EncodeStyle::Best;
    std::vector<std::string> inputs;
};

const char kUsageLine[] = "Usage: wsatool make -o OUT.wsa [OPTIONS] IMAGE...\n";

int UsageError(const std::string& text)
{
    return wsatool::UsageError(text, kUsageLine, "make");
}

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
    wsatool::ArgScanner args(argc, argv);
    while (args.Next()) {
        const char* value = nullptr;
        std::string problem;
        if (!args.IsOption()) {
            o->inputs.push_back(args.Current());
        } else if (args.Is("-h") || args.Is("--help")) {
            *help = true;
            return 0;
        } else if (args.Is("--loop")) {
            o->loop = true;
        } else if (args.Is("--continue")) {
            o->continuation = true;
        } else if (args.Is("--force")) {
            o->force = true;
        } else if (args.Is("--verbose")) {
            o->verbose = true;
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

    if (o->output.empty())
        return UsageError("no output file (-o OUT.wsa)");
    if (o->inputs.empty())
        return UsageError("no input images");
    const std::string layout = std::to_string(o->layout) + "-byte layout";
    if (o->positionGiven && !LayoutHasPosition(o->layout))
        return UsageError("the " + layout + " stores no position (--position needs 14 or 12)");
    if (vorn::FindWsaLayout(o->layout)->position == vorn::PositionField::Bytes &&
        (o->x > 255 || o->y > 255))
        return UsageError("the 12-byte layout stores positions up to 255,255");
    if (o->loop && !vorn::FindWsaLayout(o->layout)->playsLoopFrame)
        return UsageError("only the 14-byte layout plays a loop frame (--loop needs 14)");
    if (o->palette == PaletteChoice::Embed && !LayoutHasPalette(o->layout))
        return UsageError("the " + layout + " has no room for a palette");
    return -1;
}

enum class ImageKind
{
    Png,
    Gif,
    Other,
};

// The kind of image in `path`, by its first bytes. False, with `problem` set, when the file
// cannot be read.
bool IdentifyImage(const std::string& path, ImageKind* kind, std::string* problem)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *problem = std::strerror(errno);
        return false;
    }
    unsigned char magic[8] = {};
    const size_t got = std::fread(magic, 1, sizeof magic, file);
    std::fclose(file);
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (got == 8 && std::memcmp(magic, kPng, 8) == 0)
        *kind = ImageKind::Png;
    else if (got >= 6 &&
             (std::memcmp(magic, "GIF87a", 6) == 0 || std::memcmp(magic, "GIF89a", 6) == 0))
        *kind = ImageKind::Gif;
    else
        *kind = ImageKind::Other;
    return true;
}

std::string Size(unsigned int width, unsigned int height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

bool SamePalettes(const std::vector<vorn::Rgb>& a, const std::vector<vorn::Rgb>& b)
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; i++)
        if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b)
            return false;
    return true;
}

// One 8-bit component survives 6 bits when it is the 6-bit value times 4, or that value
// widened to the full range (63 as 255).
bool ExactIn6Bits(unsigned char v)
{
    const unsigned int c = v >> 2;
    return (c << 2) == v || ((c << 2) | (c >> 4)) == v;
}

// The 768-byte 6-bit palette of `colours`, the entries it does not declare black. Warns once,
// naming the colours that lose precision.
std::vector<unsigned char> SixBitPalette(const std::vector<vorn::Rgb>& colours,
                                         const std::string& file)
{
    std::vector<unsigned char> palette(vorn::kPaletteSize, 0);
    std::vector<size_t> lossy;
    for (size_t i = 0; i < colours.size() && i < 256; i++) {
        const vorn::Rgb& c = colours[i];
        palette[3 * i] = c.r >> 2;
        palette[3 * i + 1] = c.g >> 2;
        palette[3 * i + 2] = c.b >> 2;
        if (!ExactIn6Bits(c.r) || !ExactIn6Bits(c.g) || !ExactIn6Bits(c.b))
            lossy.push_back(i);
    }
    if (!lossy.empty()) {
        constexpr size_t kNamed = 12;
        std::string list;
        for (size_t k = 0; k < lossy.size() && k < kNamed; k++)
            list += (k ? ", " : "") + std::to_string(lossy[k]);
        if (lossy.size() > kNamed)
            list += " and " + std::to_string(lossy.size() - kNamed) + " more";
        wsatool::ReportWarning(file, std::string(lossy.size() == 1 ? "colour " : "colours ") +
                                         list + (lossy.size() == 1 ? " loses" : " lose") +
                                         " precision in 6 bits");
    }
    return palette;
}

// Reads the inputs into `frames`. Reports the problem and returns false on the first unusable
// input; `usage` is set when the problem is the combination of inputs, not a file.
bool ReadInputs(const std::vector<std::string>& inputs, std::vector<wsatool::IndexedImage>* frames,
                bool* usage)
{
    *usage = false;
    std::vector<ImageKind> kinds(inputs.size());
    for (size_t i = 0; i < inputs.size(); i++) {
        std::string problem;
        if (!IdentifyImage(inputs[i], &kinds[i], &problem)) {
            wsatool::ReportProblem(inputs[i], problem);
            return false;
        }
        if (kinds[i] == ImageKind::Other) {
            wsatool::ReportProblem(inputs[i], "it is neither a PNG nor a GIF file");
            return false;
        }
        if (kinds[i] == ImageKind::Gif && inputs.size() > 1) {
            UsageError("a GIF must be the only input (" + inputs[i] + ")");
            *usage = true;
            return false;
        }
    }

    if (kinds[0] == ImageKind::Gif) {
        std::string problem;
        if (!wsatool::ReadGif(inputs[0].c_str(), frames, &problem)) {
            wsatool::ReportProblem(inputs[0], problem);
            return false;
        }
        return true;
    }

    frames->resize(inputs.size());
    for (size_t i = 0; i < inputs.size(); i++) {
        std::string problem;
        wsatool::IndexedImage& image = (*frames)[i];
        if (!wsatool::ReadPng(inputs[i].c_str(), &image, &problem)) {
            wsatool::ReportProblem(inputs[i], problem);
            return false;
        }
        const wsatool::IndexedImage& first = (*frames)[0];
        if (i > 0 && (image.width != first.width || image.height != first.height)) {
            wsatool::ReportProblem(
                inputs[i], "its size " + Size(image.width, image.height) + " differs from the " +
                               Size(first.width, first.height) + " of " + inputs[0]);
            return false;
        }
        if (i > 0 && !SamePalettes(image.palette, first.palette))
            wsatool::ReportWarning(inputs[i], "its palette differs from that of " + inputs[0] +
                                                  "; its pixels keep their colour indices");
    }
    return true;
}

} // namespace

int wsatool::RunMake(int argc, char** argv)
{
    MakeOptions options;
    bool help = false;
    const int usage = ParseOptions(argc, argv, &options, &help);
    if (help) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (usage >= 0)
        return usage;

    // Fail before the work when the answer is already known; the write checks again.
    struct stat existing;
    if (!options.force && lstat(options.output.c_str(), &existing) == 0) {
        wsatool::ReportProblem(options.output, wsatool::kExistsAlready);
        return 1;
    }

    std::vector<wsatool::IndexedImage> frames;
    bool usageProblem = false;
    if (!ReadInputs(options.inputs, &frames, &usageProblem))
        return usageProblem ? 2 : 1;

    const wsatool::IndexedImage& first = frames[0];
    const std::string& firstName = options.inputs[0];
    if (first.width > vorn::kScreenWidth || first.height > vorn::kScreenHeight) {
        wsatool::ReportProblem(firstName, "its size " + Size(first.width, first.height) +
                                              " is larger than the 320 x 200 screen");
        return 1;
    }
    if (options.x + first.width > vorn::kScreenWidth ||
        options.y + first.height > vorn::kScreenHeight) {
        wsatool::ReportProblem(firstName, "a " + Size(first.width, first.height) + " frame at " +
                                              std::to_string(options.x) + "," +
                                              std::to_string(options.y) +
                                              " does not fit the 320 x 200 screen");
        return 1;
    }

    const bool embed =
        options.palette == PaletteChoice::Embed ||
        (options.palette == PaletteChoice::Default && LayoutHasPalette(options.layout));
    std::vector<unsigned char> palette;
    if (embed)
        palette = SixBitPalette(first.palette, firstName);

    vorn::WsaWriteOptions write;
    write.headerLength = options.layout;
    write.xpos = options.x;
    write.ypos = options.y;
    write.palette = embed ? palette.data() : nullptr;
    write.loop = options.loop;
    write.continuation = options.continuation;
    write.style = options.style;

    std::vector<std::vector<unsigned char>> pictures;
    pictures.reserve(frames.size());
    for (wsatool::IndexedImage& frame : frames)
        pictures.push_back(std::move(frame.pixels));
    const unsigned int width = first.width, height = first.height;
    frames.clear();

    std::vector<unsigned char> wsa;
    std::string problem;
    if (!vorn::WriteWsa(pictures, width, height, write, &wsa, &problem)) {
        wsatool::ReportProblem(options.output, "cannot be made: " + problem);
        return 1;
    }
    if (!wsatool::WriteFileSafely(options.output, wsa, options.force, &problem)) {
        wsatool::ReportProblem(options.output, problem);
        return 1;
    }
    if (options.verbose)
        std::printf("%s: %zu frames of %s%s, %u-byte layout, %s, %zu bytes\n",
                    options.output.c_str(), pictures.size(), Size(width, height).c_str(),
                    options.loop ? " and a loop frame" : "", options.layout,
                    embed ? "palette embedded" : "no palette", wsa.size());
    return 0;
}
