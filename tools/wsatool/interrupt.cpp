#include "interrupt.h"

#include <signal.h>

#include <atomic>
#include <initializer_list>

namespace wsatool {
namespace {

std::atomic<int> caught{0};

void Catch(int signal)
{
    int none = 0;
    caught.compare_exchange_strong(none, signal);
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
