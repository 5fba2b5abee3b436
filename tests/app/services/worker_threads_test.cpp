// WorkerThreads: every job runs to its end on a thread of its own, a thread
// whose job has returned is joined at the next start, and the owner's end
// stops and joins the rest.

#include "app/services/worker_threads.h"

#include "tests/support/fake_stay_open.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <gmock/gmock.h>

namespace quenlix::test {
namespace {

TEST(WorkerThreads, JoinsTheEndedAtTheNextStartAndStopsTheRestAtTheEnd) {
  std::atomic<int> ended{0};
  std::atomic<bool> stopped{false};
  {
    WorkerThreads threads;
    threads.start([&](std::stop_token) { ++ended; });
    ASSERT_TRUE(eventually([&] { return ended == 1; }));
    threads.start([&](std::stop_token stop) {
      while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      stopped = true;
    });
    EXPECT_EQ(threads.size(), 1u) << "the ended thread is joined as the next starts";
    threads.start([&](std::stop_token) { ++ended; });
    ASSERT_TRUE(eventually([&] { return ended == 2; }));
    EXPECT_FALSE(stopped);
  }
  EXPECT_TRUE(stopped) << "the running job was asked to stop and waited for";
}

}  // namespace
}  // namespace quenlix::test
