/*
 * Starts outside programs with posix_spawnp, waits for them with a time limit and stops them.
 * start_child sets up the files, environment and signals for the general case, and the helpers
 * that run a command to its end go through run_output on top of it. wait_child is where children
 * are reaped, and stop_child and wait_for_window rely on it too. Xvfb spawns its server directly,
 * because it has to hand over a pipe on which the server reports its display number.
 */
#include "app/support/child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/support/harness.hpp"
#include "unique_fd.hpp"

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace qf::testing {
namespace {

// Copies our environment without the names that options sets or unsets, then adds the new entries.
// With "DISPLAY=:0" in ours and "DISPLAY=:5" in options, only ":5" is left; two entries would
// leave the choice to whichever the child finds first.
std::vector<std::string> child_environment(const ChildOptions& options) {
  std::vector<std::string> env;
  const auto overridden = [&](const std::string& entry) {
    const std::string name = entry.substr(0, entry.find('='));
    for (const auto& e : options.env) {
      if (e.substr(0, e.find('=')) == name) return true;
    }
    for (const auto& n : options.unset_env) {
      if (n == name) return true;
    }
    return false;
  };
  for (char** e = environ; *e != nullptr; ++e) {
    if (!overridden(*e)) env.emplace_back(*e);
  }
  // Added without a look at unset_env, so a name in both lists ends up set.
  for (const auto& e : options.env) env.push_back(e);
  return env;
}

}  // namespace

// argv needs at least the program name, since args[0] is what gets started. The pointer arrays
// borrow the strings of argv and env, which must live until posix_spawnp returns.
pid_t start_child(const std::vector<std::string>& argv, const ChildOptions& options) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A program that reads its input gets end of file at once instead of waiting on the terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string out = options.stdout_file.empty() ? "/dev/null" : options.stdout_file.string();
  const std::string err = options.stderr_file.empty() ? "/dev/null" : options.stderr_file.string();
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order they were added, so relative output paths are resolved against
  // our folder, before the change to cwd.
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env = child_environment(options);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Every signal at its default, whatever the test runner ignores, so a test's signal lands.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);
  // The child would otherwise inherit our blocked signals, and a blocked SIGTERM would stay
  // pending.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  // Without these flags the two signal sets above are ignored.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, so only zero means that pid was filled in.
  return rc == 0 ? pid : -1;
}

pid_t start_desktop(const std::string& binary, const std::string& display, const std::filesystem::path& cwd) {
  ChildOptions options;
  options.cwd = cwd;
  options.env = {"DISPLAY=" + display};
  options.unset_env = {"DBUS_SESSION_BUS_ADDRESS"};
  options.stderr_file = cwd / "stderr.txt";
  return start_child({binary}, options);
}

// run_output does not pass on the exit status, so the shell prints "ok" only after ffmpeg
// succeeds. The path arrives as "$0", outside the script text, and so needs no quoting.
bool make_clip(const std::filesystem::path& file, int seconds) {
  const std::string made = run_output({"sh", "-c",
                                       "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -t " +
                                           std::to_string(seconds) + " -c:v mpeg4 \"$0\" && echo ok",
                                       file.string()},
                                      {}, std::chrono::seconds(60));
  return made == "ok\n";
}

void quit_mpv(const std::filesystem::path& socket_path) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // addr is zeroed and the last byte is left alone, so the path stays terminated; a longer one is
  // cut short.
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
  // mpv reads one JSON command per line, hence the newline. MSG_NOSIGNAL turns a connection closed
  // meanwhile into an error instead of SIGPIPE.
  const std::string quit = "{\"command\":[\"quit\"]}\n";
  (void)::send(fd.get(), quit.data(), quit.size(), MSG_NOSIGNAL);
}

// Looks before it checks the time, so a zero limit still tests once. The file may exist before its
// writer has finished it.
bool wait_for_file(const std::filesystem::path& path, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// Exit status 3 gives 3, death by signal 9 gives -9. A status comes only once, because waitpid
// reaps the child; a later call fails and returns nothing without waiting.
std::optional<int> wait_child(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t rc = ::waitpid(pid, &status, WNOHANG);
    if (rc == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    if (rc < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void stop_child(pid_t pid) {
  // start_child returns -1 on failure, and kill with 0 or -1 would signal a whole group of
  // processes instead of one child.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  // Tests whether there is a status, not its value, so an exit with 0 counts as ended.
  if (!wait_child(pid, std::chrono::seconds(10))) {
    ::kill(pid, SIGKILL);
    (void)wait_child(pid, std::chrono::seconds(5));
  }
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Output goes through a file, so the child cannot stall on a full pipe while we wait. After a
// timeout the program is stopped and whatever it wrote so far is returned; one that never started
// gives an empty string.
std::string run_output(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       std::chrono::milliseconds timeout) {
  const TempDir dir("qf-run");
  ChildOptions options;
  options.env = env;
  options.stdout_file = dir.path() / "out";
  const pid_t pid = start_child(argv, options);
  std::string out;
  if (pid > 0) {
    if (!wait_child(pid, timeout)) stop_child(pid);
    out = read_file(dir.path() / "out");
  }
  return out;
}

std::string wait_for_window(const std::string& display, pid_t app, const std::string& name,
                            std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string out = run_output(
        {"env", "DISPLAY=" + display, "xdotool", "search", "--onlyvisible", "--name", "^" + name + "$"});
    // xdotool prints one id per line: "123\n456\n" gives "123".
    if (!out.empty()) return out.substr(0, out.find('\n'));
    // Both the pause between searches and the check for an early exit; if the app has ended, this
    // reaps it.
    if (wait_child(app, std::chrono::milliseconds(100))) return {};
  }
  return {};
}

// On any failure display_ stays empty, which makes ok() false. A server that started but reported
// no number is still stopped by the destructor.
Xvfb::Xvfb() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);  // dup2 clears close-on-exec
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // -noreset: by default the server resets when its last client leaves, and a client
  // connecting during that reset (the app starting while xdotool polls) is refused.
  const char* argv[] = {"Xvfb",         "-displayfd", "3",   "-screen",  "0",
                        "1600x1000x24", "-nolisten",  "tcp", "-noreset", nullptr};
  const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
  // Our copy of the write end is closed next; while it stayed open, read would not see end of file
  // if the server exited early.
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    // pid_ is not reliable after a failed spawn, and -1 makes the destructor's stop_child do
    // nothing.
    pid_ = -1;
    ::close(fds[0]);
    return;
  }
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    // Short waits let the deadline be checked again; an interrupted poll is simply retried.
    if (::poll(&p, 1, 200) <= 0) continue;
    char c = 0;
    const ssize_t n = ::read(fds[0], &c, 1);
    // The number ends at the newline: "99\n" becomes ":99".
    if (n <= 0 || c == '\n') break;
    number.push_back(c);
  }
  ::close(fds[0]);
  if (!number.empty()) display_ = ":" + number;
}

Xvfb::~Xvfb() { stop_child(pid_); }

}  // namespace qf::testing
