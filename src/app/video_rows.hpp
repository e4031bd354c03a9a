#pragma once

// The rows of the central video list: which videos the view holds, the title
// filter and the sort order, and the ordered rows kept between frames. No drawing.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "app/title_index.hpp"

namespace qf {

// One card of the list: copies of what it shows, taken at the start of the frame.
struct VideoRow {
  std::optional<double> duration_secs;
  std::optional<std::uint64_t> file_size;
  std::optional<double> resume_secs;
  std::string channel_name;
  std::string title;
  std::string id;
  std::optional<std::filesystem::path> video_path;
  std::optional<std::filesystem::path> thumbnail_path;
  bool has_live_chat = false;
  bool watched = false;
  bool operator==(const VideoRow&) const = default;
};

struct SortModeInfo {
  SortMode mode;
  const char* label;
};
inline constexpr SortModeInfo kSortModes[] = {
    {SortMode::Title, "Title"},       {SortMode::Shortest, "Shortest"}, {SortMode::Longest, "Longest"},
    {SortMode::Smallest, "Smallest"}, {SortMode::Largest, "Largest"},
};
static_assert(std::size(kSortModes) == static_cast<std::size_t>(SortMode::Largest) + 1);
static_assert([] {
  for (std::size_t i = 0; i < std::size(kSortModes); ++i)
    if (static_cast<std::size_t>(kSortModes[i].mode) != i) return false;
  return true;
}());

// The top-bar filter with Unicode white space trimmed; `list_filter_text` also lower-cases it.
[[nodiscard]] std::string_view trimmed_filter(std::string_view filter);
[[nodiscard]] std::string list_filter_text(std::string_view filter);

// Channel names lead the meta row in the views that mix channels.
[[nodiscard]] bool shows_channel_names(const LibraryView& view);

// Stable order of the view: by resume position in Continue Watching, else by `mode`.
void sort_row_refs(std::vector<RowRef>& rows, const LibraryView& view, SortMode mode);

// The whole library's order under `mode` (Largest walks the Smallest order backwards) as
// positions in `index`, which was built from `channels`; sorted once and kept in the index.
[[nodiscard]] const std::vector<std::uint32_t>& library_order(TitleIndex& index,
                                                              const std::vector<Channel>& channels,
                                                              SortMode mode);

// The view's videos that pass the filter (trimmed and lower-cased), in the order of
// sort_row_refs; outside Continue Watching the order is read from the index's library orders
// instead of sorted. `index` must have been built from `app.channels`; the rows carry its stamp.
[[nodiscard]] std::vector<RowRef> ordered_row_refs(const LibraryApp& app, TitleIndex& index,
                                                   std::string_view filter_text);

// The row's copy of its video; `ref` must lead into `app.channels` as they are now (checked in
// debug builds).
[[nodiscard]] VideoRow make_video_row(const RowRef& ref, const LibraryApp& app);

// The view, sort order and filter the list shows now.
[[nodiscard]] ListQuery list_query(const LibraryApp& app);

// ordered_row_refs of the current state, built again only when the library, the query
// or (in Continue Watching) the positions differ from those `app.list` was built from.
[[nodiscard]] const std::vector<RowRef>& kept_row_refs(LibraryApp& app);

}  // namespace qf
