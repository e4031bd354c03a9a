/*
 * Starts downloads and keeps their jobs current. start_download picks a destination, gives a
 * detached thread the sending end of a channel and stores the receiving end in a new job. The
 * thread never touches the job itself: its events take effect when poll_download_jobs drains the
 * channel, so polling has to be repeated. Both functions use the job list without a lock and must
 * not run at the same time.
 */
#include "downloader/downloader.hpp"

#include <fmt/core.h>

#include <array>
#include <cstddef>
#include <system_error>
#include <thread>
#include <utility>

#include "downloader/download_job.hpp"
#include "text.hpp"

namespace qf {
namespace {

// Looked up by the state's number; the checks below stop the build unless Running, Done and Failed
// are 0, 1 and 2.
constexpr std::array<std::string_view, 3> kJobStateTexts{"running", "done", "failed"};
static_assert(kJobStateTexts.size() == static_cast<std::size_t>(JobState::Failed) + 1);
static_assert(static_cast<int>(JobState::Running) == 0 && static_cast<int>(JobState::Done) == 1);

struct Destination {
  std::string output_template;
  std::string label;
};

// An empty root would turn "{}/%(channel)s" into a path at the file-system root.
std::string root_text(const std::filesystem::path& root) {
  return root.empty() ? std::string(".") : path_text(root);
}

// fmt fills in the braces, while the %(...)s fields stay in the text for yt-dlp to fill in for
// each video.
Destination destination_for(const std::filesystem::path& root, const UrlKind& kind) {
  switch (kind.kind) {
    case UrlKind::Kind::Playlist:
      return {fmt::format("{}/%(channel)s/%(playlist_title)s/%(title)s [%(id)s].%(ext)s", root_text(root)),
              destination_label(kind)};
    case UrlKind::Kind::Channel: {
      // The channel's folder is named after the segment in the address, not after the name yt-dlp
      // reports.
      const auto folder = root / kind.channel;
      // Any failure here is yt-dlp's to report when it writes.
      std::error_code ignored;
      std::filesystem::create_directories(folder, ignored);
      return {fmt::format("{}/%(title)s [%(id)s].%(ext)s", path_text(folder)), destination_label(kind)};
    }
    case UrlKind::Kind::Video:
    case UrlKind::Kind::Other:
      break;
  }
  return {fmt::format("{}/%(channel)s/%(title)s [%(id)s].%(ext)s", root_text(root)), destination_label(kind)};
}

void apply_event(DownloadJob& job, JobEvent event) {
  if (auto* line = std::get_if<JobEvent::Line>(&event.value)) {
    job.log.push_back(std::move(line->text));
    while (job.log.size() > kJobLogLimit) job.log.pop_front();
  } else if (auto* progress = std::get_if<JobEvent::Progress>(&event.value)) {
    job.progress = progress->fraction;
  } else if (auto* finished = std::get_if<JobEvent::Finished>(&event.value)) {
    job.state = finished->success ? JobState::Done : JobState::Failed;
  }
}

}  // namespace

std::string_view job_state_text(JobState state) {
  const auto index = static_cast<std::size_t>(state);
  // A number outside the enum gives an empty text instead of reading past the table.
  return index < kJobStateTexts.size() ? kJobStateTexts[index] : std::string_view{};
}

std::string destination_label(const UrlKind& kind) {
  switch (kind.kind) {
    case UrlKind::Kind::Playlist:
      return "channels/<channel>/<playlist>/";
    case UrlKind::Kind::Channel:
      return fmt::format("channels/{}/", kind.channel);
    case UrlKind::Kind::Video:
    case UrlKind::Kind::Other:
      break;
  }
  return "channels/<channel>/";
}

void start_download(Downloader& downloader, std::string url, const UrlKind& kind) {
  auto destination = destination_for(downloader.root, kind);
  auto [sender, receiver] = make_channel<JobEvent>();
  // Kept here so that a refused thread can still end the job.
  Sender<JobEvent> fallback = sender;
  // The address is copied here because the job below still needs it.
  JobThreadArgs args{std::move(sender), downloader.root / "archive.txt",
                     std::move(destination.output_template), downloader.cookie_browser, url};
  try {
    std::thread(run_download_job, std::move(args)).detach();
  } catch (const std::system_error& e) {
    (void)fallback.send(
        JobEvent{JobEvent::Line{fmt::format("could not start the download thread: {}", e.code().message())}});
    (void)fallback.send(JobEvent{JobEvent::Finished{false}});
  }
  // The job is added even if the thread was refused; polling then takes in the two fallback events
  // and marks it Failed.
  downloader.jobs.push_back(DownloadJob{
      std::move(receiver), std::move(url), std::move(destination.label), {}, 0.0f, JobState::Running});
}

void poll_download_jobs(Downloader& downloader) {
  for (auto& job : downloader.jobs) {
    for (;;) {
      auto [status, event] = job.events.try_recv();
      // Any other status just ends this job's turn. It leaves the state alone, so a job stays
      // Running until its Finished event is applied.
      if (status != RecvStatus::Value) break;
      apply_event(job, std::move(*event));
    }
  }
}

}  // namespace qf
