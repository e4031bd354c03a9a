/*
 * Checks BatchQueue with its callback held inside a batch by a promise, so that jobs posted
 * meanwhile are known to be waiting. The first test records the batches handed over, one of which
 * throws; the second calls stop during a batch and follows a waiting job through a weak pointer.
 * Waits on futures end after ten seconds at most.
 */
#include "web/work_queue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qf {
namespace {

using namespace std::chrono_literals;

// Batches of ints; the job 0 holds the thread until `release` is set, a negative job throws.
struct Recorder {
  std::promise<void> started;
  std::promise<void> release;
  // Must stay declared after release, because members are initialised in declaration order.
  std::shared_future<void> opened{release.get_future().share()};
  // Guards batches, which the test reads while the queue may still be adding to it.
  std::mutex mutex;
  std::vector<std::vector<int>> batches;
  std::promise<void> saw_last;
  // The default matches no job, since a negative one throws before the comparison.
  int last = -1;

  void run(std::vector<int>& jobs) {
    {
      std::lock_guard lock(mutex);
      // Copied before any job runs, so a batch that blocks or throws is still on record.
      batches.push_back(jobs);
    }
    for (const int job : jobs) {
      if (job == 0) {
        // A promise can be set only once, so a Recorder can take a single job 0.
        started.set_value();
        opened.wait();
      }
      if (job < 0) throw std::runtime_error("batch failed");
      if (job == last) saw_last.set_value();
    }
  }
};

TEST(BatchQueue, HandsOverEveryJobWaitingInOrderAndOutlivesAFailingBatch) {
  Recorder recorder;
  recorder.last = 1000;
  BatchQueue<int> queue([&recorder](std::vector<int>& jobs) { recorder.run(jobs); });
  ASSERT_TRUE(queue.post(0));
  // Once job 0 has started, its batch is already taken; posting earlier could let job 1 join it,
  // and batches[0] would not be {0}.
  ASSERT_EQ(recorder.started.get_future().wait_for(10s), std::future_status::ready);
  // Posted while the first batch runs: they wait, with no bound, and come as one batch.
  for (int job = 1; job <= 200; ++job) ASSERT_TRUE(queue.post(job));
  ASSERT_TRUE(queue.post(-1));
  recorder.release.set_value();
  // The failing batch ends only itself.
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  // Job 1000 must wait until the failing batch is recorded. Posted sooner, it could land behind -1
  // in the same batch, where the throw would keep it from being reached.
  for (;;) {
    {
      std::lock_guard lock(recorder.mutex);
      if (recorder.batches.size() >= 2 || std::chrono::steady_clock::now() > give_up) break;
    }
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(queue.post(1000));
  ASSERT_EQ(recorder.saw_last.get_future().wait_for(10s), std::future_status::ready);
  std::lock_guard lock(recorder.mutex);
  ASSERT_GE(recorder.batches.size(), 3u);
  EXPECT_EQ(recorder.batches[0], (std::vector<int>{0}));
  std::vector<int> waited(recorder.batches[1]);
  std::vector<int> expected;
  for (int job = 1; job <= 200; ++job) expected.push_back(job);
  expected.push_back(-1);
  EXPECT_EQ(waited, expected);
  EXPECT_EQ(recorder.batches.back(), (std::vector<int>{1000}));
}

TEST(BatchQueue, StopWaitsForTheRunningBatchAndDropsTheWaitingJobs) {
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> opened = release.get_future().share();
  BatchQueue<std::shared_ptr<int>> queue([&](std::vector<std::shared_ptr<int>>& jobs) {
    for (auto& job : jobs) {
      if (*job == 0) {
        started.set_value();
        opened.wait();
      }
    }
  });
  ASSERT_TRUE(queue.post(std::make_shared<int>(0)));
  ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);
  auto waiting = std::make_shared<int>(1);
  std::weak_ptr<int> watch = waiting;
  // Moving leaves the test with only the weak pointer, so watch expires as soon as the queue lets
  // the job go.
  ASSERT_TRUE(queue.post(std::move(waiting)));
  // Called from another thread because stop blocks until job 0 is released, which this thread does
  // below.
  auto stopping = std::async(std::launch::async, [&queue] { queue.stop(); });
  EXPECT_EQ(stopping.wait_for(50ms), std::future_status::timeout);
  release.set_value();
  ASSERT_EQ(stopping.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(queue.post(std::make_shared<int>(2)));
}

}  // namespace
}  // namespace qf
