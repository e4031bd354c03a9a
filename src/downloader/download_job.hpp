#pragma once

// One download's thread: yt-dlp run to its end, its output and progress sent as job events.

#include <filesystem>
#include <string>
#include <vector>

#include "channel.hpp"
#include "downloader/downloader.hpp"
#include "unique_fd.hpp"

namespace qf {

struct JobThreadArgs {
  Sender<JobEvent> events;
  std::filesystem::path archive_path;
  std::string output_template;
  std::string cookie_browser;
  std::string url;
};

void run_download_job(JobThreadArgs args);
void forward_job_stderr(Sender<JobEvent> events, UniqueFd stderr_pipe);

// The yt-dlp argument list of a job (program name not included).
[[nodiscard]] std::vector<std::string> download_arguments(const JobThreadArgs& args);

}  // namespace qf
