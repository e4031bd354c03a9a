#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "downloader/downloader.hpp"
#include "support/temp_dir.hpp"

namespace qf::downloader_test {

using qf::testing::TempDir;

// Sets (or with nullopt unsets) one environment variable until destroyed.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A shell script named yt-dlp first on PATH: it records its arguments, then runs `body`.
class FakeYtDlp {
 public:
  explicit FakeYtDlp(const std::string& body);
  // Every recorded call's arguments, in no particular order.
  [[nodiscard]] std::vector<std::vector<std::string>> calls() const;
  [[nodiscard]] const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::optional<ScopedEnv> path_;
};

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
