// Stopping a run cleanly when the user asks: SIGINT, SIGTERM and SIGHUP only set a flag, and
// the work checks it between files and between frames, so that temporary files are removed by
// the code that made them and no output is left half done. A second signal ends the run at once.
#pragma once

namespace wsatool {

// Catches the three signals for the rest of the run.
void CatchInterruptions();

// The signal that asked the run to stop, or 0.
int Interruption();

// The shell's status for a run ended by `signal`: 128 + its number (130 after SIGINT).
inline int InterruptedStatus(int signal)
{
    return 128 + signal;
}

} // namespace wsatool
