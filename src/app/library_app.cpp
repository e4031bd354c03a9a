#include "app/library_app.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "app/actions.hpp"
#include "app/channel_sidebar.hpp"
#include "app/details_panel.hpp"
#include "app/downloads_panel.hpp"
#include "app/layout.hpp"
#include "app/library_text.hpp"
#include "app/notifications.hpp"
#include "app/settings_window.hpp"
#include "app/themes.hpp"
#include "app/top_bar.hpp"
#include "app/video_list.hpp"
#include "downloader/url_kind.hpp"
#include "fatal.hpp"
#include "library/channel_walk.hpp"
#include "library/scanner.hpp"
#include "text.hpp"

namespace qf {
namespace {

constexpr std::chrono::milliseconds kRunningRepaint{250};
constexpr std::uint32_t kThumbnailsPerFrame = 6;

struct FinishedNotice {
  std::string label;
  bool success = false;
};

void notify(UiContext& ui, Notification n) {
  if (ui.notify) {
    ui.notify(n);
  } else {
    send_notification(n);
  }
}

bool scheduled_check_due(const LibraryApp& app, std::chrono::steady_clock::time_point now) {
  if (!app.last_check) return true;
  return now - *app.last_check >= scheduled_check_interval(app.config.scheduler.interval_hours);
}

void run_scheduled_check(LibraryApp& app, UiContext& ui) {
  const auto now = ui.now();
  if (!scheduled_check_due(app, now)) return;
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
    bool open = true;
    if (ui::begin_floating_window(ui, "⚙ Settings", open, 480.0f)) draw_settings_window(app, ui);
    ui::end_floating_window(ui);
    app.show_settings = open;
  }

  if (app.selected_id) {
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

std::map<std::size_t, JobState> snapshot_job_states(const std::vector<DownloadJob>& jobs) {
  std::map<std::size_t, JobState> states;
  for (std::size_t i = 0; i < jobs.size(); ++i) states.emplace(i, jobs[i].state);
  return states;
}

std::vector<std::string> collect_channel_urls(const std::vector<Channel>& channels) {
  std::vector<std::string> urls;
  for (const Channel& channel : channels) {
    if (channel.meta && channel.meta->channel_url) urls.push_back(*channel.meta->channel_url);
  }
  return urls;
}

namespace {

std::pair<const Video*, const std::string*> find_video(const std::vector<Channel>& channels,
                                                       std::string_view id) {
  for (const Channel& channel : channels) {
    for (const Video& video : channel.videos) {
      if (video.id == id) return {&video, &channel.name};
    }
    for (const Playlist& playlist : channel.playlists) {
      for (const Video& video : playlist.videos) {
        if (video.id == id) return {&video, &channel.name};
      }
    }
  }
  return {nullptr, nullptr};
}

}  // namespace

std::optional<VideoDetails> find_video_details(const std::vector<Channel>& channels, std::string_view id) {
  const auto [video, channel_name] = find_video(channels, id);
  if (video == nullptr) return std::nullopt;
  return VideoDetails{*video, *channel_name};
}

std::optional<VideoDetails> kept_video_details(LibraryApp& app) {
  if (!app.selected_id) return std::nullopt;
  KeptSelection& kept = app.selection;
  if (kept.library_stamp != app.channels.stamp() || kept.id != *app.selected_id) {
    const auto [video, channel_name] = find_video(app.channels, *app.selected_id);
    kept = {app.channels.stamp(), *app.selected_id, video, channel_name};
  }
  if (kept.video == nullptr) return std::nullopt;
  check_kept_stamp(kept.library_stamp, app.channels.stamp());
  return VideoDetails{*kept.video, *kept.channel_name};
}

std::chrono::steady_clock::duration scheduled_check_interval(std::uint32_t interval_hours) {
  using Clock = std::chrono::steady_clock;
  // Formed in seconds, which hold any u32 of hours; beyond the clock's range it stays at the range's end.
  const std::int64_t seconds = static_cast<std::int64_t>(interval_hours) * 3600;
  constexpr std::int64_t kMaxSeconds =
      std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count();
  if (seconds >= kMaxSeconds) return Clock::duration::max();
  return std::chrono::seconds(seconds);
}

LibraryApp new_library_app_in(UiContext& ui, const std::filesystem::path& working_folder) {
  LibraryApp app;
  app.config_path = config_path_in(working_folder);
  if (auto loaded = load_config(app.config_path)) {
    app.config = std::move(*loaded);
  } else {
    // Printed by length with its controls escaped: a NUL in the text would end a C string.
    fmt::print(stderr, "Warning: failed to load config.toml: {}. Using defaults.\n",
               escaped_controls(loaded.error().text));
    app.config = fallback_config_in(working_folder);
  }
  apply_theme(ui, app.config.ui.theme);
  app.library_root = app.config.backup.directory;
  app.settings_dir_text = path_text(app.library_root);
  create_library_root(app.library_root);
  app.channels = scan_library(app.library_root);
  register_library_text(app.channels);
  app.status = fmt::format("{} channels, {} videos", app.channels.size(), count_videos(app.channels));

  if (auto db = open_database(database_path_in(app.library_root))) {
    app.db = std::move(*db);
  } else if (auto memory = open_in_memory()) {
    app.db = std::move(*memory);
  } else {
    exit_on_fatal_error(fmt::format("in-memory db failed: {}", memory.error().text));
  }
  if (auto watched = load_watched_ids(app.db)) app.watched = std::move(*watched);
  if (auto positions = load_positions(app.db)) app.positions = std::move(*positions);
  app.downloader.root = app.library_root;
  app.downloader.cookie_browser = app.config.player.browser;
  return app;
}

LibraryApp new_library_app(UiContext& ui) { return new_library_app_in(ui, working_folder()); }

void update_frame(LibraryApp& app, UiContext& ui) {
  poll_download_jobs(app.downloader);

  std::vector<FinishedNotice> notices;
  if (!app.downloader.jobs.empty() && !app.job_states.empty()) {
    for (std::size_t i = 0; i < app.downloader.jobs.size(); ++i) {
      const DownloadJob& job = app.downloader.jobs[i];
      const auto before = app.job_states.find(i);
      if (before == app.job_states.end() || before->second != JobState::Running) continue;
      if (job.state == JobState::Done || job.state == JobState::Failed) {
        notices.push_back({job.label, job.state == JobState::Done});
      }
    }
  }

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
    ui.request_repaint_after(kRunningRepaint);
  } else {
    if (was_running) rescan_library(app);
    if (app.config.scheduler.enabled) run_scheduled_check(app, ui);
  }

  take_positions(app);
  app.thumb_loads_left = kThumbnailsPerFrame;
  draw_panels(app, ui);
}

}  // namespace qf
