/*
 * Declares the download list and the events that feed it. A job's thread sends JobEvent values,
 * and poll_download_jobs applies them to the job's log, progress and state.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "channel.hpp"
#include "downloader/url_kind.hpp"

namespace qf {

// The numbers index the table behind job_state_text.
enum class JobState : std::uint8_t { Running = 0, Done = 1, Failed = 2 };

[[nodiscard]] std::string_view job_state_text(JobState state);

// Where a download of this kind of address lands, as shown to the user: "channels/<channel>/",
// "channels/<channel>/<playlist>/" or "channels/{name}/".
[[nodiscard]] std::string destination_label(const UrlKind& kind);

struct JobEvent {
  struct Line {
    std::string text;
  };
  struct Progress {
    float fraction;
  };
  struct Finished {
    bool success;
  };
  std::variant<Line, Progress, Finished> value;
};

inline constexpr std::size_t kJobLogLimit = 800;

struct DownloadJob {
  // Receiving end of the channel whose sending end went to the job's thread.
  Receiver<JobEvent> events;
  std::string url;
  std::string label;
  std::deque<std::string> log;
  float progress = 0.0f;
  JobState state = JobState::Running;
};

struct Downloader {
  std::vector<DownloadJob> jobs;
  // Channel folders and archive.txt are placed under this folder.
  std::filesystem::path root;
  // Empty or "none" runs yt-dlp without browser cookies.
  std::string cookie_browser;
};

void start_download(Downloader& downloader, std::string url, const UrlKind& kind);
void poll_download_jobs(Downloader& downloader);

}  // namespace qf
