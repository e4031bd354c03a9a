#pragma once

// Lower-cased titles and ids of the library and each video's place in the
// title order, worked out once per scan instead of once per frame.

#include <cstdint>
#include <string>
#include <vector>

#include "library/model.hpp"

namespace qf {

struct TitleIndexEntry {
  std::string title;  // the originals, to tell when the library has been replaced
  std::string id;
  std::string title_lower;
  std::string id_lower;
  std::uint32_t title_rank = 0;  // position in a stable case-insensitive sort of the whole library
};

// One entry per video in the order of the All view: each channel's own videos,
// then its playlists' videos.
struct TitleIndex {
  std::vector<TitleIndexEntry> entries;
  std::vector<std::uint32_t> title_order;  // entry positions in the title order
};

// Rebuilds the index when `channels` no longer holds the titles and ids it was built from.
void refresh_title_index(TitleIndex& index, const std::vector<Channel>& channels);

}  // namespace qf
