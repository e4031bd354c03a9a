#pragma once

// Lower-cased titles and ids of the library and each video's place in the
// title order, worked out once per library instead of once per frame.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/stamped.hpp"
#include "library/model.hpp"

namespace qf {

struct TitleIndexEntry {
  std::string title_lower;
  std::string id_lower;
  std::uint32_t title_rank = 0;  // position in a stable case-insensitive sort of the whole library
};

// Whether a video passes the filter text (trimmed and lower-cased; empty passes everything).
[[nodiscard]] inline bool entry_passes_filter(const TitleIndexEntry& entry, std::string_view filter_text) {
  return filter_text.empty() || entry.title_lower.find(filter_text) != std::string::npos ||
         entry.id_lower.find(filter_text) != std::string::npos;
}

// One entry per video in the order of the All view: each channel's videos in the order of
// for_each_channel_video, so a channel's stretch is channel_video_count entries long.
struct TitleIndex {
  std::vector<TitleIndexEntry> entries;
  std::vector<std::uint32_t> title_order;  // entry positions in the title order
  // Entry positions by duration ascending and descending and by size ascending, ties in
  // library order; each left empty until a list is first sorted so.
  std::vector<std::uint32_t> shortest_order;
  std::vector<std::uint32_t> longest_order;
  std::vector<std::uint32_t> smallest_order;
  std::uint64_t library_stamp = 0;  // the library it was built from; 0 before the first build
  // Each entry's title_lower and id_lower, each ended by a NUL, in entry order: a filter is
  // found by one search through contiguous memory. Entry i's text starts at text_starts[i];
  // the last element is the end.
  std::string search_text;
  std::vector<std::uint32_t> text_starts;
};

[[nodiscard]] TitleIndex build_title_index(const std::vector<Channel>& channels);

// For entries [first, last) of `index`, whether the title or the id holds `filter_text`
// (lower-cased; empty holds everywhere): one flag per entry, element 0 for `first`.
[[nodiscard]] std::vector<char> matching_entries(const TitleIndex& index, std::string_view filter_text,
                                                 std::size_t first, std::size_t last);

// Rebuilds the index when the library has changed since it was built.
void refresh_title_index(TitleIndex& index, const ChannelList& channels);

}  // namespace qf
