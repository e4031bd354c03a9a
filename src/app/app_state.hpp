#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "app/thumbnail_cache.hpp"
#include "app/title_index.hpp"
#include "channel.hpp"
#include "config.hpp"
#include "database/database.hpp"
#include "downloader/downloader.hpp"
#include "library/model.hpp"

namespace qf {

struct LibraryView {
  struct All {
    bool operator==(const All&) const = default;
  };
  struct Channel {
    std::size_t channel;
    bool operator==(const Channel&) const = default;
  };
  struct Playlist {
    std::size_t channel;
    std::size_t playlist;
    bool operator==(const Playlist&) const = default;
  };
  struct ContinueWatching {
    bool operator==(const ContinueWatching&) const = default;
  };
  std::variant<All, Channel, Playlist, ContinueWatching> value = All{};
  bool operator==(const LibraryView&) const = default;
};

enum class SortMode : std::uint8_t { Title = 0, Shortest = 1, Longest = 2, Smallest = 3, Largest = 4 };

using PositionUpdate = std::pair<std::string, double>;

// The desktop mode's whole state; touched only on the GUI thread.
struct LibraryApp {
  LibraryView view;
  std::optional<Receiver<PositionUpdate>> position_updates;
  Config config;
  std::filesystem::path config_path;
  std::filesystem::path library_root;
  std::vector<Channel> channels;
  std::string filter;
  Downloader downloader;
  std::string download_url;
  std::string status;
  std::string settings_dir_text;
  std::optional<std::string> selected_id;
  std::optional<std::string> now_playing_id;
  std::optional<std::chrono::steady_clock::time_point> last_check;
  ThumbnailCache thumbnails;
  std::map<std::filesystem::path, std::string> descriptions;
  WatchedSet watched;
  PositionMap positions;
  std::map<std::size_t, JobState> job_states;
  std::unordered_set<std::string> checked;
  Database db;
  std::uint32_t thumb_loads_left = 0;
  float card_scale = 1.0f;
  bool show_downloads = false;
  bool show_settings = false;
  bool select_mode = false;
  SortMode sort_mode = SortMode::Title;
  // Lower-cased titles and ids of `channels`; the video list rebuilds it when `channels` changes.
  TitleIndex title_index;
};

// The selected video and its channel's name, looked up afresh each frame.
struct VideoDetails {
  Video video;
  std::string channel_name;
};

}  // namespace qf
