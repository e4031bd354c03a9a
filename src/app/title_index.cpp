#include "app/title_index.hpp"

#include <algorithm>
#include <numeric>

#include "library/channel_walk.hpp"
#include "library/unicode_text.hpp"

namespace qf {

TitleIndex build_title_index(const std::vector<Channel>& channels) {
  TitleIndex index;
  index.entries.reserve(count_videos(channels));
  const auto add = [&](const Video& video) {
    index.entries.push_back({to_lower_unicode(video.title), to_lower_unicode(video.id), 0});
  };
  for (const Channel& channel : channels) for_each_channel_video(channel, add);
  // Comparing the lower-cased forms byte by byte is exactly less_ignoring_case.
  std::vector<std::uint32_t> order(index.entries.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return index.entries[a].title_lower < index.entries[b].title_lower;
  });
  for (std::uint32_t rank = 0; rank < order.size(); ++rank) index.entries[order[rank]].title_rank = rank;
  index.title_order = std::move(order);
  return index;
}

void refresh_title_index(TitleIndex& index, const ChannelList& channels) {
  if (index.library_stamp == channels.stamp()) return;
  index = build_title_index(channels);
  index.library_stamp = channels.stamp();
}

}  // namespace qf
