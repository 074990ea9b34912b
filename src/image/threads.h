// Work spread over threads: the files of an export, the frames of a PNG sequence, the frames
// make encodes.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vorn {

// The threads to use when the user names no number: one a core.
inline unsigned int DefaultThreads()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

// Calls `work(i)` for every i below `count`, on this thread and on up to `threads - 1` more,
// each taking the next i not yet taken, until all are taken or `stop()` says to stop. When the
// system cannot start a thread (a process or memory limit), the work runs on those it has. An
// exception thrown by `work` keeps the others from taking more and is thrown again here, once
// every thread has returned.
template <class Work, class Stop>
void ForEachOnThreads(size_t count, unsigned int threads, const Work& work, const Stop& stop)
{
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex lock;
    auto run = [&] {
        for (size_t i; !failed && !stop() && (i = next.fetch_add(1)) < count;) {
            try {
                work(i);
            } catch (...) {
                std::lock_guard<std::mutex> guard(lock);
                if (!error)
                    error = std::current_exception();
                failed = true;
            }
        }
    };
    std::vector<std::thread> pool;
    for (size_t t = 1; t < std::min<size_t>(threads, count); t++) {
        try {
            pool.emplace_back(std::ref(run));
        } catch (const std::exception&) { // std::system_error, or no memory for the list
            break;
        }
    }
    run();
    for (std::thread& t : pool)
        t.join();
    if (error)
        std::rethrow_exception(error);
}

template <class Work> void ForEachOnThreads(size_t count, unsigned int threads, const Work& work)
{
    ForEachOnThreads(count, threads, work, [] { return false; });
}

// ForEachOnThreads for work that says whether to go on: once a `work(i)` is false, no piece is
// taken after it (those taken already still run).
template <class Work>
void ForEachOnThreadsWhile(size_t count, unsigned int threads, const Work& work)
{
    std::atomic<bool> stopped{false};
    ForEachOnThreads(
        count, threads,
        [&](size_t i) {
            if (!work(i))
                stopped = true;
        },
        [&] { return stopped.load(); });
}

// The way make encodes a file's frames (WsaWriteOptions::forEachFrame): on `threads` threads,
// none taken after one that cannot be encoded.
inline std::function<void(size_t, const std::function<bool(size_t)>&)>
FramesOnThreads(unsigned int threads)
{
    return [threads](size_t count, const std::function<bool(size_t)>& encode) {
        ForEachOnThreadsWhile(count, threads, encode);
    };
}

} // namespace vorn
