/*
 * Plain value types for a scanned library: channels hold loose videos and playlists, which hold
 * videos of their own. Empty optionals mean unknown or absent, and equality goes member by member,
 * so the order of videos and playlists matters too.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "library/video_paths.hpp"

namespace qf {

struct Video {
  std::string id;
  std::string title;
  VideoPaths files;
  std::optional<double> duration_secs;
  // The scan sets this only together with a media file; 0 is an empty file, not an unknown size.
  std::optional<std::uint64_t> file_size;
  bool has_live_chat = false;

  [[nodiscard]] std::optional<std::filesystem::path> video_path() const {
    return files.get(VideoFile::Media);
  }
  [[nodiscard]] std::optional<std::filesystem::path> thumbnail_path() const {
    return files.get(VideoFile::Thumbnail);
  }
  [[nodiscard]] std::optional<std::filesystem::path> description_path() const {
    return files.get(VideoFile::Description);
  }
  [[nodiscard]] bool has_video_file() const { return files.has(VideoFile::Media); }
  bool operator==(const Video&) const = default;
};

struct Playlist {
  std::string name;
  std::filesystem::path path;
  std::vector<Video> videos;
  bool operator==(const Playlist&) const = default;
};

struct ChannelMeta {
  std::optional<std::uint64_t> follower_count;
  std::optional<std::string> channel_url;
  // Read from the "uploader" key, or from "channel" when that key is missing.
  std::optional<std::string> uploader;
  bool operator==(const ChannelMeta&) const = default;
};

struct Channel {
  std::string name;
  std::filesystem::path path;
  std::vector<Video> videos;
  std::vector<Playlist> playlists;
  std::optional<ChannelMeta> meta;
  bool operator==(const Channel&) const = default;
};

// A file of kind Other still gives its stem an entry in the scan if the stem holds an id.
enum class FileKind : std::uint8_t { Video, Thumbnail, Description, LiveChat, InfoJson, Other };

}  // namespace qf
