#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "app/position_poller.hpp"
#include "app/stamped.hpp"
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

// Where a row's video sits in the library; a row is copied out only when it is drawn. The
// pointers lead into the library stamped `library_stamp` and its index.
struct RowRef {
  const Video* video = nullptr;
  const std::string* channel_name = nullptr;
  const TitleIndexEntry* entry = nullptr;
  std::optional<double> resume_secs;
  std::uint64_t library_stamp = 0;
};

// What the video list shows, apart from the library and the positions.
struct ListQuery {
  LibraryView view;
  SortMode sort = SortMode::Title;
  std::string filter;  // as typed
  bool operator==(const ListQuery&) const = default;
};

// The ordered rows of the list, kept while the library, the query and (in Continue
// Watching) the positions are those they were built from; the pointers lead into
// `LibraryApp::channels` and `index`.
struct KeptRows {
  TitleIndex index;
  std::optional<ListQuery> query;
  std::string filter_text;  // the query's filter, trimmed and lower-cased
  std::uint64_t library_stamp = 0;
  std::uint64_t positions_stamp = 0;
  std::vector<RowRef> refs;
  // The All view's rows unfiltered in `library_sort` order, of the library stamped
  // `library_rows_stamp`: a new filter there is one pass over them.
  std::vector<RowRef> library_rows;
  std::optional<SortMode> library_sort;
  std::uint64_t library_rows_stamp = 0;
  // The query the list's scroll area was last drawn for: a new one starts at the top.
  std::optional<ListQuery> scrolled_for;
  // How tall the select-mode bar under the list was in the last frame.
  float select_bar_height = 0.0f;
};

// Video counts and sizes of the channels, kept while the library is the one they were summed from.
struct ChannelTotals {
  std::uint64_t library_stamp = 0;
  std::vector<std::size_t> counts;
  std::vector<std::uint64_t> sizes;
  std::size_t videos = 0;
};

// Where the selected video was found, kept while the library (stamped `library_stamp`) and the
// selected id stay.
struct KeptSelection {
  std::uint64_t library_stamp = 0;
  std::string id;
  const Video* video = nullptr;
  const std::string* channel_name = nullptr;
};

// The desktop mode's whole state; touched only on the GUI thread.
struct LibraryApp {
  LibraryView view;
  std::optional<Receiver<PositionUpdate>> position_updates;
  Config config;
  std::filesystem::path config_path;
  std::filesystem::path library_root;
  ChannelList channels;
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
  PositionTable positions;
  std::map<std::size_t, JobState> job_states;
  std::unordered_set<std::string> checked;
  Database db;
  std::uint32_t thumb_loads_left = 0;
  float card_scale = 1.0f;
  bool show_downloads = false;
  bool show_settings = false;
  bool select_mode = false;
  SortMode sort_mode = SortMode::Title;
  // Wakes the window's event loop from another thread (the position poller after each answer),
  // so what it sent is stored without waiting for input; empty: nothing to wake.
  std::function<void()> wake_loop;
  // Work derived from the library and kept between frames; see the records above.
  KeptRows list;
  ChannelTotals channel_totals;
  KeptSelection selection;
};

// The selected video and its channel's name, looked up afresh each frame.
struct VideoDetails {
  Video video;
  std::string channel_name;
};

}  // namespace qf
