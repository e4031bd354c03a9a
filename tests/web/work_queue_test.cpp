/*
 * Exercises the queue's order, limit, failure handling and shutdown. A gate job occupies the work
 * thread, so the tests decide what is waiting at each step instead of relying on timing.
 */
#include "web/work_queue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <vector>

namespace qf {
namespace {

using namespace std::chrono_literals;

// A job that holds the work thread until `release` is set.
struct Gate {
  std::promise<void> started;
  std::promise<void> release;
  // Declared after `release` because members initialise in order and this takes its future.
  std::shared_future<void> opened{release.get_future().share()};
  // The job captures `this`, so the gate must outlive it, and it can run only once because
  // `started` can be set only once.
  std::function<void()> job() {
    return [this] {
      started.set_value();
      opened.wait();
    };
  }
};

TEST(WorkQueue, RunsJobsInOrderAndRefusesBeyondItsLimit) {
  WorkQueue queue(3);
  Gate gate;
  ASSERT_TRUE(queue.try_post(gate.job()));
  // Once the gate job is running it no longer takes a waiting place, so the next three posts fill
  // the limit of 3 and the fourth is refused.
  ASSERT_EQ(gate.started.get_future().wait_for(10s), std::future_status::ready);
  std::vector<int> order;
  std::promise<void> done;
  // A failing job ends only itself.
  ASSERT_TRUE(queue.try_post([] { throw std::runtime_error("job failed"); }));
  ASSERT_TRUE(queue.try_post([&order] { order.push_back(1); }));
  ASSERT_TRUE(queue.try_post([&order, &done] {
    order.push_back(2);
    done.set_value();
  }));
  EXPECT_FALSE(queue.try_post([&order] { order.push_back(3); }));
  gate.release.set_value();
  ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_TRUE(queue.try_post([] {}));
}

TEST(WorkQueue, StopWaitsForTheRunningJobAndDropsTheWaitingOnes) {
  WorkQueue queue;
  Gate gate;
  ASSERT_TRUE(queue.try_post(gate.job()));
  ASSERT_EQ(gate.started.get_future().wait_for(10s), std::future_status::ready);
  auto waiting = std::make_shared<int>(0);
  ASSERT_TRUE(queue.try_post([waiting] { ++*waiting; }));
  std::weak_ptr<int> watch = waiting;
  // The queued job now holds the last reference, so `watch` expires only when the queue destroys
  // that job.
  waiting.reset();
  auto stopping = std::async(std::launch::async, [&queue] { queue.stop(); });
  // Still blocked after 50ms, since the gate is closed.
  EXPECT_EQ(stopping.wait_for(50ms), std::future_status::timeout);
  gate.release.set_value();
  ASSERT_EQ(stopping.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(queue.try_post([] {}));
}

}  // namespace
}  // namespace qf
