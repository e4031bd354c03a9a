#include "downloader/download_job.hpp"

#include <fmt/core.h>

#include <system_error>
#include <thread>
#include <utility>

#include "downloader/download_progress.hpp"
#include "process.hpp"
#include "text.hpp"

namespace qf {
namespace {

void send_line(const Sender<JobEvent>& events, std::string text) {
  // A job whose record is gone drops its events; yt-dlp still runs to its end.
  (void)events.send(JobEvent{JobEvent::Line{std::move(text)}});
}

}  // namespace

std::vector<std::string> download_arguments(const JobThreadArgs& args) {
  std::vector<std::string> list{
      "--newline",
      "--no-color",
      "--write-subs",
      "--write-thumbnail",
      "--write-description",
      "--write-info-json",
      // "-f mkv" would ask for a single mkv file, which the service never offers.
      "--merge-output-format",
      "mkv",
      "--embed-metadata",
      "--break-on-existing",
      "--download-archive",
      path_text(args.archive_path),
      "--ignore-errors",
      "-o",
      args.output_template,
  };
  if (!args.cookie_browser.empty() && args.cookie_browser != "none") {
    list.push_back("--cookies-from-browser");
    list.push_back(args.cookie_browser);
  }
  list.push_back("--");
  list.push_back(args.url);
  return list;
}

void run_download_job(JobThreadArgs args) {
  auto child = spawn_piped("yt-dlp", download_arguments(args));
  if (!child) {
    send_line(args.events, fmt::format("could not launch yt-dlp: {}", child.error().text));
    (void)args.events.send(JobEvent{JobEvent::Finished{false}});
    return;
  }
  try {
    std::thread(forward_job_stderr, args.events, std::move(child->stderr_pipe)).detach();
  } catch (const std::system_error& e) {
    // The pipe closes with the refused thread, so yt-dlp cannot block on a full one.
    send_line(args.events,
              fmt::format("could not start the reader of yt-dlp's error output: {}", e.code().message()));
  }
  LineReader reader(std::move(child->stdout_pipe));
  while (auto line = reader.next_line()) {
    if (const auto fraction = parse_download_progress(*line)) {
      (void)args.events.send(JobEvent{JobEvent::Progress{*fraction}});
    }
    send_line(args.events, std::move(*line));
  }
  // 101: --break-on-existing stopped at a video already in the archive, which is not a failure.
  const bool success = wait_child_success(child->pid, {0, 101});
  (void)args.events.send(JobEvent{JobEvent::Finished{success}});
}

void forward_job_stderr(Sender<JobEvent> events, UniqueFd stderr_pipe) {
  LineReader reader(std::move(stderr_pipe));
  while (auto line = reader.next_line()) send_line(events, fmt::format("[stderr] {}", *line));
}

}  // namespace qf
