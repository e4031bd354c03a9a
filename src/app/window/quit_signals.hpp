#pragma once

// SIGTERM, SIGINT and SIGHUP turned into a request to quit, so the window's loop can
// end as on a window close and store what waits before the process goes.

#include <csignal>
#include <functional>
#include <thread>

#include "unique_fd.hpp"

namespace qf {

class QuitSignals {
 public:
  // Installs the handlers; `on_signal` runs on a thread of its own after each signal caught
  // (the handler itself may do next to nothing). A second signal of a kind ends the process;
  // a signal ignored when this starts stays ignored.
  explicit QuitSignals(std::function<void()> on_signal);
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;
  // Puts the earlier handlers back.
  ~QuitSignals();

  // The last signal caught, 0 for none.
  [[nodiscard]] static int received();

 private:
  UniqueFd read_end_;
  UniqueFd write_end_;
  std::function<void()> on_signal_;
  std::thread watcher_;
  struct sigaction previous_[3] = {};
};

}  // namespace qf
