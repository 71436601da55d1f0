#include "util/ordered_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Counts the tasks running at once and remembers the most.
struct Overlap
{
  std::atomic<int> running{0};
  std::atomic<int> most{0};

  void enter()
  {
    const int now = ++running;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
  }
  void leave() { --running; }
};

} // namespace

TEST(OrderedPool, RunsEveryTaskAtMostJobsAtOnceInStartOrder)
{
  for (unsigned jobs : {1u, 3u, 16u}) {
    SCOPED_TRACE(jobs);
    Overlap overlap;
    std::mutex mutex;
    std::vector<std::size_t> started;
    std::vector<std::size_t> progress;
    const auto failed = util::run_in_order(
      12, jobs,
      [&](std::size_t index, util::TaskControl&) {
        {
          std::lock_guard lock(mutex);
          started.push_back(index);
        }
        overlap.enter();
        // Earlier tasks take longer, so they end after later ones.
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * (12 - index)));
        overlap.leave();
        return true;
      },
      [&](std::size_t ended) { progress.push_back(ended); });
    EXPECT_FALSE(failed);
    std::vector<std::size_t> in_order(12);
    for (std::size_t i = 0; i < 12; ++i) {
      in_order[i] = i;
    }
    // Tasks are handed out in index order; with several threads, one may
    // reach its first line after a later one, so only one thread keeps the
    // order to the letter.
    if (jobs > 1) {
      std::sort(started.begin(), started.end());
    }
    EXPECT_EQ(started, in_order);
    // Progress counts the ended tasks, one call at a time.
    for (std::size_t i = 0; i < 12; ++i) {
      in_order[i] = i + 1;
    }
    EXPECT_EQ(progress, in_order);
    EXPECT_LE(overlap.most.load(), static_cast<int>(std::min(jobs, 12u)));
    if (jobs > 1) {
      EXPECT_GT(overlap.most.load(), 1);
    }
  }
}

TEST(OrderedPool, FirstFailureInOrderWinsAndNothingStartsAfterIt)
{
  for (unsigned jobs : {1u, 4u}) {
    SCOPED_TRACE(jobs);
    std::atomic<int> calls{0};
    // Task 2 fails late, task 3 fails at once: 2 is the answer.
    const auto failed = util::run_in_order(20, jobs, [&](std::size_t index, util::TaskControl& control) {
      ++calls;
      if (index == 2) {
        std::this_thread::sleep_for(50ms);
        return false;
      }
      if (index == 3) {
        return false;
      }
      if (index == 1) {
        // Still running when 3 has failed: an earlier task is not abandoned.
        std::this_thread::sleep_for(30ms);
        EXPECT_FALSE(control.abandoned());
      }
      if (index > 3) {
        std::this_thread::sleep_for(30ms);
      }
      return true;
    });
    ASSERT_TRUE(failed);
    EXPECT_EQ(*failed, 2u);
    if (jobs == 1) {
      EXPECT_EQ(calls.load(), 3);
    } else {
      // 0 to 3, and the few that started while 2 was still running.
      EXPECT_GE(calls.load(), 4);
      EXPECT_LE(calls.load(), 8);
    }
  }
}

TEST(OrderedPool, SlowingDownRunsFewerAtOnceUntilTasksGoThrough)
{
  Overlap overlap;
  std::atomic<std::size_t> after_slow_down_most{0};
  const auto failed = util::run_in_order(24, 4, [&](std::size_t index, util::TaskControl& control) {
    overlap.enter();
    std::this_thread::sleep_for(5ms);
    if (index < 4) {
      // The first four are all told to slow down: one at a time from then on.
      control.slow_down();
      control.slow_down();
    } else if (index < 12) {
      const std::size_t now = static_cast<std::size_t>(overlap.running.load());
      std::size_t seen = after_slow_down_most.load();
      while (now > seen && !after_slow_down_most.compare_exchange_weak(seen, now)) {
      }
    } else {
      control.went_through();
    }
    overlap.leave();
    return true;
  });
  EXPECT_FALSE(failed);
  EXPECT_EQ(overlap.most.load(), 4);
  EXPECT_EQ(after_slow_down_most.load(), 1u);
}

TEST(OrderedPool, NoTasks)
{
  bool called = false;
  EXPECT_FALSE(util::run_in_order(0, 4, [&](std::size_t, util::TaskControl&) { return called = true; }));
  EXPECT_FALSE(called);
}
