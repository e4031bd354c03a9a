/*
 * Advances the window's state by one frame and then draws it. update_frame polls the download
 * jobs, compares them with the states kept in app.job_states from the frame before, and turns that
 * difference into notifications and a library rescan. Scheduled channel checks start only in a
 * frame that finds no job running. The panels come last, so they show what the earlier steps
 * changed.
 */
#include "app/window/frame.hpp"

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/actions.hpp"
#include "app/library_app.hpp"
#include "app/panels/channel_sidebar.hpp"
#include "app/panels/details_panel.hpp"
#include "app/panels/downloads_panel.hpp"
#include "app/panels/settings_window.hpp"
#include "app/panels/top_bar.hpp"
#include "app/panels/video_list.hpp"
#include "app/ui/layout.hpp"
#include "app/ui/notifications.hpp"
#include "downloader/url_kind.hpp"

namespace qf {
namespace {

constexpr std::chrono::milliseconds kRunningRepaint{250};
constexpr std::uint32_t kThumbnailsPerFrame = 6;

struct FinishedNotice {
  std::string label;
  bool success = false;
};

// A callback set in the context takes the place of send_notification; a notice never goes to both.
void notify(UiContext& ui, Notification n) {
  if (ui.notify) {
    ui.notify(n);
  } else {
    send_notification(n);
  }
}

// With no check made yet, one is due at once; an elapsed time equal to the interval also counts.
bool scheduled_check_due(const LibraryApp& app, std::chrono::steady_clock::time_point now) {
  if (!app.last_check) return true;
  return now - *app.last_check >= scheduled_check_interval(app.config.scheduler.interval_hours);
}

void run_scheduled_check(LibraryApp& app, UiContext& ui) {
  const auto now = ui.now();
  if (!scheduled_check_due(app, now)) return;
  // Set before the downloads start and even when there are no channels, so the next frame does not
  // begin the same check again.
  app.last_check = now;
  const std::vector<std::string> urls = collect_channel_urls(app.channels);
  for (const std::string& url : urls) start_download(app.downloader, url, classify_url(url));
  app.status = fmt::format("Scheduled check: started {} channel downloads", urls.size());
}

void draw_panels(LibraryApp& app, UiContext& ui) {
  ui::begin_panel(ui, "top_bar", {ui::Edge::Top, 0.0f, false, 0.0f});
  draw_top_panel(app, ui);
  ui::end_panel(ui);

  ui::begin_panel(ui, "channels", {ui::Edge::Left, 230.0f, true, ui::kMinSidePanelWidth});
  draw_channels_panel(app, ui);
  ui::end_panel(ui);

  if (app.show_downloads) {
    ui::begin_panel(ui, "downloads", {ui::Edge::Right, 380.0f, true, ui::kMinSidePanelWidth});
    draw_downloads_panel(app, ui);
    ui::end_panel(ui);
  }

  if (app.show_settings) {
    // The window's open flag is written back after drawing, so it overrides a change to
    // app.show_settings made while the settings are drawn.
    bool open = true;
    if (ui::begin_floating_window(ui, "⚙ Settings", open, 480.0f)) draw_settings_window(app, ui);
    ui::end_floating_window(ui);
    app.show_settings = open;
  }

  if (app.selected_id) {
    // A copy, so the id stays valid if the selection is reset while the details are drawn.
    const std::string id = *app.selected_id;
    std::optional<VideoDetails> details = kept_video_details(app);
    if (!details) {
      app.selected_id.reset();
    } else {
      const bool watched = app.watched.contains(id);
      std::optional<double> resume;
      if (auto it = app.positions.find(id); it != app.positions.end()) resume = it->second;
      ui::begin_panel(ui, "detail", {ui::Edge::Bottom, 220.0f, true, 80.0f});
      draw_details_panel(app, ui, *details, id, resume, watched);
      ui::end_panel(ui);
    }
  }

  ui::begin_central_panel(ui);
  draw_video_list(app, ui);
  ui::end_central_panel(ui);
}

}  // namespace

void update_frame(LibraryApp& app, UiContext& ui) {
  poll_download_jobs(app.downloader);

  std::vector<FinishedNotice> notices;
  if (!app.downloader.jobs.empty() && !app.job_states.empty()) {
    for (std::size_t i = 0; i < app.downloader.jobs.size(); ++i) {
      const DownloadJob& job = app.downloader.jobs[i];
      const auto before = app.job_states.find(i);
      // Jobs are matched by index with the last snapshot. One that was Running and is now Done
      // gives one notice; the snapshot taken below then holds Done, so it gives none next frame.
      if (before == app.job_states.end() || before->second != JobState::Running) continue;
      if (job.state == JobState::Done || job.state == JobState::Failed) {
        notices.push_back({job.label, job.state == JobState::Done});
      }
    }
  }

  // Must be read before the snapshot below overwrites the earlier states.
  bool was_running = false;
  for (const auto& [index, state] : app.job_states) was_running = was_running || state == JobState::Running;
  app.job_states = snapshot_job_states(app.downloader.jobs);

  for (const FinishedNotice& n : notices) {
    std::string body = n.success ? fmt::format("Download complete: {}", n.label)
                                 : fmt::format("Download failed: {}", n.label);
    notify(ui, Notification{"quillfern", std::move(body), 4000});
  }

  bool running = false;
  for (const DownloadJob& job : app.downloader.jobs) running = running || job.state == JobState::Running;
  if (running) {
    // Asks for another frame within 250 ms, so polling goes on without user input.
    ui.request_repaint_after(kRunningRepaint);
  } else {
    // Runs once the last job has stopped: if one of two ends, the rescan waits for the other.
    if (was_running) rescan_library(app);
    if (app.config.scheduler.enabled) run_scheduled_check(app, ui);
  }

  take_positions(app);
  // Refilled before the panels draw; what one frame leaves unused is not carried over.
  app.thumb_loads_left = kThumbnailsPerFrame;
  draw_panels(app, ui);
}

}  // namespace qf
