/*
 * Waits for download jobs or their event channel to reach a state, each within a timeout. The two
 * job waits share one loop that polls the downloader and then tests a condition on its jobs; the
 * channel wait reads events directly and involves no downloader.
 */
#include "downloader/support/job_polling.hpp"

#include <thread>

namespace qf::downloader_test {

namespace {

// Polling comes first because the condition reads what the poll has updated. The steady clock
// keeps the timeout right when the system time is changed.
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
    // With no jobs at all the loop finds nothing running and the wait succeeds on the first round.
    for (const auto& job : downloader.jobs) {
      if (job.state == JobState::Running) return false;
    }
    return true;
  });
}

bool poll_until_logged(Downloader& downloader, std::size_t job, const std::string& line,
                       std::chrono::milliseconds timeout) {
  return poll_until(downloader, timeout, [&] {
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
    // A value leads straight to the next receive; the deadline is looked at only when nothing is
    // waiting, so a full channel is drained without pauses.
    if (status == RecvStatus::Value) {
      result.push_back(std::move(*event));
      continue;
    }
    if (status == RecvStatus::Closed) return result;
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::vector<std::string> log_lines(const DownloadJob& job) { return {job.log.begin(), job.log.end()}; }

}  // namespace qf::downloader_test
