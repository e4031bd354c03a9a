/*
 * Turns groups of files into videos sorted by title. Each group's info file gives the duration and
 * the media file's status gives the size; either stays empty when its file is absent, and the
 * paths and texts are then moved into the finished video.
 */
#include "library/video_builder.hpp"

#include <sys/stat.h>

#include "library/info_file.hpp"
#include "library/library.hpp"
#include "library/name_order.hpp"

namespace qf {

Video assemble_video(VideoFiles&& files, std::optional<double> duration_secs,
                     std::optional<std::uint64_t> file_size) {
  Video video;
  video.id = std::move(files.id);
  video.title = std::move(files.title);
  video.set_video_path(std::move(files.video_path));
  video.set_thumbnail_path(std::move(files.thumbnail_path));
  video.set_description_path(std::move(files.description_path));
  video.duration_secs = duration_secs;
  video.file_size = file_size;
  video.has_live_chat = files.has_live_chat;
  return video;
}

std::optional<std::uint64_t> file_size_of(const std::filesystem::path& path) {
  struct stat st {};
  // A failed status gives no size instead of zero, so an empty file stays distinct from an
  // unreadable one.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

Video build_video(VideoFiles files) {
  std::optional<double> duration;
  if (files.info_json_path) duration = InfoFileReader().read(*files.info_json_path).duration_secs;
  std::optional<std::uint64_t> size;
  if (files.video_path) size = file_size_of(*files.video_path);
  // Both facts are read before this line because the move empties the paths they come from.
  return assemble_video(std::move(files), duration, size);
}

std::vector<Video> collect_sorted_videos(std::vector<VideoFiles> files) {
  std::vector<Video> videos;
  videos.reserve(files.size());
  for (auto& f : files) videos.push_back(build_video(std::move(f)));
  stable_sort_ignoring_case(videos, [](const Video& v) -> const std::string& { return v.title; });
  return videos;
}

}  // namespace qf
