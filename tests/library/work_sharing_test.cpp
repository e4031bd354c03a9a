#include "library/work_sharing.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qf {
namespace {

using namespace std::chrono_literals;

// Thread ids the kernel hands out afresh, unlike std::thread::id, which a new thread may reuse.
std::set<pid_t> threads_of(std::size_t calls, std::size_t items) {
  std::mutex mutex;
  std::set<pid_t> seen;
  for (std::size_t call = 0; call < calls; ++call) {
    share_out(items, kMaxScanThreads, [&] {
      return [&](std::size_t) {
        std::this_thread::sleep_for(100us);  // long enough for every thread to take some
        std::lock_guard lock(mutex);
        seen.insert(::gettid());
      };
    });
  }
  return seen;
}

TEST(ShareOut, EveryItemOnceFromConcurrentCallers) {
  constexpr std::size_t kItems = 5000;
  std::vector<std::thread> callers;
  std::vector<std::vector<std::atomic<int>>> counts(4);
  for (auto& c : counts) c = std::vector<std::atomic<int>>(kItems);
  for (std::size_t k = 0; k < counts.size(); ++k) {
    callers.emplace_back([&counts, k] {
      share_out(kItems, kMaxScanThreads, [&counts, k] {
        return [&counts, k](std::size_t i) { counts[k][i].fetch_add(1); };
      });
    });
  }
  for (auto& t : callers) t.join();
  for (const auto& c : counts) {
    for (std::size_t i = 0; i < kItems; ++i) ASSERT_EQ(c[i].load(), 1) << i;
  }
}

TEST(ShareOut, EveryCallUsesTheSameLongLivedThreads) {
  // Fresh threads per call would each bring a fresh allocator arena.
  const auto seen = threads_of(20, 400);
  EXPECT_LE(seen.size(), kMaxScanThreads);
  EXPECT_TRUE(seen.contains(::gettid()));
}

TEST(ShareOut, ACallDoesNotWaitForThreadsBusyWithAnother) {
  // One call holds every pool thread until released; another call meanwhile ends on its own.
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t held = 0;
  std::size_t finished = 0;
  bool release = false;
  std::thread holder([&] {
    share_out(kMaxScanThreads, kMaxScanThreads, [&] {
      return [&](std::size_t) {
        std::unique_lock lock(mutex);
        ++held;
        changed.notify_all();
        changed.wait_for(lock, 20s, [&] { return release; });
        ++finished;
      };
    });
  });
  {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, 20s, [&] { return held >= 2; });
  }
  std::atomic<std::size_t> done{0};
  share_out(100, kMaxScanThreads, [&] { return [&](std::size_t) { done.fetch_add(1); }; });
  EXPECT_EQ(done.load(), 100u);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(finished, 0u) << "the second call waited for the first one's threads";
    release = true;
  }
  changed.notify_all();
  holder.join();
}

TEST(ShareOut, AnItemThatThrowsIsTheOnlyOneLost) {
  // Out of memory for one item (a huge file) must not cost the items after it.
  for (const std::size_t threads : {std::size_t{1}, kMaxScanThreads}) {
    std::atomic<std::size_t> done{0};
    share_out(1000, threads, [&] {
      return [&](std::size_t i) {
        if (i % 100 == 7) throw std::bad_alloc();
        done.fetch_add(1);
      };
    });
    EXPECT_EQ(done.load(), 990u) << threads << " threads";
  }
}

TEST(ShareOut, WorkersThatCannotBeMadeLeaveTheItemsToTheOthers) {
  for (const std::size_t threads : {std::size_t{1}, kMaxScanThreads}) {
    std::atomic<std::size_t> done{0};
    std::atomic<bool> failed{false};
    share_out(1000, threads, [&] {
      if (!failed.exchange(true)) throw std::bad_alloc();
      return [&](std::size_t) { done.fetch_add(1); };
    });
    EXPECT_EQ(done.load(), 1000u) << threads << " threads";
  }
}

}  // namespace
}  // namespace qf
