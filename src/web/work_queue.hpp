#pragma once

// One thread that runs the web mode's blocking work (database statements, rescans) one job at a
// time, in the order the jobs were given, so that the threads serving connections never wait on
// SQLite's busy timeout or on the disk.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace qf {

// How many jobs may wait for the work thread; more are refused rather than queued without bound.
inline constexpr std::size_t kWorkQueueLimit = 64;

class WorkQueue {
 public:
  explicit WorkQueue(std::size_t limit = kWorkQueueLimit);
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // False, and `job` dropped, when `limit` jobs already wait or the queue has stopped.
  [[nodiscard]] bool try_post(std::function<void()> job);

  // Waits for the running job; the waiting ones are dropped without running.
  void stop();

 private:
  void run();

  std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace qf
