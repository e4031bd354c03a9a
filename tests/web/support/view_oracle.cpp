/*
 * Builds the library and progress documents by first copying the model into plain records that own
 * their strings and vectors, then writing those through write_json_document. The view functions
 * walk the containers in order and call one builder per record, and json_of turns the finished
 * response into text. Apart from kLibraryMembers the tables come from web/view_members.hpp, so a
 * key changed there changes this oracle's text too.
 */
#include "web/support/view_oracle.hpp"

#include <cstdint>
#include <optional>

#include "library/channel_walk.hpp"
#include "web/json_writer.hpp"
#include "web/view_members.hpp"

namespace qf::testing {
namespace {

// An empty optional is written as null, which keeps an unknown duration or size apart from a real
// zero.
struct VideoView {
  std::string id;
  std::string title;
  std::optional<double> duration_secs;
  std::optional<std::uint64_t> file_size;
  bool has_video = false;
  bool has_live_chat = false;
  bool watched = false;
};

struct PlaylistView {
  std::string name;
  std::vector<VideoView> videos;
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
};

struct ProgressResponse {
  std::vector<ProgressItem> jobs;
};

// The accessor takes any type with a channels field and returns a reference, so reading the vector
// does not copy it.
constexpr auto kLibraryMembers = json_table(json_member<JsonKind::Records>(
    "channels", [](const auto& l) -> const auto& { return l.channels; }));

// These tie each record type to its table, since json_of passes none. Nested records, such as the
// videos of a playlist, need an overload as much as the two responses do.
constexpr const auto& json_members(const VideoView&) { return kVideoMembers; }
constexpr const auto& json_members(const PlaylistView&) { return kPlaylistMembers; }
constexpr const auto& json_members(const ChannelView&) { return kChannelMembers; }
constexpr const auto& json_members(const LibraryResponse&) { return kLibraryMembers; }
constexpr const auto& json_members(const ProgressItem&) { return kProgressItemMembers; }
constexpr const auto& json_members(const ProgressResponse&) { return kProgressMembers; }

// The watched flag is looked up by id alone, so two videos with the same id both get it.
VideoView video_view(const Video& video, const WatchedSet& watched) {
  return VideoView{.id = video.id,
                   .title = video.title,
                   .duration_secs = video.duration_secs,
                   .file_size = video.file_size,
                   .has_video = video.video_path().has_value(),
                   .has_live_chat = video.has_live_chat,
                   .watched = watched.contains(video.id)};
}

std::vector<VideoView> video_views(const std::vector<Video>& videos, const WatchedSet& watched) {
  std::vector<VideoView> views;
  for (const Video& video : videos) views.push_back(video_view(video, watched));
  return views;
}

PlaylistView playlist_view(const Playlist& playlist, const WatchedSet& watched) {
  return PlaylistView{.name = playlist.name, .videos = video_views(playlist.videos, watched)};
}

ChannelView channel_view(const Channel& channel, const WatchedSet& watched) {
  // The count and size cover playlist videos too: 2 loose videos and 1 in a playlist give a total
  // of 3. The three optionals stay empty for a channel without metadata.
  ChannelView view{.name = channel.name,
                   .total_videos = channel_video_count(channel),
                   .size_bytes = channel_total_size(channel),
                   .subscriber_count = std::nullopt,
                   .uploader = std::nullopt,
                   .channel_url = std::nullopt,
                   .playlists = {},
                   .videos = video_views(channel.videos, watched)};
  // Metadata can be present and still lack a follower count; the empty optional is then passed on
  // and written as null.
  if (channel.meta) {
    view.subscriber_count = channel.meta->follower_count;
    view.uploader = channel.meta->uploader;
    view.channel_url = channel.meta->channel_url;
  }
  for (const Playlist& playlist : channel.playlists)
    view.playlists.push_back(playlist_view(playlist, watched));
  return view;
}

ProgressItem progress_item(const DownloadJob& job) {
  // A job that has logged nothing gets an empty last_line; the check is needed because back() on
  // an empty log is undefined.
  return ProgressItem{.label = job.label,
                      .url = job.url,
                      .state = std::string(job_state_text(job.state)),
                      .progress = job.progress,
                      .last_line = job.log.empty() ? std::string() : job.log.back()};
}

LibraryResponse library_views(const std::vector<Channel>& channels, const WatchedSet& watched) {
  LibraryResponse response;
  for (const Channel& channel : channels) response.channels.push_back(channel_view(channel, watched));
  return response;
}

ProgressResponse progress_views(const Downloader& downloader) {
  ProgressResponse response;
  for (const DownloadJob& job : downloader.jobs) response.jobs.push_back(progress_item(job));
  return response;
}

template <class Response>
std::string json_of(const Response& response) {
  std::string json;
  write_json_document(response, json);
  return json;
}

}  // namespace

std::string oracle_library_json(const std::vector<Channel>& channels, const WatchedSet& watched) {
  return json_of(library_views(channels, watched));
}

std::string oracle_progress_json(const Downloader& downloader) { return json_of(progress_views(downloader)); }

}  // namespace qf::testing
