#include "process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <expected>
#include <initializer_list>
#include <system_error>
#include <thread>
#include <utility>

#include "text.hpp"

extern char** environ;

namespace qf {
namespace {

// The pointers borrow from `program` and `args`, which must outlive the result. The two extra
// places hold the program name and the closing null pointer.
std::vector<char*> make_argv(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// We ignore SIGPIPE ourselves; children get the default back, as they would from a shell.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attr_);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    // Without this flag the signal set above is ignored, and an ignored SIGPIPE would stay ignored
    // in the new program.
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// Returns 0 or an error number directly; errno is not the place to look.
int spawn(pid_t* pid, const std::string& program, const std::vector<std::string>& args,
          const posix_spawn_file_actions_t* actions) {
  // Cut at a NUL, an argument would say something else than it holds.
  const auto holds_nul = [](const std::string& text) { return text.find('\0') != std::string::npos; };
  if (holds_nul(program) || std::any_of(args.begin(), args.end(), holds_nul)) return EINVAL;
  auto argv = make_argv(program, args);
  SpawnAttributes attributes;
  if (program.find('/') != std::string::npos) {
    return posix_spawn(pid, program.c_str(), actions, attributes.get(), argv.data(), environ);
  }
  return posix_spawnp(pid, program.c_str(), actions, attributes.get(), argv.data(), environ);
}

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

Result<std::pair<UniqueFd, UniqueFd>> make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return fail_errno(errno);
  return std::pair{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

}  // namespace

Result<PipedChild> spawn_piped(const std::string& program, const std::vector<std::string>& args) {
  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  auto err = make_pipe();
  if (!err) return std::unexpected(err.error());

  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), out->second.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(actions.get(), err->second.get(), STDERR_FILENO);

  PipedChild child;
  if (int rc = spawn(&child.pid, program, args, actions.get()); rc != 0) {
    return fail_errno(rc);
  }
  child.stdout_pipe = std::move(out->first);
  child.stderr_pipe = std::move(err->first);
  return child;
}

Result<pid_t> spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  pid_t pid = -1;
  if (int rc = spawn(&pid, program, args, nullptr); rc != 0) return fail_errno(rc);
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a reaper the child only lingers as a zombie until we exit.
  }
  return pid;
}

bool wait_child_success(pid_t pid, std::initializer_list<int> success_codes) {
  int status = 0;
  pid_t rc;
  do {
    rc = waitpid(pid, &status, 0);
  } while (rc < 0 && errno == EINTR);
  // A child ended by a signal has no exit code and counts as failed, whatever codes are accepted.
  if (rc != pid || !WIFEXITED(status)) return false;
  for (int code : success_codes) {
    if (WEXITSTATUS(status) == code) return true;
  }
  return false;
}

// Moves unread bytes to the front and reads once behind them. False means end of file or a read
// error, and `failed_` tells the two apart.
bool LineReader::fill() {
  if (begin_ > 0) {
    std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == sizeof buffer_) return true;  // caller drains the full buffer
  for (;;) {
    ssize_t n = ::read(fd_.get(), buffer_ + end_, sizeof buffer_ - end_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed_ = true;
    if (n <= 0) return false;
    end_ += static_cast<std::size_t>(n);
    return true;
  }
}

std::optional<std::string> LineReader::next_line() {
  if (done_) return std::nullopt;
  std::string line;
  for (;;) {
    const char* start = buffer_ + begin_;
    const void* nl = std::memchr(start, '\n', end_ - begin_);
    if (nl != nullptr) {
      const auto len = static_cast<std::size_t>(static_cast<const char*>(nl) - start);
      line.append(start, len);
      begin_ += len + 1;
      // Checked on the assembled line, so a "\r\n" split between two reads is still removed whole.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      break;
    }
    line.append(start, end_ - begin_);
    // All buffered bytes are now in `line`, so the next fill has the whole buffer free and a line
    // may be longer than it.
    begin_ = end_;
    if (!fill()) {
      done_ = true;
      fd_.reset();
      // A read error loses the unfinished line; end of file hands it over as the last one.
      if (line.empty() || failed_) return std::nullopt;
      break;
    }
  }
  if (!is_valid_utf8(line)) {
    // Invalid text ends the reader for good, not just this line; the caller sees the same empty
    // result as at the end.
    done_ = true;
    fd_.reset();
    return std::nullopt;
  }
  return line;
}

bool write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A write may take only part: if 4 of 10 bytes go out, the next round starts at byte 4 with 6
    // left. On failure, earlier parts have already been written.
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace qf
