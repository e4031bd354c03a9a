#pragma once

// Helpers of the downloader tests: waits on jobs, each bounded by a timeout, and their logs.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "downloader/downloader.hpp"

namespace qf::downloader_test {

inline constexpr std::chrono::seconds kJobTimeout{60};

// Polls until no job runs; false when that took longer than the timeout.
[[nodiscard]] bool poll_until_finished(Downloader& downloader,
                                       std::chrono::milliseconds timeout = kJobTimeout);

// Polls until `job` holds `line` in its log; false on timeout.
[[nodiscard]] bool poll_until_logged(Downloader& downloader, std::size_t job, const std::string& line,
                                     std::chrono::milliseconds timeout = kJobTimeout);

// Every event of a channel until all its senders are gone; nullopt on timeout.
[[nodiscard]] std::optional<std::vector<JobEvent>> drain_until_closed(
    Receiver<JobEvent>& events, std::chrono::milliseconds timeout = kJobTimeout);

[[nodiscard]] std::vector<std::string> log_lines(const DownloadJob& job);

}  // namespace qf::downloader_test
