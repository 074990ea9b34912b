// The loop that spreads an export's files, a PNG sequence's frames and make's frames over
// threads.
#include "image/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <vector>

namespace {

using vorn::ForEachOnThreads;

TEST(ForEachOnThreads, EveryPieceRunsOnceWhateverTheThreads)
{
    for (unsigned int threads : {1u, 3u, 64u}) {
        std::vector<std::atomic<int>> runs(100);
        ForEachOnThreads(runs.size(), threads, [&](size_t i) { runs[i]++; });
        for (size_t i = 0; i < runs.size(); i++)
            ASSERT_EQ(runs[i].load(), 1) << "piece " << i << " on " << threads << " threads";
    }
    ForEachOnThreads(0, 8, [](size_t) { ADD_FAILURE() << "a piece of nothing ran"; });
}

// An exception must not end the program from a thread: it comes back to the caller once every
// thread has returned, and no piece is taken after it.
TEST(ForEachOnThreads, AnExceptionOrAStopEndsTheTaking)
{
    for (unsigned int threads : {1u, 4u}) {
        std::atomic<int> ran{0};
        EXPECT_THROW(ForEachOnThreads(1000, threads,
                                      [&](size_t i) {
                                          ran++;
                                          if (i == 10)
                                              throw std::bad_alloc();
                                      }),
                     std::bad_alloc);
        if (threads == 1) {
            EXPECT_EQ(ran.load(), 11);
        }
    }
    int ran = 0;
    bool stop = false;
    ForEachOnThreads(
        1000, 1,
        [&](size_t i) {
            ran++;
            stop = i == 5;
        },
        [&] { return stop; });
    EXPECT_EQ(ran, 6);
}

} // namespace
