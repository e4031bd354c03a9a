/*
 * Turns stem records into videos one at a time, with no state kept between them, then sorts the
 * whole list by title. Equal titles keep their input order, so the result depends on the order of
 * the records given.
 */
#include "library/support/video_oracle.hpp"

#include <sys/stat.h>

#include "library/info_file.hpp"
#include "library/name_order.hpp"
#include "library/support/video_edit.hpp"

namespace qf::testing {

Video oracle_build_video(VideoFiles files) {
  Video video;
  video.id = std::move(files.id);
  video.title = std::move(files.title);
  // Copied, not moved, because the stat call below still needs the path.
  qf::testing::set_video_path(video, files.video_path);
  qf::testing::set_thumbnail_path(video, std::move(files.thumbnail_path));
  qf::testing::set_description_path(video, std::move(files.description_path));
  if (files.info_json_path) video.duration_secs = InfoFileReader().read(*files.info_json_path).duration_secs;
  // A missing file or a dangling link makes stat fail, which leaves file_size unset rather than 0.
  if (struct stat st{}; files.video_path && ::stat(files.video_path->c_str(), &st) == 0)
    video.file_size = static_cast<std::uint64_t>(st.st_size);
  video.has_live_chat = files.has_live_chat;
  return video;
}

std::vector<Video> oracle_collect_sorted_videos(std::vector<VideoFiles> files) {
  std::vector<Video> videos;
  videos.reserve(files.size());
  for (auto& f : files) videos.push_back(oracle_build_video(std::move(f)));
  stable_sort_ignoring_case(videos, [](const Video& v) -> const std::string& { return v.title; });
  return videos;
}

}  // namespace qf::testing
