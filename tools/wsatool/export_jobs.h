// Running a planned export: each job reads its file, plays its frames and writes them in the
// job's form; a batch runs its jobs on several threads.
#pragma once

#include "export_plan.h"

#include <string>
#include <vector>

namespace wsatool {

enum class ExportOutcome
{
    Converted,
    Damaged,
    Refused,
};

// Exports one file as `job` says, adding what it has to say, one line each, to `messages`.
ExportOutcome ExportFile(const ExportOptions& o, const ExportJob& job, std::string* messages);

// Runs the jobs on `threads` threads, printing each job's messages when it ends, with a progress
// bar on standard error when `progress`.
std::vector<ExportOutcome> RunExportJobs(const ExportOptions& o, const std::vector<ExportJob>& jobs,
                                         unsigned int threads, bool progress);

} // namespace wsatool
