/*
 * Adds up video counts and media sizes over a channel's own videos and those of its playlists. The
 * count over many channels builds on the per-channel one, and a channel's size on the sum for one
 * list.
 */
#include "library/channel_walk.hpp"

namespace qf {

std::size_t channel_video_count(const Channel& channel) {
  std::size_t n = channel.videos.size();
  // Nothing is deduplicated: a video both loose and in a playlist counts twice.
  for (const Playlist& p : channel.playlists) n += p.videos.size();
  return n;
}

std::uint64_t total_size(const std::vector<Video>& videos) {
  std::uint64_t total = 0;
  for (const Video& v : videos) total += v.file_size.value_or(0);
  return total;
}

std::uint64_t channel_total_size(const Channel& channel) {
  std::uint64_t total = total_size(channel.videos);
  for (const Playlist& p : channel.playlists) total += total_size(p.videos);
  return total;
}

std::size_t count_videos(const std::vector<Channel>& channels) {
  std::size_t count = 0;
  for (const Channel& channel : channels) count += channel_video_count(channel);
  return count;
}

}  // namespace qf
