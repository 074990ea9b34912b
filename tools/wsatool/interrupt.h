// Stopping a run cleanly when the user asks: SIGINT, SIGTERM and SIGHUP only set a flag, and
// the work checks it between files and between frames, so that temporary files are removed by
// the code that made them and no output is left half done. A second signal ends the run at
// once, after removing the temporary files and the empty folders the run made, which are kept
// track of here for that.
#pragma once

#include <string>

namespace wsatool {

// Catches the three signals for the rest of the run.
void CatchInterruptions();

// The signal that asked the run to stop, or 0.
int Interruption();

// mkstemp on `name` (ending in XXXXXX), the file made kept track of until TemporaryGone: the
// descriptor, or -1 with errno set. Safe to call from several threads, as are the three below.
int MakeTemporary(std::string* name);
void TemporaryGone(const std::string& name);

// mkdir of `folder`, the folder made kept track of until FolderGone (made folders are taken
// away when nothing was written into them): 0, or -1 with errno set.
int MakeFolder(const std::string& folder);
void FolderGone(const std::string& folder);

// The shell's status for a run ended by `signal`: 128 + its number (130 after SIGINT).
inline int InterruptedStatus(int signal)
{
    return 128 + signal;
}

} // namespace wsatool
