// wsatool export's command line: its help, its options, and the summary of a batch. What goes
// where is planned in export_plan, the files are converted in export_jobs.
#include "base_picture.h"
#include "cli.h"
#include "commands.h"
#include "export_jobs.h"
#include "image/encode.h"
#include "image/threads.h"
#include "inspect/palette.h"
#include "interrupt.h"
#include "output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// UsageError prints this directly before its pointer to --help, with no line break of its own in
// between, so the text must end in one.
const char kUsageLine[] = "Usage: wsatool export FILE... -o OUT [OPTIONS]\n";

// The limits quoted here, such as 1 to 8 for --scale and 10 to 655350 for --delay, are written
// again in RunExport's parsing and must change with it.
const char kHelp[] =
    "Usage: wsatool export FILE -o OUT [OPTIONS]\n"
    "       wsatool export FILE... -o FOLDER/ [--format gif|png|sheet] [-j N] [OPTIONS]\n"
    "\n"
    "Writes the frames the viewer plays (the frame rectangle, not the whole screen).\n"
    "The output's name chooses the form:\n"
    "  OUT.gif              an animated GIF; each frame stores only what changed\n"
    "  OUT.png --sheet      every frame in one PNG sprite sheet\n"
    "  OUT.png              the one frame of a file that has one\n"
    "  frames/f%03d.png     one indexed PNG per frame, named by frame number (%d, %0Nd;\n"
    "                       %% for a percent sign); missing folders are made\n"
    "  FOLDER/              for each FILE: FOLDER/NAME.gif, FOLDER/NAME.png (sheet) or\n"
    "                       FOLDER/NAME-000.png and on (png); the folder is made if missing\n"
    "\n"
    "A FILE may be a member of a game archive, ARCHIVE:MEMBER. An archive named alone stands\n"
    "for every WSA file in it and goes to a folder: FOLDER/ARCHIVE/MEMBER.gif and so on.\n"
    "\n"
    "Options:\n"
    "  -o OUT               the output (required)\n"
    "  -p PALETTE           a raw or compressed palette file or a CPS picture with a\n"
    "                       palette, for files without a palette\n"
    "  --palette-override   use -p's palette even for files that have their own\n"
    "  --palettes DIR       for a file without a palette, the palette of the same name\n"
    "                       (NAME.PAL, NAME.COL or NAME.CPS) in DIR, beside the file or in\n"
    "                       its archive; -p is then the fallback\n"
    "  --palette-map FILE   lines 'ANIMATION PALETTE' (# comments) pairing files with\n"
    "                       palettes whose names differ\n"
    "  --full-range         6-bit colours as (v << 2) | (v >> 4), white 255, instead of the\n"
    "                       viewer's v x 4\n"
    "  --transparent        index 0 transparent\n"
    "  --scale N            enlarge by N (1 to 8) by repeating pixels\n"
    "  --range A:B          frames A to B, both included (A: and :B leave one end open)\n"
    "  --base PICTURE       the screen the animation is drawn over, for files that continue\n"
    "                       a picture (frame 0 stores no data): a 320 x 200 indexed PNG, a\n"
    "                       CPS picture or a WSA file whose last frame is the screen; the\n"
    "                       frame rectangle is cut from it at the animation's position\n"
    "  --loop-frame         include the loop frame the file stores, in any layout (it\n"
    "                       normally repeats frame 0; the viewer plays it in the 14-byte\n"
    "                       layout only)\n"
    "  --delay MS           GIF: each frame's time in ms, 10 to 655350 in steps of 10\n"
    "                       (default 100, the viewer's)\n"
    "  --once               GIF: play once instead of looping forever\n"
    "  --sheet              OUT.png is a sprite sheet\n"
    "  --columns N          sprite sheet columns (default: as many as fit in 16384 pixels,\n"
    "                       which keeps the rows of consecutive frames close and small)\n"
    "  --fast               the quickest encoding instead of the smallest files: every GIF\n"
    "                       pixel that changed stored opaque, all 256 colours, no frames\n"
    "                       merged; PNGs of 8 bits a pixel at zlib's default level\n"
    "  --png-effort E       normal (default) or max: much slower, smaller PNGs (zopfli)\n"
    "  --format F           for a folder: gif (default), png or sheet; for one file it\n"
    "                       may only agree with the output's name\n"
    "  -j N                 threads (default: every core): files converted at once, and a\n"
    "                       PNG sequence's frames on the threads no file takes\n"
    "  --force              replace existing files (never folders, devices, fifos or\n"
    "                       sockets; a symbolic link is replaced, not written through)\n"
    "  --skip-existing      keep outputs already there and convert only what is missing\n"
    "  --salvage            for a file cut short (its table points past its end): write the\n"
    "                       frames wholly in it and the first cut frame as far as it\n"
    "                       decodes; the exit status is 1\n"
    "  -h, --help           this text\n"
    "\n"
    "Without a palette of the file's own or -p, the VGA default palette is used, with a\n"
    "warning. With --palettes or --palette-map each file's palette and why it was chosen are\n"
    "reported. Damaged frames are applied as far as they decode and the export is still\n"
    "written. Each file is written under a temporary name and renamed into place; a PNG\n"
    "sequence takes its names once every frame is written. Ctrl-C, SIGTERM and SIGHUP stop\n"
    "the run between frames: temporary files are removed, the files not done are counted,\n"
    "and the status is 130, 143 or 129. A second signal ends the run at once, still removing\n"
    "the temporary files and the empty folders it made.\n"
    "\n"
    "Exit status: 0 when every file converted cleanly, 1 when any was damaged, invalid or\n"
    "could not be written, 2 for a usage error.\n";

// After `signal`: says how many of the files were not done, and gives the run's status.
int EndInterrupted(int signal, size_t notDone, size_t files)
{
    std::fprintf(stderr, "wsatool: interrupted by %s; %zu of %zu files not done\n",
                 strsignal(signal), notDone, files);
    return wsatool::InterruptedStatus(signal);
}

} // namespace

// Works in stages: parse the arguments, plan the jobs, make the folders, load what all jobs share,
// then run the jobs and sum up. Up to the accepted plan no output folder has been made here and an
// error returns 2; after it a failure returns 1, or the signal's status if one has come.
int wsatool::RunExport(int argc, char** argv)
{
    ExportOptions o;
    auto usage = [](const std::string& text) { return UsageError(text, kUsageLine, "export"); };
    // Builds, for example, "--scale takes a whole number from 1 to 8, not '9'" and returns the
    // usage status, so that a branch can return its result directly.
    auto badValue = [&](const std::string& option, const char* value, const char* expected) {
        return usage(option + " takes " + expected + ", not '" + value + "'");
    };
    ArgScanner args(argc, argv);
    while (args.Next()) {
        if (!args.IsOption()) {
            o.files.push_back(args.Current());
            continue;
        }
        // Help acts where it stands: a bad option before it has already ended the run with 2, and
        // nothing after it is looked at.
        if (args.Is("-h") || args.Is("--help")) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        bool known = false;
        // Each table entry pairs an option's name with a pointer to a bool member of
        // ExportOptions, so a plain on/off option needs no branch here.
        for (size_t i = 0; i < kExportFlagCount; i++)
            if (args.Is(kExportFlags[i].name))
                known = o.*kExportFlags[i].member = true;
        if (known)
            continue;
        // Every name in this list needs a branch in the chain below. The chain has no final else,
        // so a name without one would be accepted and its value silently dropped.
        static const char* const kValued[] = {
            "-o",       "-p", "--delay",    "--scale",       "--range", "--columns",
            "--format", "-j", "--palettes", "--palette-map", "--base",  "--png-effort"};
        const char* value = nullptr;
        std::string missing;
        std::string option;
        // Once a name has matched, the test on `option` stops further calls to Takes. That matters
        // because Takes may have moved on to the value, and a value such as "-p" would then be
        // taken for an option itself.
        for (const char* name : kValued)
            if (option.empty() && args.Takes(name, &value, &missing))
                option = name;
        // Takes moves on only after a match, so Current() is still the unknown option here.
        if (option.empty())
            return usage(std::string("unknown option '") + args.Current() + "'");
        // A null value means that the option was matched as the last argument, with nothing after
        // it.
        if (!value)
            return usage(missing);
        // A separate flag records that -o was given, so an empty name can be told from no -o at
        // all. As with the other options that take a value, a later use replaces an earlier one.
        if (option == "-o") {
            o.out = value;
            o.haveOut = true;
        } else if (option == "-p") {
            o.paletteFile = value;
        } else if (option == "--palettes") {
            // The folder is checked while parsing, so a wrong one is a usage error; the files
            // named by -p, --palette-map and --base are loaded only after planning, and failing
            // there gives status 1.
            if (!IsFolder(value))
                return badValue(option, value, "a folder of palettes");
            o.paletteFolder = value;
        } else if (option == "--palette-map") {
            o.paletteMapFile = value;
        } else if (option == "--base") {
            o.baseFile = value;
        } else if (option == "--delay") {
            // A GIF stores a frame's delay as a 16-bit count of hundredths of a second, and 65535
            // of them are 655350 ms.
            if (!ParseNumber(value, 10, 655350, &o.delayMs))
                return badValue(option, value, "milliseconds from 10 to 655350");
        } else if (option == "--scale") {
            if (!ParseNumber(value, 1, 8, &o.scale))
                return badValue(option, value, "a whole number from 1 to 8");
        } else if (option == "--range") {
            // Only the form of the range can be judged here. Convert compares it with the frames
            // each file has and refuses the files it does not fit.
            if (!ParseRange(value, &o.first, &o.last))
                return badValue(option, value, "A:B, A: or :B with frame numbers A <= B");
        } else if (option == "--columns") {
            if (!ParseNumber(value, 1, 65535, &o.columns))
                return badValue(option, value, "a whole number from 1 to 65535");
        } else if (option == "--format") {
            // strcmp gives 0 for a match, so the condition holds only when the value differs from
            // all three names.
            if (std::strcmp(value, "gif") && std::strcmp(value, "png") &&
                std::strcmp(value, "sheet"))
                return badValue(option, value, "gif, png or sheet");
            o.format = value;
        } else if (option == "--png-effort") {
            if (std::strcmp(value, "normal") == 0) {
                o.pngEffort = vorn::PngEffort::Normal;
            } else if (std::strcmp(value, "max") == 0) {
                // Asked while parsing, so that a build without zopfli ends the run before any file
                // is converted.
                if (!vorn::PngMaxEffortAvailable())
                    return usage("--png-effort max needs a wsatool built with zopfli");
                o.pngEffort = vorn::PngEffort::Max;
            } else {
                return badValue(option, value, "normal or max");
            }
        } else if (option == "-j") {
            if (!ParseNumber(value, 1, 1024, &o.jobs))
                return badValue(option, value, "a whole number from 1 to 1024");
        }
    }

    // An option that was not given is a null pointer and is passed over. The inputs are noted as
    // they were typed, before archives are expanded and before any output is made.
    for (const char* input : {o.paletteFile, o.paletteMapFile, o.baseFile})
        if (input)
            NoteInput(input);
    for (const std::string& file : o.files)
        NoteInput(file);
    // `files` keeps the arguments as typed, while `inputs` holds the list after archives named
    // alone have been expanded.
    o.inputs = vorn::ExpandArchives(o.files);
    ExportPlan plan;
    std::string problem;
    if (!PlanExport(o, &plan, &problem))
        return usage(problem);
    const std::string shortDelay = vorn::ShortGifDelayWarning(o.delayMs);
    // The delay is used for GIFs alone, so the warning is left out when no planned job writes one.
    if (!shortDelay.empty() &&
        std::any_of(plan.jobs.begin(), plan.jobs.end(),
                    [](const ExportJob& job) { return job.format == ExportFormat::Gif; }))
        ReportWarning("--delay " + std::to_string(o.delayMs), shortDelay);
    // From here on a signal is noted and the folders made are taken away: loading the palette
    // options may wait on a pipe.
    CatchInterruptions();
    // The output folder goes to the front so that it is made before the archive folders, as in
    // FOLDER and then FOLDER/ARCHIVE.
    std::vector<std::string> folders = plan.archiveFolders;
    if (!plan.makeFolder.empty())
        folders.insert(folders.begin(), plan.makeFolder);
    // Declared outside the loop so that one object records all the folders and lives until the run
    // returns, after the jobs have written their files.
    MadeFolders made;
    for (const std::string& folder : folders)
        if (!MakeFolders(folder, &problem, &made)) {
            ReportProblem(folder, problem);
            return 1;
        }

    // An option that could not be loaded ends the run; after a signal (which may have ended
    // the pipe it came through) the run ends as interrupted.
    auto optionFailed = [&] {
        // No job has started yet, so both counts are the full number: with 3 jobs the message says
        // that 3 of 3 files were not done.
        const int signal = Interruption();
        return signal ? EndInterrupted(signal, plan.jobs.size(), plan.jobs.size()) : 1;
    };
    if (!LoadPaletteOptions(o.paletteFile, o.paletteSixBit, o.paletteMapFile, &o.paletteMap))
        return optionFailed();

    // The base is loaded once and then only read by the jobs, which may run on several threads.
    // Without --base the screen stays empty, and Convert passes the player a null base.
    if (o.baseFile) {
        std::vector<std::string> warnings;
        if (!LoadBasePicture(o.baseFile, &o.baseScreen, &warnings, &problem)) {
            ReportProblem(o.baseFile, problem);
            return optionFailed();
        }
        // Damage in the base is a warning only; the exit status below is worked out from the jobs'
        // outcomes.
        for (const std::string& w : warnings)
            ReportWarning(o.baseFile, w);
    }

    // ParseNumber refuses 0 for -j, which leaves 0 free to mean the default. RunExportJobs divides
    // the number: 8 threads for 3 jobs give 3 files at once with 2 threads each for their frames.
    const unsigned int threads =
        o.jobs ? static_cast<unsigned int>(o.jobs) : vorn::DefaultThreads();
    // The bar is redrawn in place with carriage returns and an escape sequence, which would only
    // clutter a log, so standard error must be a terminal.
    const bool progress = plan.toFolder && isatty(STDERR_FILENO);
    // The result has one outcome per job, in the order of the plan; a job that never started
    // counts as NotDone.
    const std::vector<ExportOutcome> outcomes = RunExportJobs(o, plan.jobs, threads, progress);

    // The outcome's numeric value is the index, so the enumerators must stay within 0 to 4; a
    // further outcome needs a larger array.
    size_t counts[5] = {};
    for (ExportOutcome outcome : outcomes)
        counts[static_cast<size_t>(outcome)]++;
    const size_t converted = counts[static_cast<size_t>(ExportOutcome::Converted)];
    const size_t skipped = counts[static_cast<size_t>(ExportOutcome::Skipped)];
    const size_t notDone = counts[static_cast<size_t>(ExportOutcome::NotDone)];
    // The summary goes to standard output, apart from the messages on standard error, and only for
    // a folder; for a single output the messages and the status tell the result.
    if (plan.toFolder) {
        std::printf("%zu converted, %zu damaged, %zu refused", converted,
                    counts[static_cast<size_t>(ExportOutcome::Damaged)],
                    counts[static_cast<size_t>(ExportOutcome::Refused)]);
        if (o.skipExisting)
            std::printf(", %zu skipped", skipped);
        if (notDone > 0)
            std::printf(", %zu not done", notDone);
        std::printf("\n");
    }
    // A signal decides the status even when every job was still finished; the message then counts
    // 0 files not done.
    if (const int signal = Interruption())
        return EndInterrupted(signal, notDone, outcomes.size());
    // A skipped file counts as success: 4 converted and 1 skipped out of 5 give 0, while one
    // damaged or refused file makes the sum fall short and gives 1.
    return converted + skipped == outcomes.size() ? 0 : 1;
}
