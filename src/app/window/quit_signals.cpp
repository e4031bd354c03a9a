#include "app/window/quit_signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace qf {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// A signal handler reaches only these: the signal taken and the pipe that wakes the watcher.
std::atomic<int> g_received{0};
std::atomic<int> g_wake_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_quit_signal(int sig) {
  const int saved = errno;
  g_received.store(sig);
  const unsigned char byte = 1;
  const int fd = g_wake_fd.load();
  if (fd >= 0) (void)!::write(fd, &byte, 1);
  errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(std::function<void()> on_signal) : on_signal_(std::move(on_signal)) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;  // no handlers then: the signals keep their default
  read_end_.reset(fds[0]);
  write_end_.reset(fds[1]);
  g_received.store(0);
  g_wake_fd.store(write_end_.get());
  watcher_ = std::thread([this] {
    for (;;) {
      unsigned char byte = 0;
      const ssize_t n = ::read(read_end_.get(), &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || byte == 0) return;
      if (on_signal_) on_signal_();
    }
  });
  struct sigaction action = {};
  action.sa_handler = on_quit_signal;
  sigemptyset(&action.sa_mask);
  // A second Ctrl+C or SIGTERM while the first is handled ends the process at once.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    (void)::sigaction(kSignals[i], nullptr, &previous_[i]);
    // A signal ignored from the start (nohup, a background job) stays ignored.
    if (previous_[i].sa_handler != SIG_IGN) (void)::sigaction(kSignals[i], &action, nullptr);
  }
}

QuitSignals::~QuitSignals() {
  if (!watcher_.joinable()) return;
  for (std::size_t i = 0; i < std::size(kSignals); ++i)
    (void)::sigaction(kSignals[i], &previous_[i], nullptr);
  g_wake_fd.store(-1);
  const unsigned char stop = 0;
  ssize_t n;
  do {
    n = ::write(write_end_.get(), &stop, 1);
  } while (n < 0 && errno == EINTR);
  watcher_.join();
}

int QuitSignals::received() { return g_received.load(); }

}  // namespace qf
