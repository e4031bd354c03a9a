#pragma once

// Walks over a channel's videos, its own then its playlists', and the counts and sums taken so.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "library/model.hpp"

namespace qf {

// Calls `visit` for every video of `channel`, its own then its playlists', in that order.
template <class Visit>
void for_each_channel_video(const Channel& channel, Visit&& visit) {
  for (const Video& video : channel.videos) visit(video);
  for (const Playlist& playlist : channel.playlists)
    for (const Video& video : playlist.videos) visit(video);
}

// A channel's own videos plus those of its playlists.
[[nodiscard]] std::size_t channel_video_count(const Channel& channel);

// Bytes of the videos' media files; unknown sizes add 0.
[[nodiscard]] std::uint64_t total_size(const std::vector<Video>& videos);

// Bytes of the channel's media files, its playlists' included; unknown sizes add 0.
[[nodiscard]] std::uint64_t channel_total_size(const Channel& channel);

// Number of videos: each channel's own plus its playlists'.
[[nodiscard]] std::size_t count_videos(const std::vector<Channel>& channels);

}  // namespace qf
