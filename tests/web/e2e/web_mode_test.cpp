/*
 * Runs the real program with --web in a temporary folder and talks to it over HTTP.
 * QuillfernProcess starts it and buffers its output. Each test reads the first output line, which
 * names the address, before it sends a request, so that the server is up by then. The tests cover
 * a port picked by the system, one taken from config.toml and one already in use.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "web/support/web_test_support.hpp"

namespace qf {
namespace {

using namespace qf::web_test;
using namespace std::chrono_literals;

// `quillfern` started in a working folder with its standard output and error captured.
class QuillfernProcess {
 public:
  QuillfernProcess(const std::filesystem::path& cwd, const std::vector<std::string>& args) {
    int out[2];
    int err[2];
    // Close-on-exec keeps the spare pipe ends out of the program, while the copies that dup2 makes
    // on 1 and 2 stay open.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      const int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, 0);
      // The statuses 126 and 127 follow the shell's custom for a command that cannot be run. _exit
      // skips the exit handlers copied from the test process.
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      std::vector<char*> argv{const_cast<char*>(QUILLFERN_BINARY)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(QUILLFERN_BINARY, argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent keeps just the read ends: a write end left open here would keep it from seeing
    // the end of the output.
    out_.reset(out[0]);
    err_.reset(err[0]);
  }
  ~QuillfernProcess() {
    // Once wait() has collected the status, the pid may belong to another process and must not be
    // killed. Otherwise the child is killed and reaped, so a failed test leaves no server behind.
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      int ignored = 0;
      ::waitpid(pid_, &ignored, 0);
    }
  }

  // One line of standard output, or nothing when none came within `timeout`.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout) {
    return read_until(out_, out_text_, timeout, true);
  }
  std::string all_stderr(std::chrono::milliseconds timeout) {
    (void)read_until(err_, err_text_, timeout, false);
    // The text gathered so far is returned after a timeout too, which lets a failing assertion
    // show the errors of a program that still runs.
    return err_text_;
  }
  std::string all_stdout(std::chrono::milliseconds timeout) {
    (void)read_until(out_, out_text_, timeout, false);
    // Lines already handed out by read_line are gone from this text.
    return out_text_;
  }

  // The exit status, or nothing when the process still runs after `timeout`.
  std::optional<int> wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // A signal is mapped as shells do: SIGKILL, number 9, gives 137.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

 private:
  // Reads into text until a line is complete or, without one_line, until the stream ends. What
  // follows the newline stays in text: from "a\nb" the call returns "a" and keeps "b" for the next
  // one. A stream that closes in the middle of a line gives no line.
  static std::optional<std::string> read_until(UniqueFd& fd, std::string& text,
                                               std::chrono::milliseconds timeout, bool one_line) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (one_line) {
        // The buffer is searched before reading, since one read may have brought several lines.
        if (const auto nl = text.find('\n'); nl != std::string::npos) {
          std::string line = text.substr(0, nl);
          text.erase(0, nl + 1);
          return line;
        }
      }
      switch (read_some(fd.get(), text, deadline)) {
        case ReadOutcome::Data:
          break;
        case ReadOutcome::TimedOut:
          return std::nullopt;
        case ReadOutcome::Closed:
        case ReadOutcome::Failed:
          return one_line ? std::nullopt : std::optional<std::string>(text);
      }
    }
  }

  pid_t pid_ = -1;
  UniqueFd out_;
  UniqueFd err_;
  std::string out_text_;
  std::string err_text_;
  std::optional<int> status_;
};

std::optional<std::uint16_t> port_of(const std::string& line) {
  constexpr std::string_view kPrefix = "quillfern web UI: http://localhost:";
  if (!line.starts_with(kPrefix)) return std::nullopt;
  const std::string digits = line.substr(kPrefix.size());
  // std::stoi would throw on empty text and ignore trailing letters, so both are ruled out first.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return static_cast<std::uint16_t>(std::stoi(digits));
}

// A port that was free a moment ago: bound to 0, read back, released.
std::uint16_t free_port() {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
  socklen_t size = sizeof address;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

TEST(WebMode, EphemeralPortWithoutConfig) {
  TempDir work;
  // Port 0 lets the system choose, so the test learns the number from the printed line.
  QuillfernProcess process(work.path(), {"--web", "0"});
  const auto line = process.read_line(20s);
  ASSERT_TRUE(line.has_value()) << process.all_stderr(1s);
  const auto port = port_of(*line);
  ASSERT_TRUE(port.has_value()) << *line;
  EXPECT_NE(*port, 0);
  // Without a config file the library and its database go to channels under the working folder.
  EXPECT_TRUE(std::filesystem::is_directory(work.path() / "channels"));
  EXPECT_TRUE(std::filesystem::exists(work.path() / "channels" / "quillfern.db"));
  auto library = fetch(*port, "GET", "/api/library");
  ASSERT_TRUE(library.has_value()) << library.error().text;
  EXPECT_EQ(library->status, 200);
  EXPECT_EQ(library->body, R"({"channels":[]})");
}

TEST(WebMode, ConfiguredPortAndFolderServeTheLibrary) {
  TempDir work;
  const std::uint16_t port = free_port();
  write_file(work.path() / "config.toml", "[backup]\ndirectory = \"" + (work.path() / "lib").string() +
                                              "\"\n[web]\nport = " + std::to_string(port) + "\n");
  write_fixture_library(work.path() / "lib");
  // No number follows --web, so the port must come from the config file. The folder does too,
  // which is why channels must not exist at the end.
  QuillfernProcess process(work.path(), {"--web"});
  const auto line = process.read_line(20s);
  ASSERT_TRUE(line.has_value()) << process.all_stderr(1s);
  EXPECT_EQ(*line, "quillfern web UI: http://localhost:" + std::to_string(port));
  auto library = fetch(port, "GET", "/api/library");
  ASSERT_TRUE(library.has_value());
  EXPECT_TRUE(library->body.starts_with(R"({"channels":[{"name":"Alpha","total_videos":3,)"))
      << library->body;
  auto toggled = fetch(port, "POST", "/api/watched/aaa111");
  ASSERT_TRUE(toggled.has_value());
  EXPECT_EQ(toggled->body, "watched");
  EXPECT_FALSE(std::filesystem::exists(work.path() / "channels"));
}

TEST(WebMode, PortInUseEndsWithStatus101) {
  TempDir work;
  const std::uint16_t port = free_port();
  QuillfernProcess first(work.path(), {"--web", std::to_string(port)});
  const auto line = first.read_line(20s);
  ASSERT_TRUE(line.has_value()) << first.all_stderr(1s);
  ASSERT_EQ(port_of(*line), port);

  // The first process has printed its line by now, so it holds the port before the second one
  // tries.
  QuillfernProcess second(work.path(), {"--web", std::to_string(port)});
  EXPECT_EQ(second.wait(20s), 101);
  // Empty output shows that the address is not announced when the port could not be bound.
  EXPECT_EQ(second.all_stdout(1s), "");
  EXPECT_EQ(second.all_stderr(1s),
            "Cannot bind to port " + std::to_string(port) + ": Address already in use (os error 98)\n");
  // The failed second start must leave the first server answering.
  auto still = fetch(port, "GET", "/api/progress");
  ASSERT_TRUE(still.has_value());
  EXPECT_EQ(still->body, R"({"jobs":[]})");
}

}  // namespace
}  // namespace qf
