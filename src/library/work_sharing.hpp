#pragma once

// Sharing a scan's independent pieces of work between the caller and a few long-lived threads.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>

namespace qf {

// At most this many threads take part in one piece of a scan, the caller's own included.
inline constexpr std::size_t kMaxScanThreads = 8;

// Threads worth using for `count` items when one thread should get at least `per_thread`.
[[nodiscard]] inline std::size_t scan_threads(std::size_t count, std::size_t per_thread) {
  const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
  return std::max<std::size_t>(1, std::min({kMaxScanThreads, hardware, count / per_thread}));
}

// Runs `task` on the calling thread and on up to `helpers` threads of the process's scan pool,
// which are started once and serve every scan, so that each keeps its allocator arena from one
// scan to the next. Returns once every copy that started has ended; copies that no pool thread
// took up by the time the caller's own ends are dropped.
void run_with_scan_pool(std::size_t helpers, const std::function<void()>& task) noexcept;

// Calls worker(i) for every i below `count` on the calling thread and up to `threads` - 1 pool
// threads, each with its own worker from make_worker(). An item whose call throws (out of
// memory) is given up alone; a thread whose worker cannot be made leaves the items to the others.
template <class MakeWorker>
void share_out(std::size_t count, std::size_t threads, MakeWorker make_worker) noexcept {
  std::atomic<std::size_t> next{0};
  auto run = [&next, count, &make_worker]() noexcept {
    try {
      auto worker = make_worker();
      for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
           i = next.fetch_add(1, std::memory_order_relaxed)) {
        try {
          worker(i);
        } catch (...) {
        }
      }
    } catch (...) {
    }
  };
  bool handed_over = false;
  if (threads > 1) {
    try {
      run_with_scan_pool(threads - 1, std::function<void()>(run));
      handed_over = true;
    } catch (...) {
      // No memory to hand the task over: this thread does it all.
    }
  }
  if (!handed_over) run();
  // This thread's worker could not be made and no other took the items: one more try.
  if (next.load(std::memory_order_relaxed) < count) run();
}

}  // namespace qf
