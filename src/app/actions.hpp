#pragma once

// Operations on LibraryApp that the panels call (GUI thread only).

#include <filesystem>
#include <string>

#include "app/app_state.hpp"

namespace qf {

void toggle_watched(LibraryApp& app, const std::string& video_id);
void mark_checked_watched(LibraryApp& app, bool watched);
void rescan_library(LibraryApp& app);
void play_video(LibraryApp& app, const std::filesystem::path& media_path, std::string video_id);
[[nodiscard]] std::string file_display_name(const std::filesystem::path& path);

}  // namespace qf
