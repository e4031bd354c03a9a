#pragma once

#include <sys/types.h>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "error.hpp"
#include "unique_fd.hpp"

namespace qf {

// A started child whose standard output and error are pipes to us.
struct PipedChild {
  pid_t pid = -1;
  UniqueFd stdout_pipe;
  UniqueFd stderr_pipe;
};

// Runs `program` (looked up on PATH when it has no '/') with standard input
// from /dev/null and standard output and error piped. The error text is the
// operating system's.
[[nodiscard]] Result<PipedChild> spawn_piped(const std::string& program,
                                             const std::vector<std::string>& args);

// Runs `program` inheriting the working folder, environment and standard
// streams. Nobody waits for it; a detached thread reaps it so no zombie stays.
[[nodiscard]] Result<pid_t> spawn_detached(const std::string& program, const std::vector<std::string>& args);

// Waits for the child; true when it exited normally with one of `success_codes`.
[[nodiscard]] bool wait_child_success(pid_t pid, std::initializer_list<int> success_codes);

// Buffered line reader over a file descriptor (8192-byte buffer). A line ends
// at a line feed; the feed and a carriage return before it are removed.
class LineReader {
 public:
  explicit LineReader(UniqueFd fd) : fd_(std::move(fd)) {}

  // The next line, or nothing at end of file, on a read error, or when the
  // line is not valid UTF-8 (which ends the stream).
  [[nodiscard]] std::optional<std::string> next_line();

 private:
  bool fill();

  UniqueFd fd_;
  char buffer_[8192];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool done_ = false;
  bool failed_ = false;
};

// Writes all of `data`, retrying on EINTR; false on any other error.
[[nodiscard]] bool write_all(int fd, const void* data, std::size_t size);

}  // namespace qf
