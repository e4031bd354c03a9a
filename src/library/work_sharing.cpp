#include "library/work_sharing.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace qf {
namespace {

// One call's task, handed to pool threads; lives on the caller's stack.
struct Job {
  const std::function<void()>* task = nullptr;
  std::size_t running = 0;  // pool threads inside `task`
};

class ScanPool {
 public:
  void run(std::size_t helpers, const std::function<void()>& task) {
    Job job{&task, 0};
    {
      std::lock_guard lock(mutex_);
      start_threads(helpers);
      try {
        for (std::size_t k = 0; k < std::min(helpers, threads_.size()); ++k) queue_.push_back(&job);
      } catch (...) {
        std::erase(queue_, &job);  // nothing may point at `job` once this returns
        throw;
      }
    }
    work_ready_.notify_all();
    task();
    std::unique_lock lock(mutex_);
    std::erase(queue_, &job);
    job_done_.wait(lock, [&job] { return job.running == 0; });
  }

 private:
  // Called with the mutex held.
  void start_threads(std::size_t wanted) {
    wanted = std::min(wanted, kMaxScanThreads - 1);
    while (threads_.size() < wanted) {
      try {
        threads_.emplace_back([this] { serve(); });
      } catch (...) {
        return;  // no more threads: those there share the work
      }
    }
  }

  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_ready_.wait(lock, [this] { return !queue_.empty(); });
      Job* job = queue_.front();
      queue_.pop_front();
      ++job->running;
      lock.unlock();
      (*job->task)();  // noexcept: share_out's task catches everything
      lock.lock();
      if (--job->running == 0) job_done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable job_done_;
  std::deque<Job*> queue_;
  std::vector<std::thread> threads_;
};

// Never destroyed: its threads wait for work until the process ends, and no exit path has to
// stop them first.
ScanPool& scan_pool() {
  static ScanPool* pool = new ScanPool;
  return *pool;
}

}  // namespace

void run_with_scan_pool(std::size_t helpers, const std::function<void()>& task) noexcept {
  try {
    scan_pool().run(helpers, task);
  } catch (...) {
    // The pool could not take the task (no memory, no mutex): this thread does it all.
    task();
  }
}

}  // namespace qf
