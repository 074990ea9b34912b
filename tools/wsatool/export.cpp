// wsatool export: the frames the viewer plays, as an animated GIF, a sequence of indexed PNGs
// or one PNG sprite sheet; many files at once, in parallel, into a folder.
#include "animation.h"
#include "cli.h"
#include "commands.h"
#include "encode.h"
#include "gfx/pixel_scale.h"
#include "image_write.h"
#include "output.h"
#include "palette.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kUsageLine[] = "Usage: wsatool export FILE... -o OUT [OPTIONS]\n";

const char kHelp[] =
    "Usage: wsatool export FILE -o OUT [OPTIONS]\n"
    "       wsatool export FILE... -o FOLDER/ [--format gif|png|sheet] [-j N] [OPTIONS]\n"
    "\n"
    "Writes the frames the viewer plays (the frame rectangle, not the whole screen).\n"
    "The output's name chooses the form:\n"
    "  OUT.gif              an animated GIF; each frame stores only what changed\n"
    "  OUT.png --sheet      every frame in one PNG sprite sheet\n"
    "  frames/f%03d.png     one indexed PNG per frame, named by frame number (%d, %0Nd;\n"
    "                       %% for a percent sign); the folder is made if missing\n"
    "  FOLDER/              for each FILE: FOLDER/NAME.gif, FOLDER/NAME.png (sheet) or\n"
    "                       FOLDER/NAME-000.png and on (png); the folder is made if missing\n"
    "\n"
    "Options:\n"
    "  -o OUT               the output (required)\n"
    "  -p PALETTE           a raw or compressed palette file, for files without a palette\n"
    "  --palette-override   use -p's palette even for files that have their own\n"
    "  --full-range         6-bit colours as (v << 2) | (v >> 4), white 255, instead of the\n"
    "                       viewer's v x 4\n"
    "  --transparent        index 0 transparent\n"
    "  --scale N            enlarge by N (1 to 8) by repeating pixels\n"
    "  --range A:B          frames A to B, both included (A: and :B leave one end open)\n"
    "  --loop-frame         include the loop frame (it normally repeats frame 0)\n"
    "  --delay MS           GIF: each frame's time in ms, 10 to 655350 in steps of 10\n"
    "                       (default 100, the viewer's)\n"
    "  --once               GIF: play once instead of looping forever\n"
    "  --sheet              OUT.png is a sprite sheet\n"
    "  --columns N          sprite sheet columns (default: about the square root of the\n"
    "                       frame count)\n"
    "  --format F           for a folder: gif (default), png or sheet\n"
    "  -j N                 files converted at once (default: every core)\n"
    "  --force              replace existing files\n"
    "  -h, --help           this text\n"
    "\n"
    "Without a palette of the file's own or -p, the VGA default palette is used, with a\n"
    "warning. Damaged frames are applied as far as they decode and the export is still\n"
    "written. Each file is written under a temporary name and renamed into place.\n"
    "\n"
    "Exit status: 0 when every file converted cleanly, 1 when any was damaged, invalid or\n"
    "could not be written, 2 for a usage error.\n";

// Larger pictures are refused before anything is allocated for them. The side limit is the
// one libpng applies by default when reading, so every PNG written here can be read back.
constexpr unsigned long long kMaxPngSide = 1000000;
constexpr unsigned long long kMaxGifSide = 65535;
constexpr unsigned long long kMaxPictureBytes = 1ull << 30;

enum class Format
{
    Gif,
    PngSequence,
    Sheet,
};

// A frame file name with one number in it: prefix, number (zero-padded to `width`), suffix.
struct Pattern
{
    std::string prefix;
    std::string suffix;
    unsigned int width = 0;

    std::string Name(unsigned int frame) const
    {
        std::string number = std::to_string(frame);
        if (number.size() < width)
            number.insert(0, width - number.size(), '0');
        return prefix + number + suffix;
    }
};

// Reads a name with '%' in it: exactly one %d or %0Nd (N from 1 to 9), and %% for a percent
// sign.
// The text is interpreted here, never handed to printf.
bool ParsePattern(const std::string& text, Pattern* out, std::string* problem)
{
    Pattern p;
    bool found = false;
    std::string* part = &p.prefix;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '%') {
            *part += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            *part += '%';
            i++;
            continue;
        }
        size_t j = i + 1;
        unsigned int width = 0;
        if (j + 1 < text.size() && text[j] == '0' && text[j + 1] >= '1' && text[j + 1] <= '9') {
            width = static_cast<unsigned int>(text[j + 1] - '0');
            j += 2;
        }
        if (j >= text.size() || text[j] != 'd') {
            *problem = "the name '" + text +
                       "' may hold one %d or %0Nd (N from 1 to 9), and %% for a percent sign";
            return false;
        }
        if (found) {
            *problem = "the name '" + text + "' holds more than one frame number";
            return false;
        }
        found = true;
        p.width = width;
        part = &p.suffix;
        i = j;
    }
    if (!found) {
        *problem = "the name '" + text + "' holds no frame number (%d or %0Nd)";
        return false;
    }
    *out = p;
    return true;
}

bool IsFolder(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Anything by that name, a dangling link included.
bool PathExists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

bool EndsWith(const std::string& text, const char* end)
{
    const size_t n = std::strlen(end);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; i++)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != end[i])
            return false;
    return true;
}

// NAME from DIR/NAME.EXT: the file's name without its folder and last extension.
std::string Stem(const std::string& path)
{
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

struct Options
{
    std::vector<std::string> files;
    std::string out;
    bool sheet = false;
    const char* format = nullptr;
    unsigned long columns = 0; // 0: chosen from the frame count
    const char* paletteFile = nullptr;
    bool paletteOverride = false;
    unsigned long delayMs = 100;
    bool once = false;
    unsigned long scale = 1;
    bool transparent = false;
    bool loopFrame = false;
    unsigned long first = 0;
    unsigned long last = ULONG_MAX; // included; ULONG_MAX: the last frame
    bool fullRange = false;
    bool force = false;
    unsigned long jobs = 0; // 0: one per core

    unsigned char paletteSixBit[768] = {}; // -p's colours, once read
};

// One file's conversion: where it goes and in which form.
struct Job
{
    std::string input;
    Format format = Format::Gif;
    std::string target;  // GIF or sheet
    Pattern pattern;     // PNG sequence
    std::string refusal; // set when the job must not run (e.g. its output is another's)
};

enum class Outcome
{
    Converted,
    Damaged,
    Refused,
};

void Note(std::string* messages, const std::string& subject, const std::string& text)
{
    *messages += "wsatool: " + subject + ": " + text + "\n";
}

Outcome ExportFile(const Options& o, const Job& job, std::string* messages)
{
    const std::string& file = job.input;
    if (!job.refusal.empty()) {
        Note(messages, file, job.refusal);
        return Outcome::Refused;
    }
    wsatool::Animation animation;
    bool invalid = false;
    std::string problem;
    if (!wsatool::LoadAnimation(file.c_str(), &animation, &invalid, &problem)) {
        Note(messages, file, problem);
        return Outcome::Refused;
    }
    const vorn::WsaHeader& h = animation.header;

    // The frames: those the viewer plays, the loop frame only when asked for.
    const unsigned int available = h.numFrames + (o.loopFrame && h.looping ? 1 : 0);
    if (available == 0) {
        Note(messages, file, "has no frames to export");
        return Outcome::Refused;
    }
    if (h.width == 0 || h.height == 0) {
        Note(messages, file,
             "its frames have no pixels (" + std::to_string(h.width) + " x " +
                 std::to_string(h.height) + ")");
        return Outcome::Refused;
    }
    const unsigned long last = o.last == ULONG_MAX ? available - 1 : o.last;
    if (o.first >= available || last >= available) {
        Note(messages, file,
             "the range " + std::to_string(o.first) + ":" +
                 (o.last == ULONG_MAX ? std::string() : std::to_string(o.last)) +
                 " lies outside its frames 0 to " + std::to_string(available - 1));
        return Outcome::Refused;
    }
    const unsigned int first = static_cast<unsigned int>(o.first);
    const unsigned int count = static_cast<unsigned int>(last) - first + 1;

    // Sizes, checked before anything is allocated for them.
    const unsigned int scale = static_cast<unsigned int>(o.scale);
    const unsigned long long w = static_cast<unsigned long long>(h.width) * scale;
    const unsigned long long hh = static_cast<unsigned long long>(h.height) * scale;
    unsigned long long columns = 1, rows = 1;
    if (job.format == Format::Sheet) {
        columns =
            o.columns ? o.columns : static_cast<unsigned long long>(std::ceil(std::sqrt(count)));
        columns = std::min<unsigned long long>(std::max(columns, 1ull), count);
        rows = (count + columns - 1) / columns;
    }
    const unsigned long long side = job.format == Format::Gif ? kMaxGifSide : kMaxPngSide;
    if (w * columns > side || hh * rows > side || w * columns * hh * rows > kMaxPictureBytes) {
        Note(messages, file,
             "the picture would be too large (" + std::to_string(w * columns) + " x " +
                 std::to_string(hh * rows) + "; at most " + std::to_string(side) + " on a side)");
        return Outcome::Refused;
    }

    unsigned char sixBit[768];
    if (wsatool::ChooseColours(animation, o.paletteFile ? o.paletteSixBit : nullptr,
                               o.paletteOverride, sixBit) == wsatool::ColourSource::VgaDefault)
        Note(messages, file,
             "warning: it has no palette and none was given with -p; using the VGA default "
             "palette");
    const std::vector<vorn::Rgb> colours = vorn::SixBitToRgb(sixBit, o.fullRange);
    const int transparent = o.transparent ? 0 : -1;

    // Outputs: all checked before any is written, so a refusal leaves nothing half done.
    std::vector<std::string> targets;
    if (job.format == Format::PngSequence)
        for (unsigned int i = 0; i < count; i++)
            targets.push_back(job.pattern.Name(first + i));
    else
        targets.push_back(job.target);
    for (const std::string& t : targets) {
        if (IsFolder(t)) {
            Note(messages, t, "is a folder");
            return Outcome::Refused;
        }
        if (!o.force && PathExists(t)) {
            Note(messages, t, "it exists already (--force replaces it)");
            return Outcome::Refused;
        }
    }

    // A pattern's folder holds the frames; it is made when missing (one level, like mkdir).
    if (job.format == Format::PngSequence) {
        const size_t slash = targets[0].rfind('/');
        const std::string folder = slash == std::string::npos ? "" : targets[0].substr(0, slash);
        if (!folder.empty() && !IsFolder(folder) && mkdir(folder.c_str(), 0777) != 0 &&
            !IsFolder(folder)) {
            Note(messages, folder, std::string("cannot make the folder: ") + std::strerror(errno));
            return Outcome::Refused;
        }
    }

    std::vector<wsatool::DamagedFrame> damaged;
    auto noteDamage = [&] {
        for (const wsatool::DamagedFrame& d : damaged)
            Note(messages, file, "frame " + std::to_string(d.frame) + " is damaged: " + d.why);
    };
    std::vector<unsigned char> bytes;
    bool encoded = false;
    if (job.format == Format::PngSequence) {
        // Each frame's file is written as soon as the frame is played.
        unsigned int written = 0;
        std::string failedTarget;
        encoded = wsatool::PlayFrames(
            animation, first, static_cast<unsigned int>(last), scale, &damaged,
            [&](unsigned int index, const unsigned char* picture) {
                const std::string& target = targets[index - first];
                if (wsatool::WritePng(&bytes, static_cast<unsigned int>(w),
                                      static_cast<unsigned int>(hh), picture, colours, transparent,
                                      &problem) &&
                    wsatool::WriteFileSafely(target, bytes, o.force, &problem)) {
                    written++;
                    return true;
                }
                failedTarget = target;
                return false;
            });
        noteDamage();
        if (!encoded) {
            Note(messages, failedTarget, problem);
            if (written > 0)
                Note(messages, file,
                     "stopped after " + std::to_string(written) + " of " + std::to_string(count) +
                         " frames");
            return Outcome::Refused;
        }
        return damaged.empty() ? Outcome::Converted : Outcome::Damaged;
    }

    if (job.format == Format::Gif) {
        wsatool::GifSettings settings;
        settings.scale = scale;
        settings.delayMs = static_cast<unsigned int>(o.delayMs);
        settings.loopForever = !o.once;
        settings.transparentZero = o.transparent;
        encoded = wsatool::EncodeGif(animation, colours, first, count, settings, &bytes, &damaged,
                                     &problem);
    } else {
        std::vector<unsigned char> sheet(static_cast<size_t>(w * hh * columns * rows));
        wsatool::PlayFrames(animation, first, static_cast<unsigned int>(last), 1, &damaged,
                            [&](unsigned int index, const unsigned char* picture) {
                                const unsigned int n = index - first;
                                const size_t cell =
                                    (n / columns) * hh * (w * columns) + (n % columns) * w;
                                vorn::ScalePixels(picture, h.width, h.width, h.height, scale,
                                                  sheet.data() + cell, w * columns);
                                return true;
                            });
        encoded = wsatool::WritePng(&bytes, static_cast<unsigned int>(w * columns),
                                    static_cast<unsigned int>(hh * rows), sheet.data(), colours,
                                    transparent, &problem);
    }
    noteDamage();
    if (!encoded || !wsatool::WriteFileSafely(job.target, bytes, o.force, &problem)) {
        Note(messages, job.target, problem);
        return Outcome::Refused;
    }
    return damaged.empty() ? Outcome::Converted : Outcome::Damaged;
}

// Runs the jobs on `threads` threads, printing each job's messages when it ends, with a progress
// bar on a terminal.
std::vector<Outcome> RunJobs(const Options& o, const std::vector<Job>& jobs, unsigned int threads,
                             bool progress)
{
    std::vector<Outcome> outcomes(jobs.size(), Outcome::Refused);
    std::atomic<size_t> next{0};
    std::mutex lock;
    size_t done = 0;
    auto drawBar = [&] {
        const size_t width = 30, filled = jobs.empty() ? width : done * width / jobs.size();
        std::fprintf(stderr, "\r[%s%s] %zu/%zu", std::string(filled, '#').c_str(),
                     std::string(width - filled, ' ').c_str(), done, jobs.size());
        std::fflush(stderr);
    };
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
            std::string messages;
            outcomes[i] = ExportFile(o, jobs[i], &messages);
            std::lock_guard<std::mutex> guard(lock);
            done++;
            if (progress)
                std::fputs("\r\033[K", stderr);
            std::fputs(messages.c_str(), stderr);
            if (progress)
                drawBar();
        }
    };
    if (progress)
        drawBar();
    std::vector<std::thread> pool;
    for (unsigned int t = 1; t < threads; t++)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();
    if (progress)
        std::fputs("\r\033[K", stderr);
    return outcomes;
}

bool ParseRange(const char* text, Options* o)
{
    const char* colon = std::strchr(text, ':');
    const std::string a = colon ? std::string(text, colon) : std::string(text);
    const std::string b = colon ? std::string(colon + 1) : a;
    o->first = 0;
    o->last = ULONG_MAX;
    if (!a.empty() && !wsatool::ParseNumber(a.c_str(), 0, 65535, &o->first))
        return false;
    if (!b.empty() && !wsatool::ParseNumber(b.c_str(), 0, 65535, &o->last))
        return false;
    return (!a.empty() || !b.empty()) && o->first <= o->last;
}

} // namespace

int RunExport(int argc, char** argv)
{
    Options o;
    auto usage = [](const std::string& text) {
        return wsatool::UsageError(text, kUsageLine, "export");
    };
    auto badValue = [&](const std::string& option, const char* value, const char* expected) {
        return usage(option + " takes " + expected + ", not '" + value + "'");
    };
    bool haveOut = false;
    wsatool::ArgScanner args(argc, argv);
    while (args.Next()) {
        if (!args.IsOption()) {
            o.files.push_back(args.Current());
            continue;
        }
        static const char* const kFlags[] = {"--sheet",       "--palette-override", "--once",
                                             "--transparent", "--loop-frame",       "--full-range",
                                             "--force"};
        bool* const flags[] = {&o.sheet,     &o.paletteOverride, &o.once, &o.transparent,
                               &o.loopFrame, &o.fullRange,       &o.force};
        static const char* const kValued[] = {"-o",      "-p",        "--delay",  "--scale",
                                              "--range", "--columns", "--format", "-j"};
        if (args.Is("-h") || args.Is("--help")) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        bool known = false;
        for (size_t i = 0; i < sizeof kFlags / sizeof kFlags[0]; i++)
            if (args.Is(kFlags[i]))
                known = *flags[i] = true;
        if (known)
            continue;
        const char* value = nullptr;
        std::string missing;
        std::string option;
        for (const char* name : kValued)
            if (option.empty() && args.Takes(name, &value, &missing))
                option = name;
        if (option.empty())
            return usage(std::string("unknown option '") + args.Current() + "'");
        if (!value)
            return usage(missing);
        if (option == "-o") {
            o.out = value;
            haveOut = true;
        } else if (option == "-p") {
            o.paletteFile = value;
        } else if (option == "--delay") {
            if (!wsatool::ParseNumber(value, 10, 655350, &o.delayMs))
                return badValue(option, value, "milliseconds from 10 to 655350");
        } else if (option == "--scale") {
            if (!wsatool::ParseNumber(value, 1, 8, &o.scale))
                return badValue(option, value, "a whole number from 1 to 8");
        } else if (option == "--range") {
            if (!ParseRange(value, &o))
                return badValue(option, value, "A:B, A: or :B with frame numbers A <= B");
        } else if (option == "--columns") {
            if (!wsatool::ParseNumber(value, 1, 65535, &o.columns))
                return badValue(option, value, "a whole number from 1 to 65535");
        } else if (option == "--format") {
            if (std::strcmp(value, "gif") && std::strcmp(value, "png") &&
                std::strcmp(value, "sheet"))
                return badValue(option, value, "gif, png or sheet");
            o.format = value;
        } else if (option == "-j") {
            if (!wsatool::ParseNumber(value, 1, 1024, &o.jobs))
                return badValue(option, value, "a whole number from 1 to 1024");
        }
    }

    if (o.files.empty())
        return usage("no input files");
    if (!haveOut)
        return usage("no output given (-o OUT)");
    if (o.out.empty())
        return usage("the output name is empty");
    if (o.paletteOverride && !o.paletteFile)
        return usage("--palette-override needs a palette (-p PALETTE)");
    if (o.sheet && o.format && std::strcmp(o.format, "sheet") != 0)
        return usage(std::string("--sheet contradicts --format ") + o.format);

    // One file to a named output, or any number into a folder.
    const bool toFolder = o.out.back() == '/' || IsFolder(o.out) || o.files.size() > 1;
    std::vector<Job> jobs;
    if (!toFolder) {
        if (o.format)
            return usage("--format chooses the form of the files in a folder (-o FOLDER/); "
                         "for one file the output's name chooses it");
        Job job;
        job.input = o.files[0];
        if (o.out.find('%') != std::string::npos) {
            std::string problem;
            if (!ParsePattern(o.out, &job.pattern, &problem))
                return usage(problem);
            if (!EndsWith(job.pattern.suffix, ".png"))
                return usage("a pattern names PNG files with a frame number, such as "
                             "frames/f%03d.png, not '" +
                             o.out + "'");
            if (o.sheet)
                return usage("--sheet writes one PNG; a pattern names one PNG per frame");
            job.format = Format::PngSequence;
        } else if (EndsWith(o.out, ".gif")) {
            if (o.sheet)
                return usage("--sheet writes a PNG, not '" + o.out + "'");
            job.format = Format::Gif;
            job.target = o.out;
        } else if (EndsWith(o.out, ".png")) {
            if (!o.sheet)
                return usage("'" + o.out +
                             "' is one picture: add --sheet for a sprite sheet of "
                             "every frame, or name one PNG per frame with a pattern such as " +
                             o.out.substr(0, o.out.size() - 4) + "-%03d.png");
            job.format = Format::Sheet;
            job.target = o.out;
        } else {
            return usage("cannot tell the form from the name '" + o.out +
                         "': use NAME.gif, NAME.png with --sheet, a pattern such as "
                         "frames/f%03d.png, or a folder ending in /");
        }
        jobs.push_back(job);
    } else {
        if (o.out.find('%') != std::string::npos && !IsFolder(o.out))
            return usage("with several files, -o names a folder, not a pattern");
        if (!IsFolder(o.out)) {
            if (o.out.back() != '/')
                return usage("with several files, -o names a folder (end it with /)");
            if (mkdir(o.out.c_str(), 0777) != 0 && !IsFolder(o.out)) {
                wsatool::ReportProblem(o.out, std::string("cannot make the folder: ") +
                                                  std::strerror(errno));
                return 1;
            }
        }
        std::string folder = o.out;
        if (folder.back() != '/')
            folder += '/';
        const std::string form = o.sheet ? "sheet" : o.format ? o.format : "gif";
        std::map<std::string, std::string> taken; // output name, the input that has it
        for (const std::string& input : o.files) {
            Job job;
            job.input = input;
            const std::string stem = folder + Stem(input);
            if (form == "gif") {
                job.format = Format::Gif;
                job.target = stem + ".gif";
            } else if (form == "sheet") {
                job.format = Format::Sheet;
                job.target = stem + ".png";
            } else {
                job.format = Format::PngSequence;
                job.pattern.prefix = stem + "-";
                job.pattern.width = 3;
                job.pattern.suffix = ".png";
                job.target = stem + "-*.png";
            }
            auto [it, fresh] = taken.emplace(job.target, input);
            if (!fresh)
                job.refusal = "its output " + job.target + " would be that of " + it->second;
            jobs.push_back(job);
        }
    }

    if (o.paletteFile) {
        bool damaged = false;
        std::string problem;
        if (!wsatool::LoadPaletteFile(o.paletteFile, o.paletteSixBit, &damaged, &problem)) {
            wsatool::ReportProblem(o.paletteFile, problem);
            return 1;
        }
        if (damaged)
            wsatool::ReportWarning(o.paletteFile, wsatool::kDamagedPaletteWarning);
    }

    unsigned int threads = o.jobs ? static_cast<unsigned int>(o.jobs)
                                  : std::max(1u, std::thread::hardware_concurrency());
    threads = std::min<unsigned int>(threads, static_cast<unsigned int>(jobs.size()));
    const bool progress = toFolder && isatty(STDERR_FILENO);
    const std::vector<Outcome> outcomes = RunJobs(o, jobs, threads, progress);

    size_t converted = 0, damaged = 0, refused = 0;
    for (Outcome outcome : outcomes)
        (outcome == Outcome::Converted ? converted
         : outcome == Outcome::Damaged ? damaged
                                       : refused)++;
    if (toFolder)
        std::printf("%zu converted, %zu damaged, %zu refused\n", converted, damaged, refused);
    return converted == outcomes.size() ? 0 : 1;
}
