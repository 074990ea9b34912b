// Work spread over threads: the batch of exports and the frames of one PNG sequence.
#pragma once

#include <exception>
#include <functional>
#include <thread>
#include <vector>

namespace wsatool {

// Runs `work` on this thread and on `threads - 1` more, and returns when every one has returned.
// `work` takes its pieces from a shared counter, so it does not matter how many run: when the
// system cannot start a thread (a process or memory limit), the work runs on those it has.
template <class Work> void RunOnThreads(unsigned int threads, Work& work)
{
    std::vector<std::thread> pool;
    for (unsigned int t = 1; t < threads; t++) {
        try {
            pool.emplace_back(std::ref(work));
        } catch (const std::exception&) { // std::system_error, or no memory for the list
            break;
        }
    }
    work();
    for (std::thread& t : pool)
        t.join();
}

} // namespace wsatool
