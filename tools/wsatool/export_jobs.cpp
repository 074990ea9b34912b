#include "export_jobs.h"

#include "anim/player.h"
#include "gfx/pixel_scale.h"
#include "image/encode.h"
#include "image/gif_encode.h"
#include "image/image_write.h"
#include "image/threads.h"
#include "inspect/animation.h"
#include "inspect/palette.h"
#include "interrupt.h"
#include "output.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace wsatool {
namespace {

void Note(std::string* messages, const std::string& subject, const std::string& text)
{
    *messages += "wsatool: " + vorn::Printable(subject) + ": " + vorn::Printable(text) + "\n";
}

} // namespace

bool CheckOutputs(const ExportOptions& o, const std::vector<std::string>& targets,
                  std::vector<bool>* kept, std::string* messages)
{
    kept->assign(targets.size(), false);
    std::string problem;
    for (size_t i = 0; i < targets.size(); i++) {
        if (OutputNameFree(targets[i], o.force, &problem))
            continue;
        if (o.skipExisting && problem == kExistsAlready) {
            (*kept)[i] = true;
            continue;
        }
        Note(messages, targets[i], problem);
        return false;
    }
    return true;
}

void AddNote(std::string* messages, const std::string& subject, const std::string& text)
{
    Note(messages, subject, text);
}

bool ChooseColours(const ExportOptions& o, const std::string& file, const unsigned char* own,
                   std::vector<vorn::Rgb>* colours, std::string* messages)
{
    const PaletteSources sources = o.Sources();
    PaletteChoice choice;
    std::string problem;
    if (!ChoosePalette(sources, file, own, &choice, &problem)) {
        Note(messages, file, problem);
        return false;
    }
    for (const std::string& warning : choice.warnings)
        Note(messages, file, "warning: " + warning);
    if (sources.ChoosesPerFile())
        Note(messages, file,
             std::string(choice.vgaDefault ? "warning: " : "") +
                 "palette: " + DescribeChoice(choice));
    else if (choice.vgaDefault)
        Note(messages, file,
             "warning: it has no palette and none was given with -p; using the VGA default "
             "palette");
    *colours = vorn::SixBitToRgb(choice.sixBit, o.fullRange);
    return true;
}

vorn::PngSettings PngSettingsOf(const ExportOptions& o)
{
    vorn::PngSettings png;
    png.transparent = o.transparent ? 0 : -1;
    png.effort = o.fast ? vorn::PngEffort::Fast : o.pngEffort;
    return png;
}

vorn::GifSettings GifSettingsOf(const ExportOptions& o)
{
    vorn::GifSettings gif;
    gif.loopForever = !o.once;
    gif.transparentZero = o.transparent;
    gif.fast = o.fast;
    return gif;
}

namespace {

// The frames of a PNG sequence, encoded a batch at a time on several threads and written to
// their files in order. Each frame is encoded with the settings it came with, so the files are
// the same on any number of threads. On one thread, each frame is encoded from the caller's
// picture and written before the next comes. A frame being encoded takes several times its
// size, and copies wait in a batch, so no more frames are at work at once than take about
// kWorkBytes: large frames go one at a time.
class PngFrames
{
public:
    PngFrames(unsigned int w, unsigned int h, const std::vector<vorn::Rgb>& palette,
              vorn::PngEffort effort, unsigned int threadCount)
        : width(w), height(h), colours(palette)
    {
        const size_t frameBytes = std::max<size_t>(1, static_cast<size_t>(w) * h);
        const size_t perFrame = effort == vorn::PngEffort::Max ? kWorkPerFrameMax : kWorkPerFrame;
        const size_t atOnce = std::max<size_t>(1, kWorkBytes / (perFrame * frameBytes));
        threads = static_cast<unsigned int>(std::min<size_t>(std::max(1u, threadCount), atOnce));
        // Two frames a thread keep the threads busy when some frames take longer.
        capacity = threads == 1 ? 1 : 2 * threads;
        pending.reserve(capacity); // a batch's copies stay where its frames point
    }

    // Frame `picture`, to be written to `target`. A frame `same` as the one before it is written
    // with that frame's bytes, unless that frame was kept (SkipKept) and so never encoded. On one
    // thread `picture` must stay as it is until Flush.
    void Add(const std::string& target, const unsigned char* picture, bool same,
             const vorn::PngSettings& png)
    {
        pending.emplace_back();
        Frame& frame = pending.back();
        frame.target = target;
        frame.png = png;
        frame.again = same && previousComing;
        frame.source = picture;
        if (!frame.again && capacity > 1) {
            frame.picture.assign(picture, picture + static_cast<size_t>(width) * height);
            frame.source = frame.picture.data();
        }
        previousComing = true;
    }

    // A frame whose file is kept (--skip-existing): nothing is encoded for it.
    void SkipKept() { previousComing = false; }

    bool Full() const { return pending.size() >= capacity; }

    // The frames encoded at once.
    unsigned int Threads() const { return threads; }

    // The filter the frame written last used.
    vorn::PngFilter LastFilter() const { return lastFilter; }

    // Encodes the frames added since the last call and writes each to a temporary file beside
    // its target, added to `files` in order. False, with the problem noted in `messages`, at the
    // first frame that cannot be encoded or written. After a signal nothing more is written, and
    // the caller is to stop.
    bool Flush(bool overwrite, std::vector<OutputFile>* files, std::string* messages)
    {
        // Running out of memory is thrown again here, where ExportFile refuses the file for it.
        vorn::ForEachOnThreads(
            pending.size(), threads,
            [&](size_t i) {
                Frame& f = pending[i];
                if (f.again)
                    return;
                f.encoded = vorn::WritePng(&f.bytes, width, height, f.source, colours, f.png,
                                           &f.problem, &f.png.filter);
                std::vector<unsigned char>().swap(f.picture);
            },
            Interruption);
        if (Interruption())
            return true;

        std::vector<Frame> frames;
        frames.swap(pending);
        std::string problem;
        for (Frame& f : frames) {
            if (!f.again) {
                if (!f.encoded) {
                    Note(messages, f.target, f.problem);
                    return false;
                }
                last = std::move(f.bytes);
                lastFilter = f.png.filter;
            }
            OutputFile out;
            if (!out.Open(f.target, overwrite, &problem) || !out.Write(last, &problem) ||
                !out.Close(&problem)) {
                Note(messages, f.target, problem);
                return false;
            }
            files->push_back(std::move(out));
        }
        return true;
    }

private:
    static constexpr size_t kWorkBytes = size_t(64) << 20;
    // A frame at work takes about this many times its size: its copy, the filtered rows and the
    // trials; at the maximum effort the rows of every filter and zopfli's tables, about 20
    // bytes a byte.
    static constexpr size_t kWorkPerFrame = 8, kWorkPerFrameMax = 32;

    struct Frame
    {
        std::string target;
        vorn::PngSettings png;
        bool again = false; // the bytes of the frame before
        const unsigned char* source = nullptr;
        std::vector<unsigned char> picture; // the copy of a batch
        std::vector<unsigned char> bytes;
        bool encoded = false;
        std::string problem;
    };

    unsigned int width, height;
    const std::vector<vorn::Rgb>& colours;
    unsigned int threads = 1;
    size_t capacity = 1;
    std::vector<Frame> pending;
    bool previousComing = false; // the frame before is pending or written
    std::vector<unsigned char> last;
    vorn::PngFilter lastFilter = vorn::PngFilter::None;
};

ExportOutcome Convert(const ExportOptions& o, const ExportJob& job, unsigned int frameThreads,
                      std::string* messages)
{
    const std::string& file = job.input;
    if (!job.refusal.empty()) {
        Note(messages, file, job.refusal);
        return ExportOutcome::Refused;
    }
    if (job.kind == vorn::Holds::Cps)
        return ExportPicture(o, job, messages);
    vorn::Animation animation;
    bool invalid = false;
    std::string problem;
    if (!vorn::LoadAnimation(file.c_str(), &animation, &invalid, &problem) &&
        !(o.salvage && invalid && vorn::SalvageAnimation(&animation))) {
        Note(messages, file, problem);
        return ExportOutcome::Refused;
    }
    const vorn::WsaHeader& h = animation.header;
    // The frames: those the viewer plays, and the loop frame the file stores (in any layout)
    // only when asked for. One whose entry ends it before it begins has nothing to show.
    const vorn::Salvage remains = vorn::WhatRemains(h);
    const bool loopReached = !h.truncated || remains.Frames() > h.numFrames;
    const vorn::ExportedFrames frames = vorn::FramesToExport(h, o.loopFrame, loopReached);
    const vorn::LoopFrame& loop = frames.loop;
    const bool loopExportable = frames.loopExportable;
    const bool withLoop = frames.withLoop;
    const unsigned int wanted = frames.count;
    // A file cut short gives the frames before the cut and the cut one as far as it decodes,
    // of those asked for.
    if (h.truncated) {
        const size_t prefix = sizeof vorn::kInvalidPrefix - 1;
        const unsigned int whole = std::min(remains.intact, wanted);
        Note(messages, file,
             "it is cut short (" +
                 (problem.compare(0, prefix, vorn::kInvalidPrefix) == 0 ? problem.substr(prefix)
                                                                        : problem) +
                 "); salvaging " +
                 (whole == 0 ? std::string("no whole frame")
                             : "frames 0 to " + std::to_string(whole - 1)) +
                 (remains.partial && remains.intact < wanted
                      ? " and frame " + std::to_string(remains.intact) + " as far as it decodes"
                      : std::string()) +
                 (loop.stored && loopReached && !o.loopFrame
                      ? "; its loop frame is left out, as always without --loop-frame"
                      : std::string()));
    }
    if (o.loopFrame && loop.backwards && loopReached)
        Note(messages, file,
             "its loop frame is left out: its table entry ends it before it begins");
    if (withLoop && loop.cutShort)
        Note(messages, file,
             "its loop frame is cut short (its data runs past the end of the file) and is applied "
             "as far as it decodes");
    const unsigned int available = h.truncated ? std::min(wanted, remains.Frames()) : wanted;
    const std::string nothing = vorn::NothingToExport(available, h, !o.loopFrame && loopExportable);
    if (!nothing.empty()) {
        Note(messages, file, nothing);
        return ExportOutcome::Refused;
    }
    const unsigned long last = o.last == ULONG_MAX ? available - 1 : o.last;
    if (o.first >= available || last >= available) {
        Note(messages, file,
             vorn::RangeOutside(
                 o.first, o.last == ULONG_MAX ? std::string() : std::to_string(o.last), available));
        return ExportOutcome::Refused;
    }
    const unsigned int first = static_cast<unsigned int>(o.first);
    const unsigned int count = static_cast<unsigned int>(last) - first + 1;
    if (!job.onePicture.empty() && count != 1) {
        Note(messages, file, "has " + std::to_string(count) + " frames; " + job.onePicture);
        return ExportOutcome::Refused;
    }

    // Sizes, checked before anything is allocated for them.
    const unsigned int scale = static_cast<unsigned int>(o.scale);
    const unsigned long long w = static_cast<unsigned long long>(h.width) * scale;
    const unsigned long long hh = static_cast<unsigned long long>(h.height) * scale;
    unsigned long long columns = 1, rows = 1;
    if (job.format == ExportFormat::Sheet)
        SheetGrid(count, o.columns, w, &columns, &rows);
    problem = vorn::PictureSizeProblem(w * columns, hh * rows, job.format == ExportFormat::Gif);
    if (!problem.empty()) {
        Note(messages, file, problem);
        return ExportOutcome::Refused;
    }

    // Outputs: with --skip-existing a job with all of them there already is done.
    std::vector<std::string> targets;
    if (job.format == ExportFormat::PngSequence)
        for (unsigned int i = 0; i < count; i++)
            targets.push_back(job.pattern.Name(first + i));
    else
        targets.push_back(job.target);
    std::vector<bool> kept;
    if (!CheckOutputs(o, targets, &kept, messages))
        return ExportOutcome::Refused;
    if (std::count(kept.begin(), kept.end(), true) == static_cast<long>(kept.size()))
        return ExportOutcome::Skipped;

    std::vector<vorn::Rgb> colours;
    if (!ChooseColours(o, file, h.hasPalette ? animation.data.data() + h.paletteOffset : nullptr,
                       &colours, messages))
        return ExportOutcome::Refused;
    vorn::PngSettings png = PngSettingsOf(o);

    // A pattern's folders hold the frames; every missing level is made, and taken away again
    // when the job ends with nothing written into it (declared before the files, it goes after
    // their temporary names).
    MadeFolders made;
    if (job.format == ExportFormat::PngSequence) {
        const size_t slash = targets[0].rfind('/');
        if (slash != std::string::npos && slash > 0 &&
            !MakeFolders(targets[0].substr(0, slash), &problem, &made)) {
            Note(messages, targets[0], problem);
            return ExportOutcome::Refused;
        }
    }

    // A GIF is written to its file as it is encoded, a PNG sequence frame by frame to files
    // that take their final names together once every frame is written; only a sheet is held
    // whole.
    const size_t frameBytes = static_cast<size_t>(w * hh);
    std::vector<unsigned char> scaled(scale > 1 && job.format != ExportFormat::Sheet ? frameBytes
                                                                                     : 0);
    std::vector<unsigned char> sheet(job.format == ExportFormat::Sheet ? frameBytes * columns * rows
                                                                       : 0);
    std::vector<unsigned char> bytes;
    vorn::GifWriter gif;
    OutputFile gifFile;
    std::vector<OutputFile> frameFiles;
    PngFrames pngFrames(static_cast<unsigned int>(w), static_cast<unsigned int>(hh), colours,
                        png.effort, frameThreads);
    // A sheet, and frames too large to be encoded several at once, take the threads for the
    // parts of one picture instead.
    png.threads = job.format == ExportFormat::Sheet || pngFrames.Threads() == 1 ? frameThreads : 1;
    const vorn::WsaHeader played = withLoop ? vorn::WithLoopFramePlayed(h) : h;
    const unsigned char* base = o.baseScreen.empty() ? nullptr : o.baseScreen.data();
    vorn::GifSettings gifSettings = GifSettingsOf(o);
    if (job.format == ExportFormat::Gif && !o.fast) {
        // The colour table holds the indices shown, most stored first, so a first pass counts
        // them (as the web page's GIFs do).
        const vorn::Playback playback{&played, base};
        if (!vorn::CountFrameUses(animation, playback, first, count, &gifSettings.uses,
                                  [] { return Interruption() != 0; }))
            return ExportOutcome::NotDone;
    }
    if (job.format == ExportFormat::Gif &&
        (!gifFile.Open(job.target, o.force, &problem) ||
         !gif.Begin(&bytes, static_cast<unsigned int>(w), static_cast<unsigned int>(hh), colours,
                    gifSettings, &problem))) {
        Note(messages, job.target, problem);
        return ExportOutcome::Refused;
    }

    bool failed = false;
    bool damaged = h.truncated || (o.loopFrame && loopReached && (loop.backwards || loop.cutShort));
    auto visit = [&](unsigned int index, const vorn::FrameReport& f, const unsigned char* frame) {
        if (f.result.damaged) {
            damaged = true;
            Note(messages, file, "frame " + std::to_string(index) + " is damaged: " + f.result.why);
        }
        if (index < first)
            return true;
        const unsigned int n = index - first;
        // A frame that changes no pixel shows the picture before it again: what was made of
        // that picture (scaled, encoded) serves again, so such frames cost next to nothing.
        const bool same = n > 0 && f.Unchanged();
        const unsigned char* picture = frame;
        if (job.format == ExportFormat::Sheet) {
            const size_t cell = (n / columns) * hh * (w * columns) + (n % columns) * w;
            vorn::ScalePixels(picture, h.width, h.width, h.height, scale, sheet.data() + cell,
                              w * columns);
            return true;
        }
        if (scale > 1) {
            vorn::RescaleFrame(h, picture, scale, f, n == 0, scaled.data());
            picture = scaled.data();
        }
        if (job.format == ExportFormat::Gif) {
            const unsigned int delay = static_cast<unsigned int>(o.delayMs);
            failed = !(same ? gif.RepeatFrame(delay, &problem)
                            : gif.AddFrame(picture, delay, &problem,
                                           n > 0 ? vorn::RowsReached(h, f, scale)
                                                 : vorn::ChangedRows{})) ||
                     !gifFile.Write(bytes, &problem);
            bytes.clear();
            if (failed)
                Note(messages, job.target, problem);
            return !failed;
        }
        // The first frame chooses the filter of the frames that do not choose their own, also
        // when it is kept, so that a rerun with --skip-existing writes what a whole run would.
        // The frames after it wait for its choice.
        png.chooseFilter = vorn::SequenceFrameChoosesFilter(png.effort, n);
        const bool choosesForTheRest = n == 0 && !vorn::SequenceFrameChoosesFilter(png.effort, 1);
        if (kept[n]) {
            if (choosesForTheRest)
                png.filter = vorn::ChoosePngFilter(static_cast<unsigned int>(w),
                                                   static_cast<unsigned int>(hh), picture, png);
            pngFrames.SkipKept();
            return true;
        }
        pngFrames.Add(targets[n], picture, same, png);
        if (!choosesForTheRest && !pngFrames.Full())
            return true;
        failed = !pngFrames.Flush(o.force, &frameFiles, messages);
        if (choosesForTheRest)
            png.filter = pngFrames.LastFilter();
        return !failed;
    };
    vorn::Player player(played, animation.data.data(), base);
    const size_t end = std::min<size_t>(first + count, player.FrameCount());
    for (size_t i = 0; i < end && !failed; i++) {
        if (Interruption())
            return ExportOutcome::NotDone;
        const vorn::FrameReport report = player.Apply(i);
        if (!visit(static_cast<unsigned int>(i), report, player.FrameBuffer()))
            break;
    }
    failed = failed || (job.format == ExportFormat::PngSequence &&
                        !pngFrames.Flush(o.force, &frameFiles, messages));
    if (failed)
        return ExportOutcome::Refused;
    if (Interruption())
        return ExportOutcome::NotDone;

    // Into place: from here on the job is finished even when a signal comes.
    if (job.format == ExportFormat::PngSequence) {
        for (size_t i = 0; i < frameFiles.size(); i++)
            if (!frameFiles[i].Commit(&problem)) {
                Note(messages, frameFiles[i].Path(), problem);
                if (i > 0)
                    Note(messages, file,
                         "stopped after " + std::to_string(i) + " of " +
                             std::to_string(frameFiles.size()) + " frames");
                return ExportOutcome::Refused;
            }
    } else if (job.format == ExportFormat::Gif) {
        failed = !gif.Finish(&problem) || !gifFile.Write(bytes, &problem) ||
                 !gifFile.Close(&problem) || !gifFile.Commit(&problem);
    } else {
        failed = !vorn::WritePng(&bytes, static_cast<unsigned int>(w * columns),
                                 static_cast<unsigned int>(hh * rows), sheet.data(), colours, png,
                                 &problem) ||
                 !WriteFileSafely(job.target, bytes, o.force, &problem);
    }
    if (failed) {
        Note(messages, job.target, problem);
        return ExportOutcome::Refused;
    }
    return damaged ? ExportOutcome::Damaged : ExportOutcome::Converted;
}

} // namespace

ExportOutcome ExportFile(const ExportOptions& o, const ExportJob& job, unsigned int frameThreads,
                         std::string* messages)
{
    // Running out of memory fails this file alone; the batch goes on.
    try {
        return Convert(o, job, frameThreads, messages);
    } catch (const std::bad_alloc&) {
        try {
            Note(messages, job.input, "cannot be exported: out of memory");
        } catch (const std::bad_alloc&) {
            // Not even the note fits: it is written as it stands, control characters shown
            // as '?', without taking memory.
            std::fputs("wsatool: ", stderr);
            for (const char c : job.input)
                std::fputc(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c, stderr);
            std::fputs(": cannot be exported: out of memory\n", stderr);
        }
        return ExportOutcome::Refused;
    }
}

std::vector<ExportOutcome> RunExportJobs(const ExportOptions& o, const std::vector<ExportJob>& jobs,
                                         unsigned int threads, bool progress)
{
    // One file a thread; the threads that no file takes go to the frames of each file's PNG
    // sequence.
    const unsigned int fileThreads =
        static_cast<unsigned int>(std::max<size_t>(1, std::min<size_t>(threads, jobs.size())));
    const unsigned int frameThreads = std::max(1u, threads / fileThreads);
    // A job not started when a signal comes stays not done.
    std::vector<ExportOutcome> outcomes(jobs.size(), ExportOutcome::NotDone);
    std::mutex lock;
    size_t done = 0;
    auto drawBar = [&] {
        const size_t width = 30, filled = jobs.empty() ? width : done * width / jobs.size();
        std::fprintf(stderr, "\r[%s%s] %zu/%zu", std::string(filled, '#').c_str(),
                     std::string(width - filled, ' ').c_str(), done, jobs.size());
        std::fflush(stderr);
    };
    if (progress)
        drawBar();
    vorn::ForEachOnThreads(
        jobs.size(), fileThreads,
        [&](size_t i) {
            std::string messages;
            outcomes[i] = ExportFile(o, jobs[i], frameThreads, &messages);
            std::lock_guard<std::mutex> guard(lock);
            done++;
            if (progress)
                std::fputs("\r\033[K", stderr);
            std::fputs(messages.c_str(), stderr);
            if (progress)
                drawBar();
        },
        Interruption);
    if (progress)
        std::fputs("\r\033[K", stderr);
    return outcomes;
}

} // namespace wsatool
