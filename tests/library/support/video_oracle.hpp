#pragma once

// A plain, one-video-at-a-time reading of a folder's stems into videos: what the scanner's
// batched build must give, used by the tests as their oracle.

#include <vector>

#include "library/model.hpp"

namespace qf::testing {

// The video of one stem's files: its info file read on its own, its media file's size asked
// for following symbolic links.
[[nodiscard]] Video oracle_build_video(VideoFiles files);

// The videos of one folder's stems (given in stem byte order), sorted by title ignoring case.
[[nodiscard]] std::vector<Video> oracle_collect_sorted_videos(std::vector<VideoFiles> files);

}  // namespace qf::testing
