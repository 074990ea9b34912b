// Exporting a CPS picture: one picture of the screen, its pixels as they decode.
#include "export_jobs.h"

#include "archive/input.h"
#include "fileio/cps.h"
#include "gfx/pixel_scale.h"
#include "image/image_write.h"
#include "inspect/contents.h"
#include "interrupt.h"
#include "output.h"

#include <climits>

namespace wsatool {

// The steps that can refuse come in order of cost and effect: reading, decoding, the range and the
// colours, then CheckOutputs on the name, and after that the folders, the encoding and the file. A
// damaged picture does not stop the export; it adds a note and turns the final result from
// Converted into Damaged.
ExportOutcome ExportPicture(const ExportOptions& o, const ExportJob& job, std::string* messages)
{
    const std::string& file = job.input;
    std::vector<unsigned char> data;
    std::string problem;
    if (!vorn::ReadKeptInput(file, vorn::kMaxFileSize, &data, &problem)) {
        AddNote(messages, file, "cannot be read: " + problem);
        return ExportOutcome::Refused;
    }
    vorn::CpsPicture picture;
    if (!vorn::DecodeCps(data.data(), data.size(), &picture, &problem)) {
        AddNote(messages, file, "not a valid CPS picture: " + problem);
        return ExportOutcome::Refused;
    }
    // The one picture is frame 0, so a range must start at 0 and end at 0 or be open (ULONG_MAX).
    // 0:0 and 0: pass, while 0:5 and 3: are refused, the last of them shown as "3:" in the note.
    if (o.first > 0 || (o.last != ULONG_MAX && o.last > 0)) {
        AddNote(messages, file,
                "the range " + std::to_string(o.first) + ":" +
                    (o.last == ULONG_MAX ? std::string() : std::to_string(o.last)) +
                    " lies outside its one picture, frame 0");
        return ExportOutcome::Refused;
    }
    if (picture.damaged)
        AddNote(messages, file, "the picture is damaged: " + picture.why);
    std::vector<vorn::Rgb> colours;
    // The palette is handed over as a pointer into `data`, so `data` must stay unchanged until
    // this call returns.
    if (!ChooseColours(o, file,
                       picture.header.hasPalette ? data.data() + picture.header.paletteOffset
                                                 : nullptr,
                       &colours, messages))
        return ExportOutcome::Refused;

    const unsigned int scale = static_cast<unsigned int>(o.scale);
    const unsigned int w = vorn::kScreenWidth * scale, hh = vorn::kScreenHeight * scale;
    std::vector<unsigned char> pixels(static_cast<size_t>(w) * hh);
    vorn::ScalePixels(picture.pixels.data(), vorn::kScreenWidth, vorn::kScreenWidth,
                      vorn::kScreenHeight, scale, pixels.data(), w);
    // A pattern is given frame number 0, so f%03d.png is written as f000.png.
    const std::string target =
        job.format == ExportFormat::PngSequence ? job.pattern.Name(0) : job.target;
    std::vector<bool> kept;
    if (!CheckOutputs(o, {target}, &kept, messages))
        return ExportOutcome::Refused;
    if (kept[0])
        return ExportOutcome::Skipped;
    // For /f0.png the slash is at 0 and the part before it is empty, so no folder is asked for.
    const size_t slash = target.rfind('/');
    MadeFolders made; // taken away again unless the picture is written into them
    if (job.format == ExportFormat::PngSequence && slash != std::string::npos && slash > 0 &&
        !MakeFolders(target.substr(0, slash), &problem, &made)) {
        AddNote(messages, target, problem);
        return ExportOutcome::Refused;
    }
    std::vector<unsigned char> bytes;
    bool encoded;
    if (job.format == ExportFormat::Gif) {
        vorn::GifSettings settings = GifSettingsOf(o);
        if (!o.fast)
            vorn::CountGifUses(nullptr, pixels.data(), pixels.size(), &settings.uses);
        vorn::GifWriter gif;
        encoded = gif.Begin(&bytes, w, hh, colours, settings, &problem) &&
                  gif.AddFrame(pixels.data(), static_cast<unsigned int>(o.delayMs), &problem) &&
                  gif.Finish(&problem);
    } else {
        encoded = vorn::WritePng(&bytes, w, hh, pixels.data(), colours, PngSettingsOf(o), &problem);
    }
    // The signal is looked at between encoding and writing, so an interrupted run writes no file
    // here, and NotDone is returned even if the encoding failed.
    if (Interruption())
        return ExportOutcome::NotDone;
    // A failed encoding never reaches WriteFileSafely, so `problem` holds the text of whichever
    // step failed.
    if (!encoded || !WriteFileSafely(target, bytes, o.force, &problem)) {
        AddNote(messages, target, problem);
        return ExportOutcome::Refused;
    }
    return picture.damaged ? ExportOutcome::Damaged : ExportOutcome::Converted;
}

} // namespace wsatool
