// The oracle the scanner's tests compare with: these cases pin it to the library's rules.

#include "library/support/video_oracle.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "library/support/temp_tree.hpp"
#include "library/support/video_edit.hpp"

namespace qf {
namespace {

using qf::testing::oracle_build_video;
using qf::testing::oracle_collect_sorted_videos;
using qf::testing::TempTree;

// An existing file gives its byte count, a link the size of its target, and a dangling link or an
// unset video_path gives no size at all. The empty file has to come out as 0, which is a known
// size and not a missing one.
TEST(OracleBuildVideo, FileSizeFollowsLinksAndKeepsZero) {
  TempTree tree;
  const auto empty = tree.file("Empty [e].mkv");
  const auto five = tree.file("Five [f].mkv", "12345");
  const auto link = tree.link("Link [l].mkv", five);
  const auto dangling = tree.link("Dangling [d].mkv", tree.root() / "nowhere");

  // Every path below is paired with the size it must yield; nullopt as the path stands for a video
  // without a media file.
  struct SizeCase {
    std::optional<std::filesystem::path> video_path;
    std::optional<std::uint64_t> expected;
  };
  const std::vector<SizeCase> cases = {
      {empty, 0}, {five, 5}, {link, 5}, {dangling, std::nullopt}, {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    testing::VideoFiles files;
    files.video_path = c.video_path;
    EXPECT_EQ(oracle_build_video(files).file_size, c.expected)
        << (c.video_path ? c.video_path->native() : "none");
  }
}

TEST(OracleBuildVideo, MovesFieldsAndDropsInfoPath) {
  TempTree tree;
  testing::VideoFiles files;
  files.id = "abc";
  files.title = "Title";
  files.video_path = tree.file("Title [abc].mkv", "xy");
  // This path and the description's are never created on disk, yet the result must still carry
  // them.
  files.thumbnail_path = tree.root() / "Title [abc].jpg";
  files.description_path = tree.root() / "Title [abc].description";
  // The expected duration is read out of this file, so it needs real content. 3.25 is exact in
  // binary, which allows a plain equality check.
  files.info_json_path = tree.file("Title [abc].info.json", R"({"duration": 3.25})");
  files.has_live_chat = true;

  Video expected;
  expected.id = "abc";
  expected.title = "Title";
  qf::testing::set_video_path(expected, files.video_path);
  qf::testing::set_thumbnail_path(expected, files.thumbnail_path);
  qf::testing::set_description_path(expected, files.description_path);
  expected.duration_secs = 3.25;
  // The media file holds the two bytes "xy".
  expected.file_size = 2;
  expected.has_live_chat = true;
  EXPECT_EQ(oracle_build_video(files), expected);
}

TEST(OracleCollectSortedVideos, SortsByTitleKeepingStemOrderForEqualTitles) {
  auto files_of = [](std::string title, std::string id) {
    testing::VideoFiles f;
    f.title = std::move(title);
    f.id = std::move(id);
    return f;
  };
  // Given in stem byte order, as the scanner's map hands them over.
  std::vector<testing::VideoFiles> files = {files_of("Clip", "b"),           files_of("Part 2", "b2"),
                                            files_of("clip", "a"),           files_of("part 10", "a10"),
                                            files_of("\xC3\x84gypten", "z"), files_of("zebra", "y")};
  std::vector<std::string> ids;
  for (const auto& v : oracle_collect_sorted_videos(std::move(files))) ids.push_back(v.id);
  // "Clip" and "clip" compare equal, so b stays ahead of a as given. Digits are compared as
  // characters, which puts "part 10" before "Part 2", and the first byte of "\xC3\x84gypten" is
  // above 'z', so it comes last.
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "a", "a10", "b2", "y", "z"}));
}

}  // namespace
}  // namespace qf
