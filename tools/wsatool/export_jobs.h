// Running a planned export: each job reads its file, plays its frames and writes them in the
// job's form; a batch runs its jobs on several threads.
#pragma once

#include "export_plan.h"
#include "fileio/colour.h"
#include "image/gif_encode.h"
#include "image/image_write.h"

#include <string>
#include <vector>

namespace wsatool {

enum class ExportOutcome
{
    Converted,
    Damaged,
    Refused,
    Skipped, // --skip-existing: every output was there already
    NotDone, // a signal stopped the run first
};

// The colours of `file`, whose own 6-bit palette is `own` (null when it has none), as
// ChoosePalette gives them, adding what it has to say to `messages`. False when the file must
// not be exported (its palette map names a palette that cannot be had).
bool ChooseColours(const ExportOptions& o, const std::string& file, const unsigned char* own,
                   std::vector<vorn::Rgb>* colours, std::string* messages);

// The encoders' settings for what the options ask.
vorn::PngSettings PngSettingsOf(const ExportOptions& o);
vorn::GifSettings GifSettingsOf(const ExportOptions& o);

// A CPS picture's export: the picture as a PNG (or, when a GIF is asked for, a GIF of one
// frame), in the form and at the name `job` gives.
ExportOutcome ExportPicture(const ExportOptions& o, const ExportJob& job, std::string* messages);

// Checks every output name before any is written, so a refusal leaves nothing half done.
// With --skip-existing an output already there is kept: `kept` says which. False, with the
// refusal added to `messages`, when a name cannot be used.
bool CheckOutputs(const ExportOptions& o, const std::vector<std::string>& targets,
                  std::vector<bool>* kept, std::string* messages);

// "wsatool: SUBJECT: TEXT" and a line end, added to `messages`, made printable.
void AddNote(std::string* messages, const std::string& subject, const std::string& text);

// Exports one file as `job` says, adding what it has to say, one line each, to `messages`. The
// frames of a PNG sequence are encoded on `frameThreads` threads.
ExportOutcome ExportFile(const ExportOptions& o, const ExportJob& job, unsigned int frameThreads,
                         std::string* messages);

// Runs the jobs on `threads` threads, printing each job's messages when it ends, with a progress
// bar on standard error when `progress`. With fewer jobs than threads, the threads left encode
// the frames of the jobs' PNG sequences.
std::vector<ExportOutcome> RunExportJobs(const ExportOptions& o, const std::vector<ExportJob>& jobs,
                                         unsigned int threads, bool progress);

} // namespace wsatool
