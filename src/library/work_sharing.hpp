#pragma once

// Sharing a scan's independent pieces of work between a few threads for the length of one call.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace qf {

// At most this many threads take part in one piece of a scan, the caller's own included.
inline constexpr std::size_t kMaxScanThreads = 8;

// Threads worth starting for `count` items when one thread should get at least `per_thread`.
[[nodiscard]] inline std::size_t scan_threads(std::size_t count, std::size_t per_thread) {
  const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
  return std::max<std::size_t>(1, std::min({kMaxScanThreads, hardware, count / per_thread}));
}

// Calls worker(i) for every i below `count` on the calling thread and up to `threads` - 1 helpers,
// each with its own worker from make_worker(); all helpers are joined before this returns.
template <class MakeWorker>
void share_out(std::size_t count, std::size_t threads, MakeWorker make_worker) noexcept {
  std::atomic<std::size_t> next{0};
  auto run = [&next, count, &make_worker]() noexcept {
    try {
      auto worker = make_worker();
      for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
           i = next.fetch_add(1, std::memory_order_relaxed)) {
        worker(i);
      }
    } catch (...) {
      // Out of memory: this thread stops and the others take the remaining items.
    }
  };
  std::vector<std::jthread> helpers;
  try {
    for (std::size_t k = 1; k < threads; ++k) helpers.emplace_back(run);
  } catch (...) {
    // No more threads: those started and this one share the work.
  }
  run();
}

}  // namespace qf
