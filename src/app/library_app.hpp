#pragma once

// Building the desktop application, and the lookups its frames share.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "app/ui/ui_context.hpp"

namespace qf {

// Loads config.toml from the working folder (or the defaults, with a warning),
// applies the theme, creates and scans the backup folder and opens its
// database (or an in-memory one). Exits with status 101 when even the
// in-memory database cannot be made.
[[nodiscard]] LibraryApp new_library_app(UiContext& ui);
// The same with an explicit working folder.
[[nodiscard]] LibraryApp new_library_app_in(UiContext& ui, const std::filesystem::path& working_folder);

[[nodiscard]] std::map<std::size_t, JobState> snapshot_job_states(const std::vector<DownloadJob>& jobs);
[[nodiscard]] std::vector<std::string> collect_channel_urls(const std::vector<Channel>& channels);
// The first video with this id, channel by channel (own videos, then playlists).
[[nodiscard]] std::optional<VideoDetails> find_video_details(const std::vector<Channel>& channels,
                                                             std::string_view id);
// find_video_details of `selected_id`, searched again only when the library or the id has
// changed since `app.selection` was filled.
[[nodiscard]] std::optional<VideoDetails> kept_video_details(LibraryApp& app);
// `interval_hours` as a span of the monotonic clock, saturating at the largest one it holds.
[[nodiscard]] std::chrono::steady_clock::duration scheduled_check_interval(std::uint32_t interval_hours);

}  // namespace qf
