#pragma once

// The threads that run the web mode's blocking work, so that the threads serving connections never
// wait on SQLite's busy timeout or on the disk: one for watched toggles, which it runs in groups,
// and one for rescans, which read the folder and the database on their own and so never hold up
// a toggle.

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "web/http_answer.hpp"
#include "web/web_state.hpp"

namespace qf {

// Work that failed on a background thread is reported and dropped; the thread goes on.
inline void report_work_error(const std::exception& e) {
  std::fprintf(stderr, "background work error: %s\n", e.what());
}

// A thread that runs jobs in the order they were posted, handing each run every job waiting then.
template <class Job>
class BatchQueue {
 public:
  using Run = std::function<void(std::vector<Job>& jobs)>;

  explicit BatchQueue(Run run) : run_(std::move(run)), thread_([this] { loop(); }) {}
  ~BatchQueue() { stop(); }
  BatchQueue(const BatchQueue&) = delete;
  BatchQueue& operator=(const BatchQueue&) = delete;

  // False, and `job` dropped, once the queue has stopped. There is no bound: each waiting job
  // stands for a connection that waits for its answer.
  [[nodiscard]] bool post(Job job) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return false;
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
  }

  // Waits for the running batch; the waiting jobs are dropped without running.
  void stop() {
    std::vector<Job> dropped;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      dropped.swap(jobs_);
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
    // Dropped outside the lock: a job's captures may end connections when they go.
  }

 private:
  void loop() {
    std::vector<Job> batch;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        batch.swap(jobs_);
      }
      // A batch that fails drops its answers, which ends their connections; the next one still runs.
      try {
        run_(batch);
      } catch (const std::exception& e) {
        report_work_error(e);
      }
      batch.clear();
    }
  }

  Run run_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Job> jobs_;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once the rest is built
};

// One watched toggle waiting for the database.
struct ToggleJob {
  std::shared_ptr<WebState> state;
  std::string id;
  Reply reply;
};

// Runs a group of toggles of one state; each job is answered through its reply.
using ToggleRunner = void (*)(std::vector<ToggleJob>& jobs);

struct WorkQueue {
  explicit WorkQueue(ToggleRunner run_toggles) : toggles(run_toggles), rescans(run_each) {}

  void stop() {
    toggles.stop();
    rescans.stop();
  }

  BatchQueue<ToggleJob> toggles;
  BatchQueue<std::function<void()>> rescans;

 private:
  static void run_each(std::vector<std::function<void()>>& jobs) {
    for (auto& job : jobs) {
      // A job that fails drops its answer, which ends its connection; the next one still runs.
      try {
        std::exchange(job, {})();
      } catch (const std::exception& e) {
        report_work_error(e);
      }
    }
  }
};

}  // namespace qf
