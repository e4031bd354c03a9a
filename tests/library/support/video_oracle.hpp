#pragma once

// A plain, one-video-at-a-time reading of a folder's stems into videos: what the scanner's
// batched build must give, used by the tests as their oracle.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "library/model.hpp"

namespace qf::testing {

// One stem's files as a plain record: what the oracle reads.
struct VideoFiles {
  std::string id;
  std::string title;
  std::optional<std::filesystem::path> video_path;
  std::optional<std::filesystem::path> thumbnail_path;
  std::optional<std::filesystem::path> description_path;
  std::optional<std::filesystem::path> info_json_path;
  bool has_live_chat = false;
};

// The video of one stem's files: its info file read on its own, its media file's size asked
// for following symbolic links.
[[nodiscard]] Video oracle_build_video(VideoFiles files);

// The videos of one folder's stems (given in stem byte order), sorted by title ignoring case.
[[nodiscard]] std::vector<Video> oracle_collect_sorted_videos(std::vector<VideoFiles> files);

}  // namespace qf::testing
