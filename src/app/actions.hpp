#pragma once

// Operations on LibraryApp that the panels call (GUI thread only).

#include <filesystem>
#include <string>
#include <vector>

#include "app/app_state.hpp"

namespace qf {

// Flips one video's mark: the database first, the set only when the statement succeeded.
void toggle_watched(LibraryApp& app, const std::string& video_id);
// Marks (or clears) every ticked video, empties the ticks and reports "{n} video(s) as [un]watched".
void mark_checked_watched(LibraryApp& app, bool watched);
// Scans the backup folder again and resets what depended on the old library.
void rescan_library(LibraryApp& app);
// Saves the positions the player reported since the last call and keeps them in the map.
void take_positions(LibraryApp& app);
// Takes the watch-state database of `folder` into use with its watched set and positions.
// Positions the player already reported are saved to the database in use first; the position
// poller is let go and the playing video forgotten (both belong to the old library). When the
// new file cannot be opened or read, the database in use stays and the error carries SQLite's
// message.
[[nodiscard]] Result<void> switch_database(LibraryApp& app, const std::filesystem::path& folder);
// Starts the configured player on the file (mpv also gets an IPC socket, a
// resume position and a position poller); falls back to xdg-open.
void play_video(LibraryApp& app, const std::filesystem::path& media_path, std::string video_id);
// The path's last component as text, or the whole path when it has none.
[[nodiscard]] std::string file_display_name(const std::filesystem::path& path);

// Whether a saved position is offered and passed to the player: the first seconds are not worth it.
[[nodiscard]] inline bool worth_resuming(double position_secs) { return position_secs > 5.0; }

// "/tmp/quillfern-{id}.sock".
[[nodiscard]] std::filesystem::path player_socket_path(const std::string& video_id);
// The player's arguments (program name not included) for a launch.
[[nodiscard]] std::vector<std::string> player_arguments(const std::string& program,
                                                        const std::filesystem::path& media_path,
                                                        const std::string& video_id,
                                                        const PositionMap& positions);

}  // namespace qf
