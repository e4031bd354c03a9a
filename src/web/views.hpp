#pragma once

// The owned copies of the library and the job list that the web API sends as JSON.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/database.hpp"
#include "downloader/downloader.hpp"
#include "library/model.hpp"
#include "web/http_answer.hpp"

namespace qf {

// One video's record: owning its texts as the view, or borrowing them from the model while one
// document is written straight from it.
template <class Text>
struct BasicVideoView {
  Text id;
  Text title;
  std::optional<double> duration_secs;
  std::optional<std::uint64_t> file_size;
  bool has_video = false;
  bool has_live_chat = false;
  bool watched = false;
  bool operator==(const BasicVideoView&) const = default;
};

using VideoView = BasicVideoView<std::string>;

struct PlaylistView {
  std::string name;
  std::vector<VideoView> videos;
  bool operator==(const PlaylistView&) const = default;
};

struct ChannelView {
  std::string name;
  std::uint64_t total_videos = 0;
  std::uint64_t size_bytes = 0;
  std::optional<std::uint64_t> subscriber_count;
  std::optional<std::string> uploader;
  std::optional<std::string> channel_url;
  std::vector<PlaylistView> playlists;
  std::vector<VideoView> videos;
  bool operator==(const ChannelView&) const = default;
};

struct LibraryResponse {
  std::vector<ChannelView> channels;
};

struct ProgressItem {
  std::string label;
  std::string url;
  std::string state;
  float progress = 0.0f;
  std::string last_line;
  bool operator==(const ProgressItem&) const = default;
};

struct ProgressResponse {
  std::vector<ProgressItem> jobs;
};

[[nodiscard]] VideoView build_video_view(const Video& video, const WatchedSet& watched);
[[nodiscard]] PlaylistView build_playlist_views(const Playlist& playlist, const WatchedSet& watched);
[[nodiscard]] ChannelView build_channel_views(const Channel& channel, const WatchedSet& watched);
[[nodiscard]] ProgressItem build_progress_items(const DownloadJob& job);

[[nodiscard]] LibraryResponse build_library_response(const std::vector<Channel>& channels,
                                                     const WatchedSet& watched);
[[nodiscard]] ProgressResponse build_progress_response(const Downloader& downloader);

// The LibraryResponse of `channels` written straight from the model, without the copies.
[[nodiscard]] std::string write_library_json(const std::vector<Channel>& channels, const WatchedSet& watched);
// The same document in place of `out`'s text, reusing its capacity: a caller that reserves about
// the previous document's size spares the buffer's growth.
void write_library_json(const std::vector<Channel>& channels, const WatchedSet& watched, std::string& out);

// The LibraryResponse kept as one JSON record per channel, so that a change of watched flags
// rewrites only the records of the channels that hold the changed ids.
struct LibraryPieces {
  std::vector<std::shared_ptr<const std::string>> channels;  // each ChannelView's record
  BodyPieces body;  // the whole document: its opening, the records with commas between, its closing
};

[[nodiscard]] LibraryPieces write_library_pieces(const std::vector<Channel>& channels,
                                                 const WatchedSet& watched);
// The pieces of `previous`, written from the same channel list, once the flags of the `changed`
// ids are those of `watched`; the records of the other channels are shared, not copied.
[[nodiscard]] LibraryPieces rewrite_library_pieces(const LibraryPieces& previous,
                                                   const std::vector<Channel>& channels,
                                                   const WatchedSet& watched,
                                                   const std::vector<std::string>& changed);

// The ProgressResponse of `downloader` written straight from the job list.
[[nodiscard]] std::string write_progress_json(const Downloader& downloader);
// The same document in place of `out`'s text, reusing its capacity.
void write_progress_json(const Downloader& downloader, std::string& out);

// Compact JSON, members in declaration order, absent values as null.
[[nodiscard]] std::string write_json(const LibraryResponse& response);
[[nodiscard]] std::string write_json(const ProgressResponse& response);

}  // namespace qf
