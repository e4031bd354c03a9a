#pragma once

// Outside programs for end-to-end tests: started with their own folder,
// environment additions and output files, waited for with a bound.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qf::testing {

struct ChildOptions {
  std::filesystem::path cwd;           // empty: ours
  std::vector<std::string> env;        // "NAME=value", added to ours or replacing it
  std::vector<std::string> unset_env;  // names removed from the environment
  std::filesystem::path stdout_file;   // empty: /dev/null
  std::filesystem::path stderr_file;   // empty: /dev/null
};

// Starts argv[0] (looked up on PATH); -1 when it cannot start.
[[nodiscard]] pid_t start_child(const std::vector<std::string>& argv, const ChildOptions& options = {});
// The desktop program `binary` in `cwd` on the X display `display`, without a session bus so no
// notification reaches the real desktop, its standard error in cwd/stderr.txt; -1 when it cannot start.
[[nodiscard]] pid_t start_desktop(const std::string& binary, const std::string& display,
                                  const std::filesystem::path& cwd);
// The exit status, or -(signal) for a signal; nothing when it is still running after `timeout`.
[[nodiscard]] std::optional<int> wait_child(pid_t pid, std::chrono::milliseconds timeout);
// SIGTERM, then SIGKILL after ten seconds; reaps it.
void stop_child(pid_t pid);

// Runs a program to its end (bounded by `timeout`) and returns its standard output.
[[nodiscard]] std::string run_output(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& env = {},
                                     std::chrono::milliseconds timeout = std::chrono::seconds(20));

[[nodiscard]] std::string read_file(const std::filesystem::path& path);

// A short video (a test pattern, no sound) made with ffmpeg; false when it could not be made.
[[nodiscard]] bool make_clip(const std::filesystem::path& file, int seconds);
// Asks the mpv listening on this IPC socket to quit; nothing when none listens.
void quit_mpv(const std::filesystem::path& socket_path);

// Whether `path` exists, polled until `limit` (a program under test makes it).
[[nodiscard]] bool wait_for_file(const std::filesystem::path& path,
                                 std::chrono::milliseconds limit = std::chrono::seconds(60));

// The id of the first visible window named exactly `name` on `display`, polled with
// xdotool until `limit`; empty when none shows or `app` exits first.
[[nodiscard]] std::string wait_for_window(const std::string& display, pid_t app, const std::string& name,
                                          std::chrono::milliseconds limit = std::chrono::seconds(60));

// An Xvfb of our own on a free display number (-displayfd).
class Xvfb {
 public:
  Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  ~Xvfb();
  [[nodiscard]] bool ok() const { return !display_.empty(); }
  [[nodiscard]] const std::string& display() const { return display_; }  // ":N"

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace qf::testing
