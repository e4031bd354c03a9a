#include "app/window/quit_signals.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace qf {
namespace {

using namespace std::chrono_literals;

TEST(QuitSignals, ASignalIsTurnedIntoAQuitRequestAndTheOldHandlerComesBack) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    // As a process started from a terminal has it (a background job's SIGINT is ignored).
    struct sigaction before = {};
    before.sa_handler = SIG_DFL;
    ASSERT_EQ(::sigaction(sig, &before, nullptr), 0);
    std::atomic<int> woken{0};
    {
      const QuitSignals quit([&] { ++woken; });
      EXPECT_EQ(QuitSignals::received(), 0);
      ASSERT_EQ(std::raise(sig), 0);  // the process lives on
      for (int i = 0; i < 500 && woken == 0; ++i) std::this_thread::sleep_for(10ms);
      EXPECT_EQ(woken, 1);
      EXPECT_EQ(QuitSignals::received(), sig);
    }
    struct sigaction after = {};
    ASSERT_EQ(::sigaction(sig, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
  }
}

}  // namespace
}  // namespace qf
