#include "interrupt.h"

#include <signal.h>

#include <atomic>
#include <csignal>
#include <initializer_list>

namespace wsatool {
namespace {

std::atomic<int> caught{0};

void Catch(int signal)
{
    int none = 0;
    if (caught.compare_exchange_strong(none, signal))
        return;
    // Asked again: the run may be waiting where no check comes (opening a pipe that nobody
    // writes to), so the second signal ends it at once, as it would have without the flag.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void CatchInterruptions()
{
    struct sigaction action = {};
    action.sa_handler = Catch;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

int Interruption()
{
    return caught.load();
}

} // namespace wsatool
