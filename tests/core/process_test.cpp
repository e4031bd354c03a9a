/*
 * Tests the spawning, waiting, line reading and writing calls of process.hpp against real child
 * processes, pipes and files, relying on sh, a few standard tools and /proc. Many spawn cases go
 * through run, which starts a piped child, drains both streams and then waits for it. The line
 * cases store bytes in a temporary file and read them back through read_lines. Cases that write to
 * a pipe without a reader hold an IgnoreSigpipe, since the signal would otherwise end the test
 * process.
 */
#include "process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qf {
namespace {

using qf::testing::ScopedEnv;
using qf::testing::TempDir;

// The process ignores SIGPIPE, as the program does from its start.
class IgnoreSigpipe {
 public:
  IgnoreSigpipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // The earlier action lands in old_, so the destructor can put it back for the tests that
    // follow.
    sigaction(SIGPIPE, &ignore, &old_);
  }
  // A copy would restore the old action at its own end, while the first object still counts on the
  // signal being ignored.
  IgnoreSigpipe(const IgnoreSigpipe&) = delete;
  IgnoreSigpipe& operator=(const IgnoreSigpipe&) = delete;
  ~IgnoreSigpipe() { sigaction(SIGPIPE, &old_, nullptr); }

 private:
  struct sigaction old_ {};
};

// Reads to end of file, which on a pipe comes only once every write end is closed. Any error but
// EINTR also ends the loop, so the caller gets the text so far and no sign of the failure.
std::string read_all(const UniqueFd& fd) {
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buf, static_cast<std::size_t>(n));
  }
}

struct Output {
  std::string out;
  std::string err;
  bool success;
};

// Runs a piped child to its end, reading both streams.
Output run(const std::string& program, const std::vector<std::string>& args,
           std::initializer_list<int> success_codes = {0}) {
  auto child = spawn_piped(program, args);
  if (!child) return {"", "spawn failed: " + child.error().text, false};
  std::string err;
  // The two streams are drained at the same time: read one after the other, a child that fills the
  // second pipe would block and never close the first.
  std::thread reader([&] { err = read_all(child->stderr_pipe); });
  std::string out = read_all(child->stdout_pipe);
  // The thread writes err and uses child by reference, so it must end before err is read or the
  // function returns.
  reader.join();
  return {out, err, wait_child_success(child->pid, success_codes)};
}

TEST(SpawnPipedTest, PipesOutputAndErrorAndReadsNothing) {
  // cat copies stdin, so it adds nothing and ends at once only if stdin is at end of file. Exit
  // code 3 counts as success because it is listed.
  const auto result = run("sh", {"-c", "cat; echo out; echo err >&2; exit 3"}, {3});
  EXPECT_EQ(result.out, "out\n");
  EXPECT_EQ(result.err, "err\n");
  EXPECT_TRUE(result.success);
}

TEST(SpawnPipedTest, PassesEveryArgumentAsItIs) {
  // printf repeats its format for each argument, so a bar closes each one: the empty argument
  // shows as two bars in a row, and $HOME and * stay unexpanded as no shell sees them.
  const auto result = run("printf", {"%s|", "a b", "", "-x", "$HOME", "*", "caf\xC3\xA9"});
  EXPECT_EQ(result.out, "a b||-x|$HOME|*|caf\xC3\xA9|");
}

TEST(SpawnPipedTest, TheChildHoldsOnlyItsOwnStreams) {
  // ls lists the open descriptors of the shell that runs it.
  const auto result = run("sh", {"-c", "ls -l /proc/$$/fd"});
  std::istringstream lines(result.out);
  std::vector<std::string> pipes;
  std::string line;
  std::string stdin_target;
  while (std::getline(lines, line)) {
    const auto arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    const auto target = line.substr(arrow + 4);
    // The descriptor is the word before the arrow: in "... 12:00 1 -> pipe:[77]" the search back
    // from the arrow stops at the space before 1, and the text between is "1".
    const auto fd = line.substr(line.rfind(' ', arrow - 1) + 1, arrow - line.rfind(' ', arrow - 1) - 1);
    if (fd == "0") stdin_target = target;
    if (target.starts_with("pipe:")) pipes.push_back(fd);
  }
  // Pipes that we inherited without close-on-exec pass on, too; none of ours may.
  std::vector<std::string> expected{"1", "2"};
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const auto name = entry.path().filename().string();
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(entry.path(), ec).string();
    const int fd = std::stoi(name);
    // Descriptors 0 to 2 are left out because the child has its own there; any other pipe without
    // the flag survives exec.
    if (fd > 2 && target.starts_with("pipe:") && !(fcntl(fd, F_GETFD) & FD_CLOEXEC)) expected.push_back(name);
  }
  // Both lists are sorted as strings, since directory_iterator promises no order.
  std::sort(pipes.begin(), pipes.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(stdin_target, "/dev/null");
  EXPECT_EQ(pipes, expected) << result.out;
}

TEST(SpawnPipedTest, OurEndsAreClosedOnExec) {
  auto child = spawn_piped("true", {});
  ASSERT_TRUE(child.has_value()) << child.error().text;
  EXPECT_TRUE(fcntl(child->stdout_pipe.get(), F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(fcntl(child->stderr_pipe.get(), F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(wait_child_success(child->pid, {0}));
}

TEST(SpawnPipedTest, TheChildGetsTheDefaultSigpipeAction) {
  // An ignored signal stays ignored across exec, so without this the test could pass even if the
  // child's action were never reset.
  IgnoreSigpipe ignore;
  const auto result = run("grep", {"^SigIgn:", "/proc/self/status"});
  ASSERT_TRUE(result.success) << result.err;
  // SigIgn is a hexadecimal mask where signal n has bit n - 1. SIGPIPE is 13 on Linux, so 0x1000
  // must be clear.
  const auto mask = std::stoull(result.out.substr(result.out.find(':') + 1), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << result.out;
}

TEST(SpawnPipedTest, AProgramThatCannotRunFailsTheCallItself) {
  TempDir dir;
  const auto not_executable = dir.path() / "qf-not-executable";
  std::ofstream(not_executable) << "#!/bin/sh\nexit 0\n";
  std::filesystem::permissions(not_executable, std::filesystem::perms::owner_read);
  // The search path is the temporary directory, where one name is absent and the other lacks the
  // execute bit, giving ENOENT and EACCES.
  const ScopedEnv path("PATH", dir.path().string());
  const auto missing = spawn_piped("qf-no-such-program", {});
  const auto denied = spawn_piped("qf-not-executable", {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text, "No such file or directory");
  EXPECT_EQ(missing.error().code, ENOENT);
  ASSERT_FALSE(denied.has_value());
  EXPECT_EQ(denied.error().code, EACCES);
  EXPECT_EQ(denied.error().text, "Permission denied");

  const auto absolute = spawn_piped((dir.path() / "nothing-here").string(), {});
  ASSERT_FALSE(absolute.has_value());
  EXPECT_EQ(absolute.error().code, ENOENT);
}

TEST(SpawnPipedTest, AnArgumentHoldingANulIsRefusedWhole) {
  // Cut at the NUL, the argument would say something else: the call fails before anything runs.
  const auto refused = spawn_piped("sh", {"-c", std::string("exit 0\0; x", 10)});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, EINVAL);
  const auto program = spawn_detached(std::string("sh\0x", 4), {"-c", "exit 0"});
  ASSERT_FALSE(program.has_value());
  EXPECT_EQ(program.error().code, EINVAL);
}

TEST(WaitChildSuccessTest, OnlyListedExitCodesSucceed) {
  struct Case {
    std::string script;
    // The list only points at its numbers, which live as long as the cases array; copying a Case
    // elsewhere would not carry them along.
    std::initializer_list<int> codes;
    bool success;
  };
  // A child killed by a signal has no exit code, so the last two rows fail whatever the list
  // holds.
  const Case cases[] = {
      {"exit 0", {0}, true},         {"exit 0", {0, 101}, true},         {"exit 101", {0, 101}, true},
      {"exit 101", {0}, false},      {"exit 1", {0, 101}, false},        {"exit 255", {0}, false},
      {"kill -KILL $$", {0}, false}, {"kill -TERM $$", {0, 101}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run("sh", {"-c", c.script}, c.codes).success, c.success) << c.script;
  }
}

TEST(WaitChildSuccessTest, AChildThatIsNotOursFails) {
  auto child = spawn_piped("true", {});
  ASSERT_TRUE(child.has_value());
  EXPECT_TRUE(wait_child_success(child->pid, {0}));
  // The first wait reaped the child, so the pid no longer names a child of this process.
  EXPECT_FALSE(wait_child_success(child->pid, {0}));
}

TEST(SpawnDetachedTest, RunsTheProgramAndReapsIt) {
  TempDir dir;
  const auto marker = dir.path() / "ran";
  // sh takes the argument after the script as $0, so the path arrives as data and needs no
  // escaping.
  auto pid = spawn_detached("sh", {"-c", "echo hi > \"$0\"", marker.string()});
  ASSERT_TRUE(pid.has_value()) << pid.error().text;
  const auto proc = std::filesystem::path("/proc") / std::to_string(*pid);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Once reaped, the child's /proc entry goes; a zombie would keep it.
  while (std::filesystem::exists(proc) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(std::filesystem::exists(proc));
  std::ifstream in(marker);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "hi");
}

TEST(SpawnDetachedTest, AMissingProgramFailsTheCall) {
  const auto pid = spawn_detached("/nonexistent/qf-program", {});
  ASSERT_FALSE(pid.has_value());
  EXPECT_EQ(pid.error().code, ENOENT);
}

// The temporary stream closes at the end of its statement, so the bytes are in the file before it
// is opened for reading.
UniqueFd file_with(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

std::vector<std::string> read_lines(UniqueFd fd) {
  LineReader reader(std::move(fd));
  std::vector<std::string> lines;
  while (auto line = reader.next_line()) lines.push_back(*line);
  // The end stays the end.
  EXPECT_FALSE(reader.next_line().has_value());
  return lines;
}

TEST(LineReaderTest, SplitsAtLineFeeds) {
  using Lines = std::vector<std::string>;
  // One byte short of 8192: a carriage return or the first byte of a two-byte character comes
  // 8192nd and its partner 8193rd, splitting the pair for a reader that works in blocks of that
  // size.
  const std::string a8191(8191, 'a');
  struct Case {
    std::string bytes;
    Lines lines;
  };
  // One carriage return just before a line feed goes with it; others stay. A last line needs no
  // line feed, and a line of invalid UTF-8 ends the stream, valid lines after it included.
  const Case cases[] = {
      {"", {}},
      {"a\nb\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\r\n", {"a\r"}},
      {"a\rb\n", {"a\rb"}},
      {"tail\r", {"tail\r"}},
      {"\n\n", {"", ""}},
      {"\r\n", {""}},
      {"ok\n\xFF"
       "bad\nafter\n",
       {"ok"}},
      {"ok\n\xC3", {"ok"}},
      {"ok\n\xED\xA0\x80\n", {"ok"}},
      {a8191 + "\r\nz\n", {a8191, "z"}},
      {a8191 + "\xC3\xA9\n", {a8191 + "\xC3\xA9"}},
      {std::string(20000, 'x') + "\ny", {std::string(20000, 'x'), "y"}},
      {std::string(8192, 'x') + "\n", {std::string(8192, 'x')}},
  };
  TempDir dir;
  int n = 0;
  for (const auto& c : cases) {
    const auto path = dir.path() / std::to_string(n++);
    EXPECT_EQ(read_lines(file_with(path, c.bytes)), c.lines) << "case " << n - 1;
  }
}

TEST(LineReaderTest, AReadErrorEndsTheStream) {
  TempDir dir;
  // A directory can be opened for reading, but read on it fails with EISDIR, which gives a real
  // read error.
  UniqueFd fd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  EXPECT_TRUE(read_lines(std::move(fd)).empty());
}

TEST(LineReaderTest, ClosesThePipeWhenALineIsNotUtf8) {
  IgnoreSigpipe ignore;
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  UniqueFd write_end(fds[1]);
  LineReader reader{UniqueFd(fds[0])};
  const std::string bytes = "first\n\xFE\nmore\n";
  ASSERT_TRUE(write_all(write_end.get(), bytes.data(), bytes.size()));
  EXPECT_EQ(reader.next_line(), "first");
  EXPECT_FALSE(reader.next_line().has_value());
  // With the reading end closed, the writer sees a broken pipe.
  errno = 0;
  EXPECT_EQ(::write(write_end.get(), "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
}

TEST(WriteAllTest, WritesEverythingThroughAPipe) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  UniqueFd read_end(fds[0]);
  // One MiB is more than a pipe holds by default, so the write can finish only while the other
  // thread reads.
  std::string data(1 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31);
  std::string got;
  std::thread reader([&] { got = read_all(read_end); });
  {
    // This end must close before the join, or read_all would never see end of file.
    UniqueFd write_end(fds[1]);
    EXPECT_TRUE(write_all(write_end.get(), data.data(), data.size()));
  }
  reader.join();
  EXPECT_EQ(got, data);
}

TEST(WriteAllTest, FailsOnABrokenPipe) {
  IgnoreSigpipe ignore;
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  UniqueFd write_end(fds[1]);
  ::close(fds[0]);
  EXPECT_FALSE(write_all(write_end.get(), "abc", 3));
}

}  // namespace
}  // namespace qf
