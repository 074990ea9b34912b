#include "interrupt.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace wsatool {
namespace {

std::atomic<int> caught{0};

// What a run ended at once must not leave behind: its temporary files, and the folders it made
// (in the order made). The lock is taken for good by the thread that ends the run.
std::mutex leftoversLock;
std::set<std::string> temporaries;
std::vector<std::string> folders;

// The handler wakes the ending thread through this pipe, with the signal's number.
int wake[2] = {-1, -1};

void EndAtOnce(int signal)
{
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void Catch(int signal)
{
    int none = 0;
    if (caught.compare_exchange_strong(none, signal))
        return;
    // Asked again: the run may be waiting where no check comes (opening a pipe that nobody
    // writes to), so the second signal ends it at once, as it would have without the flag;
    // a thread of its own first removes what the run leaves half done. A handler may not take
    // locks, hence the pipe.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    if (wake[1] < 0 || write(wake[1], &number, 1) != 1)
        EndAtOnce(signal);
    errno = saved;
}

void EndWhenWoken()
{
    unsigned char number = 0;
    while (read(wake[0], &number, 1) != 1) {
        if (errno != EINTR)
            return;
    }
    leftoversLock.lock(); // never given back: nothing is made after this
    for (const std::string& file : temporaries)
        unlink(file.c_str());
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
        rmdir(folder->c_str()); // refused where something is in it
    EndAtOnce(number);
}

} // namespace

void CatchInterruptions()
{
    static std::once_flag started;
    std::call_once(started, [] {
        if (pipe(wake) != 0) {
            wake[0] = wake[1] = -1;
            return;
        }
        try {
            std::thread(EndWhenWoken).detach();
        } catch (const std::system_error&) {
            // No thread to be had (a tight memory limit): the second signal ends the run as
            // it comes, leaving what the run had open.
            close(wake[0]);
            close(wake[1]);
            wake[0] = wake[1] = -1;
        }
    });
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

int MakeTemporary(std::string* name)
{
    const std::lock_guard<std::mutex> hold(leftoversLock);
    const int fd = mkstemp(&(*name)[0]);
    if (fd >= 0)
        temporaries.insert(*name);
    return fd;
}

void TemporaryGone(const std::string& name)
{
    const std::lock_guard<std::mutex> hold(leftoversLock);
    temporaries.erase(name);
}

void FolderMade(const std::string& folder)
{
    const std::lock_guard<std::mutex> hold(leftoversLock);
    folders.push_back(folder);
}

void FolderGone(const std::string& folder)
{
    const std::lock_guard<std::mutex> hold(leftoversLock);
    for (auto f = folders.rbegin(); f != folders.rend(); ++f)
        if (*f == folder) {
            folders.erase(std::next(f).base());
            break;
        }
}

} // namespace wsatool
