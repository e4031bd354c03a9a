/*
 * Builds the application state at start-up and answers lookups over the scanned channels.
 * new_library_app_in settles the config first, scans the folder it names, then opens the database
 * there and reads the watched ids and positions from it. Video lookups share one linear walk,
 * find_video, whose outcome kept_video_details stores in app.selection for repeated calls.
 */
#include "app/library_app.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "app/actions.hpp"
#include "app/library_text.hpp"
#include "app/ui/themes.hpp"
#include "fatal.hpp"
#include "library/channel_walk.hpp"
#include "library/scanner.hpp"
#include "text.hpp"

namespace qf {

// Keys are positions in the vector, so two snapshots compare meaningfully only while jobs keep
// their indices.
std::map<std::size_t, JobState> snapshot_job_states(const std::vector<DownloadJob>& jobs) {
  std::map<std::size_t, JobState> states;
  for (std::size_t i = 0; i < jobs.size(); ++i) states.emplace(i, jobs[i].state);
  return states;
}

// Channels without metadata or a URL are skipped, so result indices need not match channel
// indices.
std::vector<std::string> collect_channel_urls(const std::vector<Channel>& channels) {
  std::vector<std::string> urls;
  for (const Channel& channel : channels) {
    if (channel.meta && channel.meta->channel_url) urls.push_back(*channel.meta->channel_url);
  }
  return urls;
}

namespace {

// The first match wins, with a channel's own videos searched before its playlists. The pointers
// refer into `channels` and must not outlive its elements; both are null when nothing matches.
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
  // A new stamp or id forces a fresh walk before the stored pointers are dereferenced. A miss is
  // stored too, so an unknown id costs one walk per stamp.
  if (kept.library_stamp != app.channels.stamp() || kept.id != *app.selected_id) {
    const auto [video, channel_name] = find_video(app.channels, *app.selected_id);
    kept = {app.channels.stamp(), *app.selected_id, video, channel_name};
  }
  if (kept.video == nullptr) return std::nullopt;
  return VideoDetails{*kept.video, *kept.channel_name};
}

std::chrono::steady_clock::duration scheduled_check_interval(std::uint32_t interval_hours) {
  using Clock = std::chrono::steady_clock;
  // Formed in seconds, which hold any u32 of hours; beyond the clock's range it stays at the range's end.
  const std::int64_t seconds = static_cast<std::int64_t>(interval_hours) * 3600;
  constexpr std::int64_t kMaxSeconds =
      std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count();
  // With a 64-bit nanosecond clock the limit is 9223372036 seconds: 2562047 hours still convert,
  // while 2562048 hours are clamped. Unclamped, the conversion on return would overflow.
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
  // The scan, the database path and the downloader all depend on this root, so it must be set
  // before them.
  app.library_root = app.config.backup.directory;
  app.settings_dir_text = path_text(app.library_root);
  create_library_root(app.library_root);
  app.channels = scan_library(app.library_root);
  register_library_text(app.channels);
  app.status = fmt::format("{} channels, {} videos", app.channels.size(), count_videos(app.channels));

  if (auto db = open_database(database_path_in(app.library_root))) {
    app.db = std::move(*db);
  } else if (auto memory = open_in_memory()) {
    // Without a usable database file the session still runs, but what it stores here is lost on
    // exit.
    app.db = std::move(*memory);
  } else {
    exit_on_fatal_error(fmt::format("in-memory db failed: {}", memory.error().text));
  }
  // A failed read is not fatal: the member keeps its initial value, as do the positions below.
  if (auto watched = load_watched_ids(app.db)) app.watched = std::move(*watched);
  if (auto positions = load_positions(app.db)) app.positions = std::move(*positions);
  app.downloader.root = app.library_root;
  app.downloader.cookie_browser = app.config.player.browser;
  return app;
}

LibraryApp new_library_app(UiContext& ui) { return new_library_app_in(ui, working_folder()); }


}  // namespace qf
