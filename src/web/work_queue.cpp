#include "web/work_queue.hpp"

#include <cstdio>
#include <exception>
#include <utility>

namespace qf {

WorkQueue::WorkQueue(std::size_t limit) : limit_(limit), thread_([this] { run(); }) {}

WorkQueue::~WorkQueue() { stop(); }

bool WorkQueue::try_post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || jobs_.size() >= limit_) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void WorkQueue::stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(jobs_);
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  // Dropped outside the lock: a job's captures may end connections when they go.
}

void WorkQueue::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // A job that fails drops its answer, which ends its connection; the next job still runs.
    try {
      job();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "background work error: %s\n", e.what());
    }
  }
}

}  // namespace qf
