#include "process/disk_flusher.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Jobs run one at a time in the order posted, off the posting thread, and
// the destructor waits for them all; posts may come from several threads.
TEST(DiskFlusher, RunsEveryJobInOrderOffThePostingThreadBeforeItEnds) {
    std::vector<int> order;
    std::atomic<int> offThread{0}, running{0}, overlapped{0};
    const std::thread::id poster = std::this_thread::get_id();
    {
        fluxskel::DiskFlusher flusher;
        for (int i = 0; i < 200; ++i)
            flusher.post([&, i] {
                if (running.fetch_add(1) != 0) ++overlapped;
                if (std::this_thread::get_id() != poster) ++offThread;
                order.push_back(i);
                if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                running.fetch_sub(1);
            });
    }
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[std::size_t(i)], i);
    EXPECT_EQ(offThread.load(), 200);
    EXPECT_EQ(overlapped.load(), 0);

    std::atomic<int> ran{0};
    {
        fluxskel::DiskFlusher flusher;
        std::vector<std::thread> posters;
        for (int t = 0; t < 4; ++t)
            posters.emplace_back([&] {
                for (int i = 0; i < 100; ++i) flusher.post([&] { ++ran; });
            });
        for (std::thread& t : posters) t.join();
    }
    EXPECT_EQ(ran.load(), 400);
    { fluxskel::DiskFlusher unused; }  // no job: no thread to end
}

}  // namespace
