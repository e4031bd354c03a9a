/*
 * Puts a fake yt-dlp script in front of the real one on PATH and gives tests bounded waits on
 * download jobs. Each run of the script writes its arguments to its own file in the calls folder
 * and then runs the test's body; calls() turns those files back into argument lists. The waits
 * call poll_download_jobs themselves on each round, so a test needs no loop of its own.
 */
#include "downloader/support/fake_ytdlp.hpp"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#include <thread>

namespace qf::downloader_test {

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
  // Copied into a string at once, since setenv may invalidate getenv's pointer. old_ stays empty
  // only for an unset variable, so one set to "" is restored as "".
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value) {
    setenv(name_.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

FakeYtDlp::FakeYtDlp(const std::string& body) {
  const auto bin = dir_.path() / "bin";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(dir_.path() / "calls");
  const auto script = bin / "yt-dlp";
  {
    // The scope closes the stream, so the whole script is written out before anything can run it.
    std::ofstream out(script);
    // An argument cannot contain a NUL, so ending each with one keeps spaces and newlines intact.
    // $$ is the shell's process id, which gives runs at the same time separate files.
    out << "#!/bin/sh\n"
        << "printf '%s\\0' \"$@\" > '" << (dir_.path() / "calls").string() << "/'$$\n"
        << body << "\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const char* old = std::getenv("PATH");
  // The old PATH stays behind the fake's folder so that the body still finds the usual tools.
  path_.emplace("PATH", bin.string() + ":" + (old != nullptr ? old : "/usr/bin:/bin"));
}

std::vector<std::vector<std::string>> FakeYtDlp::calls() const {
  std::vector<std::vector<std::string>> result;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / "calls")) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<std::string> args;
    // The last argument ends with a NUL too, so the split adds no empty one at the end, while
    // truly empty arguments are kept.
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(arg);
    result.push_back(std::move(args));
  }
  return result;
}

namespace {

// The condition is tested after each poll and before the deadline, so even a zero timeout polls
// once and success on a late round still counts.
template <class Done>
bool poll_until(Downloader& downloader, std::chrono::milliseconds timeout, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    poll_download_jobs(downloader);
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

bool poll_until_finished(Downloader& downloader, std::chrono::milliseconds timeout) {
  return poll_until(downloader, timeout, [&] {
    for (const auto& job : downloader.jobs) {
      if (job.state == JobState::Running) return false;
    }
    return true;
  });
}

bool poll_until_logged(Downloader& downloader, std::size_t job, const std::string& line,
                       std::chrono::milliseconds timeout) {
  return poll_until(downloader, timeout, [&] {
    // at() throws for an index without a job, and the comparison is with the whole line.
    for (const auto& l : downloader.jobs.at(job).log) {
      if (l == line) return true;
    }
    return false;
  });
}

std::optional<std::vector<JobEvent>> drain_until_closed(Receiver<JobEvent>& events,
                                                        std::chrono::milliseconds timeout) {
  std::vector<JobEvent> result;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto [status, event] = events.try_recv();
    if (status == RecvStatus::Value) {
      result.push_back(std::move(*event));
      continue;
    }
    if (status == RecvStatus::Closed) return result;
    // Reached only when the channel is empty but open, so waiting events are taken without delay.
    // On timeout those already collected are dropped.
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::vector<std::string> log_lines(const DownloadJob& job) { return {job.log.begin(), job.log.end()}; }

}  // namespace qf::downloader_test
