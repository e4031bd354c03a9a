/*
 * Builds the argument lists, log lines and script bodies used by the downloader tests, and can cap
 * a process's memory so that starting a thread fails.
 */
#include "downloader/support/job_cases.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace qf::downloader_test {

const Args kFixedFlags = {
    "--newline",           "--no-color",         "--write-subs",          "--write-thumbnail",
    "--write-description", "--write-info-json",  "--merge-output-format", "mkv",
    "--embed-metadata",    "--break-on-existing"};

Args joined(Args head, const Args& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

std::vector<std::string> numbered(int first, int last) {
  std::vector<std::string> lines;
  for (int i = first; i <= last; ++i) lines.push_back("line " + std::to_string(i));
  return lines;
}

// The text is printf's format inside single quotes: \n becomes a newline, a percent sign must be
// doubled, and a single quote would end the string early.
std::string printing(const std::string& text, int status) {
  return "printf '" + text + "'\nexit " + std::to_string(status);
}

void refuse_new_threads() {
  std::ifstream statm("/proc/self/statm");
  unsigned long long pages = 0;
  statm >> pages;
  // The first number in statm is the mapped size in pages. One MiB above it leaves room for small
  // allocations but not for a usual thread stack of several MiB.
  const rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (1u << 20);
  const rlimit lim{limit, limit};
  if (setrlimit(RLIMIT_AS, &lim) != 0) std::_Exit(3);
}

}  // namespace qf::downloader_test
