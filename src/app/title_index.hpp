#pragma once

// Lower-cased titles and ids of the library and each video's place in the
// title order, worked out once per library instead of once per frame.

#include <cstdint>
#include <string>
#include <vector>

#include "app/stamped.hpp"
#include "library/model.hpp"

namespace qf {

struct TitleIndexEntry {
  std::string title_lower;
  std::string id_lower;
  std::uint32_t title_rank = 0;  // position in a stable case-insensitive sort of the whole library
};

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
};

[[nodiscard]] TitleIndex build_title_index(const std::vector<Channel>& channels);

// Rebuilds the index when the library has changed since it was built.
void refresh_title_index(TitleIndex& index, const ChannelList& channels);

}  // namespace qf
