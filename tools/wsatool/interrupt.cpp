#include "interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace wsatool {
namespace {

std::atomic<int> caught{0};
std::atomic<bool> woken{false}; // the ending thread was woken
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler uses them");

// What a run ended at once must not leave behind: its temporary files, and the folders it made
// (in the order made). The thread that ends the run takes the lock for good.
std::timed_mutex leftoversLock;
std::set<std::string> temporaries;
std::vector<std::string> folders;

// The handler wakes the ending thread through this pipe, with the signal's number. Its ends
// are above the standard streams, so that nothing written to or read from those reaches it.
int wake[2] = {-1, -1};

bool Interrupting(int signal)
{
    return signal == SIGINT || signal == SIGTERM || signal == SIGHUP;
}

// Ends the run by `signal`, as if it had not been caught. In its handler the signal is blocked
// until the handler returns, and it then ends the run.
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
    // locks, hence the pipe. Asked a third time, with that clean-up under way (stuck, say, on a
    // file system that hangs), the run ends as the signal comes.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    if (woken.exchange(true) || wake[1] < 0 || write(wake[1], &number, 1) != 1)
        EndAtOnce(signal);
    errno = saved;
}

void EndWhenWoken()
{
    unsigned char number = 0;
    for (;;) {
        const ssize_t n = read(wake[0], &number, 1);
        if (n == 1 && Interrupting(number))
            break;
        if (n == 0 || (n < 0 && errno != EINTR))
            return; // the pipe is gone
    }
    // A thread that holds the lock changes a record or makes a temporary file; should it not
    // let go within a moment (a file system that hangs), the run ends without the clean-up.
    if (leftoversLock.try_lock_for(std::chrono::seconds(2))) {
        for (const std::string& file : temporaries)
            unlink(file.c_str());
        for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
            rmdir(folder->c_str()); // refused where something is in it
    }
    EndAtOnce(number);
    _exit(InterruptedStatus(number)); // should the signal not end it
}

// `make()` under the lock (a descriptor or 0; -1 with errno set), so that the clean-up sees all
// the run made: on a file system that hangs it waits for the lock only so long (EndWhenWoken).
// What was made is recorded with `keep()`; should that fail, `undo(made)` takes it away again.
template <typename Make, typename Keep, typename Undo>
int MadeAndKept(Make make, Keep keep, Undo undo)
{
    try {
        const std::lock_guard<std::timed_mutex> hold(leftoversLock);
        const int made = make();
        if (made < 0)
            return made;
        try {
            keep();
        } catch (const std::exception&) {
            undo(made);
            errno = ENOMEM;
            return -1;
        }
        return made;
    } catch (const std::system_error&) {
        errno = EAGAIN; // the lock could not be taken
        return -1;
    }
}

// `fd` moved above the standard streams, close-on-exec; -1 when that cannot be done.
int AboveStandardStreams(int fd)
{
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

} // namespace

void CatchInterruptions()
{
    static std::once_flag started;
    std::call_once(started, [] {
        int ends[2];
        if (pipe(ends) != 0)
            return;
        wake[0] = AboveStandardStreams(ends[0]);
        wake[1] = AboveStandardStreams(ends[1]);
        try {
            if (wake[0] < 0 || wake[1] < 0)
                throw std::runtime_error("no pipe");
            std::thread(EndWhenWoken).detach();
        } catch (const std::exception&) {
            // No thread to be had (a tight memory limit): the second signal ends the run as
            // it comes, leaving what the run had open.
            for (int& fd : wake) {
                if (fd >= 0)
                    close(fd);
                fd = -1;
            }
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
    return MadeAndKept([&] { return mkstemp(&(*name)[0]); }, [&] { temporaries.insert(*name); },
                       [&](int fd) {
                           close(fd);
                           unlink(name->c_str());
                       });
}

void TemporaryGone(const std::string& name)
{
    const std::lock_guard<std::timed_mutex> hold(leftoversLock);
    temporaries.erase(name);
}

int MakeFolder(const std::string& folder)
{
    return MadeAndKept([&] { return mkdir(folder.c_str(), 0777); },
                       [&] { folders.push_back(folder); }, [&](int) { rmdir(folder.c_str()); });
}

void FolderGone(const std::string& folder)
{
    const std::lock_guard<std::timed_mutex> hold(leftoversLock);
    for (auto f = folders.rbegin(); f != folders.rend(); ++f)
        if (*f == folder) {
            folders.erase(std::next(f).base());
            break;
        }
}

} // namespace wsatool
