#include "web/views.hpp"

#include <algorithm>
#include <string_view>

#include "web/json_writer.hpp"

namespace qf {
namespace {

// Where every JSON body starts; it grows by doubling from here.
constexpr std::size_t kInitialBufferBytes = 128;

std::uint64_t known_size(const std::vector<Video>& videos) {
  std::uint64_t sum = 0;
  for (const auto& video : videos) sum += video.file_size.value_or(0);
  return sum;
}

std::vector<VideoView> build_video_list(const std::vector<Video>& videos, const WatchedSet& watched) {
  std::vector<VideoView> views;
  views.reserve(videos.size());
  for (const auto& video : videos) views.push_back(build_video_view(video, watched));
  return views;
}

void write_video(std::string& out, const VideoView& video) {
  out += "{\"id\":";
  append_json_string(out, video.id);
  out += ",\"title\":";
  append_json_string(out, video.title);
  out += ",\"duration_secs\":";
  if (video.duration_secs) {
    append_json_double(out, *video.duration_secs);
  } else {
    out += "null";
  }
  out += ",\"file_size\":";
  append_json_optional_u64(out, video.file_size);
  out += ",\"has_video\":";
  append_json_bool(out, video.has_video);
  out += ",\"has_live_chat\":";
  append_json_bool(out, video.has_live_chat);
  out += ",\"watched\":";
  append_json_bool(out, video.watched);
  out += '}';
}

void write_videos(std::string& out, const std::vector<VideoView>& videos) {
  out += '[';
  for (std::size_t i = 0; i < videos.size(); ++i) {
    if (i != 0) out += ',';
    write_video(out, videos[i]);
  }
  out += ']';
}

void write_channel(std::string& out, const ChannelView& channel) {
  out += "{\"name\":";
  append_json_string(out, channel.name);
  out += ",\"total_videos\":";
  append_json_u64(out, channel.total_videos);
  out += ",\"size_bytes\":";
  append_json_u64(out, channel.size_bytes);
  out += ",\"subscriber_count\":";
  append_json_optional_u64(out, channel.subscriber_count);
  out += ",\"uploader\":";
  append_json_optional_string(out, channel.uploader);
  out += ",\"channel_url\":";
  append_json_optional_string(out, channel.channel_url);
  out += ",\"playlists\":[";
  for (std::size_t i = 0; i < channel.playlists.size(); ++i) {
    if (i != 0) out += ',';
    out += "{\"name\":";
    append_json_string(out, channel.playlists[i].name);
    out += ",\"videos\":";
    write_videos(out, channel.playlists[i].videos);
    out += '}';
  }
  out += "],\"videos\":";
  write_videos(out, channel.videos);
  out += '}';
}

std::size_t optional_size(const std::optional<std::string>& text) { return text ? text->size() : 0; }

// The document's size when nothing needs escaping, so that it is usually written without growing.
std::size_t estimated_library_size(const std::vector<Channel>& channels) {
  constexpr std::size_t kVideoOverhead = 150;
  constexpr std::size_t kPlaylistOverhead = 32;
  constexpr std::size_t kChannelOverhead = 200;
  std::size_t size = kInitialBufferBytes;
  auto add_videos = [&size](const std::vector<Video>& videos) {
    for (const auto& video : videos) size += kVideoOverhead + video.id.size() + video.title.size();
  };
  for (const auto& channel : channels) {
    size += kChannelOverhead + channel.name.size();
    if (channel.meta)
      size += optional_size(channel.meta->uploader) + optional_size(channel.meta->channel_url);
    for (const auto& playlist : channel.playlists) {
      size += kPlaylistOverhead + playlist.name.size();
      add_videos(playlist.videos);
    }
    add_videos(channel.videos);
  }
  return size;
}

// Member names and punctuation of one video record, its numbers at their longest.
constexpr std::size_t kVideoRecordBound = 128 + 2 * kJsonNumberBound;

void write_model_videos(JsonBuffer& out, const std::vector<Video>& videos, const WatchedSet& watched) {
  out.room(2);
  out.raw('[');
  for (std::size_t i = 0; i < videos.size(); ++i) {
    const Video& video = videos[i];
    out.room(kVideoRecordBound + json_string_bound(video.id) + json_string_bound(video.title));
    if (i != 0) out.raw(',');
    out.raw("{\"id\":");
    out.string(video.id);
    out.raw(",\"title\":");
    out.string(video.title);
    out.raw(",\"duration_secs\":");
    if (video.duration_secs) {
      out.real(*video.duration_secs);
    } else {
      out.raw("null");
    }
    out.raw(",\"file_size\":");
    out.optional_u64(video.file_size);
    out.raw(",\"has_video\":");
    out.boolean(video.has_video_file());
    out.raw(",\"has_live_chat\":");
    out.boolean(video.has_live_chat);
    out.raw(",\"watched\":");
    out.boolean(!watched.empty() && watched.contains(video.id));
    out.raw('}');
  }
  out.room(1);
  out.raw(']');
}

}  // namespace

std::string write_library_json(const std::vector<Channel>& channels, const WatchedSet& watched) {
  JsonBuffer out(estimated_library_size(channels));
  out.room(16);
  out.raw("{\"channels\":[");
  for (std::size_t c = 0; c < channels.size(); ++c) {
    const Channel& channel = channels[c];
    std::uint64_t total = channel.videos.size();
    std::uint64_t size = known_size(channel.videos);
    for (const auto& playlist : channel.playlists) {
      total += playlist.videos.size();
      size += known_size(playlist.videos);
    }
    const ChannelMeta no_meta;
    const ChannelMeta& meta = channel.meta ? *channel.meta : no_meta;
    out.room(200 + 3 * kJsonNumberBound + json_string_bound(channel.name) +
             6 * (optional_size(meta.uploader) + optional_size(meta.channel_url)));
    if (c != 0) out.raw(',');
    out.raw("{\"name\":");
    out.string(channel.name);
    out.raw(",\"total_videos\":");
    out.u64(total);
    out.raw(",\"size_bytes\":");
    out.u64(size);
    out.raw(",\"subscriber_count\":");
    out.optional_u64(meta.follower_count);
    out.raw(",\"uploader\":");
    out.optional_string(meta.uploader);
    out.raw(",\"channel_url\":");
    out.optional_string(meta.channel_url);
    out.raw(",\"playlists\":[");
    for (std::size_t p = 0; p < channel.playlists.size(); ++p) {
      out.room(32 + json_string_bound(channel.playlists[p].name));
      if (p != 0) out.raw(',');
      out.raw("{\"name\":");
      out.string(channel.playlists[p].name);
      out.raw(",\"videos\":");
      write_model_videos(out, channel.playlists[p].videos, watched);
      out.room(1);
      out.raw('}');
    }
    out.room(16);
    out.raw("],\"videos\":");
    write_model_videos(out, channel.videos, watched);
    out.room(1);
    out.raw('}');
  }
  out.room(2);
  out.raw("]}");
  return std::move(out).take();
}

VideoView build_video_view(const Video& video, const WatchedSet& watched) {
  return VideoView{video.id,
                   video.title,
                   video.duration_secs,
                   video.file_size,
                   video.has_video_file(),
                   video.has_live_chat,
                   !watched.empty() && watched.contains(video.id)};
}

PlaylistView build_playlist_views(const Playlist& playlist, const WatchedSet& watched) {
  return PlaylistView{playlist.name, build_video_list(playlist.videos, watched)};
}

ChannelView build_channel_views(const Channel& channel, const WatchedSet& watched) {
  ChannelView view;
  view.name = channel.name;
  view.total_videos = channel.videos.size();
  view.size_bytes = known_size(channel.videos);
  for (const auto& playlist : channel.playlists) {
    view.total_videos += playlist.videos.size();
    view.size_bytes += known_size(playlist.videos);
  }
  if (channel.meta) {
    view.subscriber_count = channel.meta->follower_count;
    view.uploader = channel.meta->uploader;
    view.channel_url = channel.meta->channel_url;
  }
  view.playlists.reserve(channel.playlists.size());
  for (const auto& playlist : channel.playlists)
    view.playlists.push_back(build_playlist_views(playlist, watched));
  view.videos = build_video_list(channel.videos, watched);
  return view;
}

ProgressItem build_progress_items(const DownloadJob& job) {
  return ProgressItem{job.label, job.url, std::string(job_state_text(job.state)), job.progress,
                      job.log.empty() ? std::string() : job.log.back()};
}

LibraryResponse build_library_response(const std::vector<Channel>& channels, const WatchedSet& watched) {
  LibraryResponse response;
  response.channels.reserve(channels.size());
  for (const auto& channel : channels) response.channels.push_back(build_channel_views(channel, watched));
  return response;
}

ProgressResponse build_progress_response(const Downloader& downloader) {
  ProgressResponse response;
  response.jobs.reserve(downloader.jobs.size());
  for (const auto& job : downloader.jobs) response.jobs.push_back(build_progress_items(job));
  return response;
}

std::string write_json(const LibraryResponse& response) {
  std::string out;
  out.reserve(kInitialBufferBytes);
  out += "{\"channels\":[";
  for (std::size_t i = 0; i < response.channels.size(); ++i) {
    if (i != 0) out += ',';
    write_channel(out, response.channels[i]);
  }
  out += "]}";
  return out;
}

std::string write_progress_json(const Downloader& downloader) {
  std::string out;
  write_progress_json(downloader, out);
  return out;
}

void write_progress_json(const Downloader& downloader, std::string& out) {
  // Member names and punctuation of one job record, and of the document around the records.
  constexpr std::size_t kJobRecordBound = 64;
  constexpr std::size_t kDocumentBound = 16;
  auto last_line = [](const DownloadJob& job) {
    return job.log.empty() ? std::string_view() : std::string_view(job.log.back());
  };
  std::size_t bound = kDocumentBound;
  for (const auto& job : downloader.jobs) {
    bound += kJobRecordBound + kJsonNumberBound + json_string_bound(job.label) + json_string_bound(job.url) +
             json_string_bound(job_state_text(job.state)) + json_string_bound(last_line(job));
  }
  // Sized once to the bound and cut to what was written: no growth and no zero-filling.
  out.clear();
  out.resize_and_overwrite(bound, [&](char* begin, std::size_t) {
    char* p = begin;
    auto raw = [&p](std::string_view text) { p = std::copy(text.begin(), text.end(), p); };
    raw("{\"jobs\":[");
    for (std::size_t i = 0; i < downloader.jobs.size(); ++i) {
      const auto& job = downloader.jobs[i];
      if (i != 0) raw(",");
      raw("{\"label\":");
      p = write_json_string(p, job.label);
      raw(",\"url\":");
      p = write_json_string(p, job.url);
      raw(",\"state\":");
      p = write_json_string(p, job_state_text(job.state));
      raw(",\"progress\":");
      p = write_json_float(p, job.progress);
      raw(",\"last_line\":");
      p = write_json_string(p, last_line(job));
      raw("}");
    }
    raw("]}");
    return static_cast<std::size_t>(p - begin);
  });
}

std::string write_json(const ProgressResponse& response) {
  std::string out;
  out.reserve(kInitialBufferBytes);
  out += "{\"jobs\":[";
  for (std::size_t i = 0; i < response.jobs.size(); ++i) {
    if (i != 0) out += ',';
    const auto& job = response.jobs[i];
    out += "{\"label\":";
    append_json_string(out, job.label);
    out += ",\"url\":";
    append_json_string(out, job.url);
    out += ",\"state\":";
    append_json_string(out, job.state);
    out += ",\"progress\":";
    append_json_float(out, job.progress);
    out += ",\"last_line\":";
    append_json_string(out, job.last_line);
    out += '}';
  }
  out += "]}";
  return out;
}

}  // namespace qf
