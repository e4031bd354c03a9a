/*
 * Forks, runs a function in the child and carries its text back through a pipe. The parent reads
 * to the end before it waits for the child, because a text larger than the pipe would otherwise
 * block both. A non-zero exit status discards the text.
 */
#include "support/child_run.hpp"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace qf::testing {

std::optional<std::string> run_in_child(bool as_nobody,
                                        const std::function<std::optional<std::string>()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(20);
    constexpr uid_t kNobody = 65534;
    // Groups go first and the user id last, because a process that is no longer root may not
    // change its groups.
    if (as_nobody && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
         ::setresuid(kNobody, kNobody, kNobody) != 0)) {
      ::_exit(3);
    }
    const std::optional<std::string> text = body();
    if (!text) ::_exit(3);
    const bool written = ::write(fds[1], text->data(), text->size()) == static_cast<ssize_t>(text->size());
    ::_exit(written ? 0 : 4);
  }
  ::close(fds[1]);
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by the alarm died from a signal, so WIFEXITED is false and any partial text is
  // dropped.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

}  // namespace qf::testing
