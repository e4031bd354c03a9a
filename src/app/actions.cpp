/*
 * Carries out the panels' commands on the shared LibraryApp: watched marks, rescans, saved
 * positions, a change of database and playback. Database writes go through app.db, and the sets
 * and maps in memory mirror them for the panels to read. play_video starts a player and leaves a
 * receiver in app.position_updates; take_positions empties it into the database and the map.
 * switch_database calls take_positions before it replaces app.db, so that order ties the three
 * together.
 */
#include "app/actions.hpp"

#include <fmt/format.h>

#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "app/formatting.hpp"
#include "app/library_text.hpp"
#include "app/position_poller.hpp"
#include "fatal.hpp"
#include "library/channel_walk.hpp"
#include "library/scanner.hpp"
#include "process.hpp"
#include "text.hpp"

namespace qf {

void toggle_watched(LibraryApp& app, const std::string& video_id) {
  if (app.watched.contains(video_id)) {
    if (run_id_statement(app.db, kClearWatchedSql, video_id)) app.watched.erase(video_id);
  } else {
    if (run_id_statement(app.db, kMarkWatchedSql, video_id)) app.watched.insert(video_id);
  }
}

void mark_checked_watched(LibraryApp& app, bool watched) {
  // The copy keeps the count for the status line after the ticks are cleared.
  const std::vector<std::string> ids(app.checked.begin(), app.checked.end());
  for (const std::string& id : ids) {
    // Each id runs its own statement, so one that fails leaves only that video's mark as it was.
    if (watched) {
      if (run_id_statement(app.db, kMarkWatchedSql, id)) app.watched.insert(id);
    } else {
      if (run_id_statement(app.db, kClearWatchedSql, id)) app.watched.erase(id);
    }
  }
  app.checked.clear();
  app.status = fmt::format("{} {} as {}watched", ids.size(), ids.size() == 1 ? "video" : "videos",
                           watched ? "" : "un");
}

void rescan_library(LibraryApp& app) {
  app.channels = scan_library(app.library_root);
  register_library_text(app.channels);
  // Channel and playlist views hold indexes into the old channel list, so the view falls back to
  // All.
  app.view = LibraryView{};
  app.selected_id.reset();
  app.descriptions.clear();
  app.thumbnails.clear();
  app.status =
      fmt::format("Rescanned: {} channels, {} videos", app.channels.size(), count_videos(app.channels));
}

void take_positions(LibraryApp& app) {
  if (!app.position_updates) return;
  for (;;) {
    auto [status, value] = app.position_updates->try_recv();
    // Any status other than Value ends the loop, so a call takes what is waiting and returns.
    if (status != RecvStatus::Value) break;
    (void)save_position(app.db, value->first, value->second);
    // The id is moved out here, so the save above has to come first. A later report for the same
    // video replaces the earlier one.
    app.positions.insert_or_assign(std::move(value->first), value->second);
  }
}

Result<void> switch_database(LibraryApp& app, const std::filesystem::path& folder) {
  // Everything that can fail loads into locals first; app is untouched until all three have
  // succeeded.
  auto db = open_database(database_path_in(folder));
  if (!db) return std::unexpected(std::move(db.error()));
  auto watched = load_watched_ids(*db);
  if (!watched) return std::unexpected(std::move(watched.error()));
  auto positions = load_positions(*db);
  if (!positions) return std::unexpected(std::move(positions.error()));
  if (app.position_updates) {
    // This writes through app.db, so it must run before the new database is moved in, or old
    // positions would land in the new file.
    take_positions(app);
    // Dropping the receiver stops the poller at its next report.
    app.position_updates.reset();
  }
  // The video playing belongs to the old library, whatever player runs it.
  app.now_playing_id.reset();
  app.db = std::move(*db);
  app.watched = std::move(*watched);
  app.positions = std::move(*positions);
  app.checked.clear();
  return {};
}

std::string file_display_name(const std::filesystem::path& path) {
  // As a path's last component: trailing separators and "." parts do not count.
  std::filesystem::path last;
  for (const std::filesystem::path& part : path) {
    // A trailing separator gives an empty last part: "/media/show/" and "/media/show/." both yield
    // "show".
    if (part.empty() || part == ".") continue;
    last = part;
  }
  // "/" and "a/.." have no usable name, so the whole path is returned.
  if (last.empty() || last == ".." || last == path.root_directory() || last == path.root_name())
    return path_text(path);
  return path_text(last);
}

namespace {

// Only mpv speaks the IPC protocol the position poller reads.
bool speaks_mpv_ipc(std::string_view program) { return program.find("mpv") != std::string_view::npos; }

}  // namespace

std::vector<std::string> player_arguments(const std::string& program, const std::filesystem::path& media_path,
                                          const std::string& video_id, const PositionMap& positions) {
  std::vector<std::string> args;
  if (speaks_mpv_ipc(program)) {
    args.push_back(fmt::format("--input-ipc-server={}", player_socket_path(video_id).native()));
    // A saved position of 5.0 adds no start option; 5.1 does.
    if (auto it = positions.find(video_id); it != positions.end() && worth_resuming(it->second)) {
      args.push_back(fmt::format("--start={}", whole_seconds(it->second)));
    }
  }
  args.push_back(media_path.native());
  return args;
}

std::filesystem::path player_socket_path(const std::string& video_id) {
  return std::filesystem::path(fmt::format("/tmp/quillfern-{}.sock", video_id));
}

void play_video(LibraryApp& app, const std::filesystem::path& media_path, std::string video_id) {
  const std::string program = app.config.player.command;
  const bool ipc = speaks_mpv_ipc(program);
  const std::filesystem::path socket = player_socket_path(video_id);
  // Built before the launch, while video_id is still intact; the poller's arguments take it by
  // move further down.
  const std::vector<std::string> args = player_arguments(program, media_path, video_id, app.positions);
  const std::string name = file_display_name(media_path);

  if (spawn_detached(program, args)) {
    app.status = fmt::format("Playing {}", name);
    app.now_playing_id = video_id;
    if (ipc) {
      auto [sender, receiver] = make_channel<PositionUpdate>();
      // Replacing the receiver drops the one from an earlier launch, which lets that poller go.
      app.position_updates = std::move(receiver);
      try {
        std::thread(position_poller_entry,
                    PositionPollerArgs{socket, std::move(video_id), std::move(sender), {}, app.wake_loop})
            .detach();
      } catch (const std::system_error& e) {
        exit_on_fatal_error(fmt::format("failed to spawn thread: {}", e.what()));
      }
    }
    return;
  }
  // Reached only when the configured player could not be started; no socket or poller is set up on
  // this path.
  auto opened = spawn_detached("xdg-open", {media_path.native()});
  if (opened) {
    app.status = fmt::format("Opened {} in default player", name);
  } else {
    app.status = fmt::format("Couldn't open {}: {}", name, opened.error().text);
  }
}

}  // namespace qf
