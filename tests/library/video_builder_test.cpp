/*
 * Checks how a stem's files on disk become a video: the duration from the info file, the size from
 * the media file, and the title order of a folder's videos. The file cases write real files into a
 * temporary tree, build from their paths and compare the resulting fields. An absent value is
 * expected as nullopt, which is kept apart from a real 0. The info reader is also driven directly,
 * with one instance going through both good and refused files.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "library/info_file.hpp"
#include "library/library.hpp"
#include "library/support/temp_tree.hpp"

namespace qf {
namespace {

using qf::testing::TempTree;

// Writes the text as an info file in the tree and builds a video from it. The name is the same on
// every call, and no media path is set, so the duration can come only from this text.
std::optional<double> duration_of(TempTree& tree, const std::string& info_text) {
  VideoFiles files;
  files.id = "x";
  files.title = "T";
  files.info_json_path = tree.file("T [x].info.json", info_text);
  return build_video(std::move(files)).duration_secs;
}

struct DurationCase {
  std::string info_text;
  std::optional<double> expected;
};

// Only a number under the top-level "duration" key of an object counts, and the whole text must
// parse: trailing text, a byte order mark or a bad UTF-8 byte in another field loses the duration.
// Values become doubles, so 9007199254740993 (2^53 + 1) is expected as 9007199254740992, while
// 1e400 is beyond a double's range and gives nothing.
TEST(BuildVideo, DurationTable) {
  const std::vector<DurationCase> cases = {
      {R"({"duration": 12.5})", 12.5},
      {R"({"duration": -3})", -3.0},
      {R"({"duration": 0})", 0.0},
      {R"({"duration": 1e2})", 100.0},
      {R"({"duration": 9007199254740993})", 9007199254740992.0},
      {R"({"duration": 18446744073709551615})", 18446744073709551615.0},
      {R"({"duration": -9223372036854775808})", -9223372036854775808.0},
      {"{\"title\": \"x\", \"duration\": 7}\n  \n", 7.0},
      {R"({"duration": "12"})", std::nullopt},
      {R"({"duration": null})", std::nullopt},
      {R"({"duration": true})", std::nullopt},
      {R"({"duration": [1]})", std::nullopt},
      {R"({"length": 12})", std::nullopt},
      {R"({"nested": {"duration": 12}})", std::nullopt},
      {R"([{"duration": 12}])", std::nullopt},
      {"12", std::nullopt},
      {"", std::nullopt},
      {R"({"duration": 12} x)", std::nullopt},
      {R"({"duration": 12}{})", std::nullopt},
      {R"({"duration": 12)", std::nullopt},
      {"{\"duration\": 12, \"title\": \"\xFF\"}", std::nullopt},
      {"{\"duration\": 12, \"title\": \"\xC3\xA9\"}", 12.0},
      {"\xEF\xBB\xBF{\"duration\": 12}", std::nullopt},
      {R"({"duration": 1e400})", std::nullopt},
      // Integers beyond 64 bits are still numbers, read as the nearest float, wherever they stand.
      {R"({"duration": 18446744073709551616})", 18446744073709551616.0},
      {R"({"duration": -9223372036854775809})", -9223372036854775808.0},
      {R"({"formats": [{"filesize": 123456789012345678901234567890}], "duration": 5})", 5.0},
      {R"({"note": "99999999999999999999", "duration": 123456789012345678901})", 123456789012345678901.0},
      {R"({"duration": 012345678901234567890})", std::nullopt},
      {R"({"duration": 5, "x": 1234567890123456789012345678901234567890e400})", std::nullopt},
      // A repeated key: the last value counts, as with a general JSON reader's map.
      {R"({"duration": 1, "duration": 2})", 2.0},
  };
  for (const auto& c : cases) {
    // A new tree per case keeps one case's info file from being seen by the next.
    TempTree tree;
    EXPECT_EQ(duration_of(tree, c.info_text), c.expected) << c.info_text;
  }
}

TEST(BuildVideo, UnreadableInfoFileGivesNoDuration) {
  TempTree tree;
  VideoFiles missing;
  missing.info_json_path = tree.root() / "gone.info.json";
  EXPECT_EQ(build_video(missing).duration_secs, std::nullopt);

  // Here the path exists but is a folder, so this fails at a different point from the missing file
  // above.
  VideoFiles folder;
  folder.info_json_path = tree.dir("folder.info.json");
  EXPECT_EQ(build_video(folder).duration_secs, std::nullopt);
}

TEST(BuildVideo, LargeInfoFileIsReadWhole) {
  TempTree tree;
  // The duration sits after a megabyte of other text, so a partial read would miss it.
  const std::string text = "{\"padding\": \"" + std::string(1 << 20, 'p') + "\", \"duration\": 42}";
  // The text is a little over 1 MiB and must stay within kMaxInfoFileBytes, or the reader would
  // refuse it.
  EXPECT_EQ(duration_of(tree, text), 42.0);
}

TEST(InfoFileReader, FilesBeyondTheCapAreUnreadableAndTheReaderGoesOn) {
  TempTree tree;
  const std::string head = R"({"duration": 5})";
  std::string at_cap = head;
  // Padding with spaces keeps the JSON valid while making the file exactly as long as the cap. One
  // more space gives the smallest file that must be refused.
  at_cap.resize(kMaxInfoFileBytes, ' ');
  const auto fits = tree.file("fits.info.json", at_cap);
  const auto over = tree.file("over.info.json", at_cap + " ");
  const auto good = tree.file("good.info.json", R"({"duration": 6})");
  // One reader serves all the reads below, so a good file read after a refused one shows that
  // nothing of the refusal is left behind.
  InfoFileReader reader;
  EXPECT_EQ(reader.read(fits).duration_secs, 5.0);
  EXPECT_FALSE(reader.read(over).meta);
  EXPECT_EQ(reader.read(good).duration_secs, 6.0);
  // A sparse file far beyond the cap is refused by its size, without a read.
  const auto huge = tree.file("huge.info.json");
  // 4 << 40 is 4 TiB. Some file systems refuse that length, and the check is then skipped instead
  // of failing.
  if (::truncate(huge.c_str(), off_t{4} << 40) == 0) {
    EXPECT_FALSE(reader.read(huge).meta);
  }
  EXPECT_EQ(reader.read(good).duration_secs, 6.0);
  // Cut at the NUL the path would name `good`.
  EXPECT_FALSE(reader.read(good.native() + std::string("\0x", 2)).meta);
}

TEST(BuildVideo, FileSizeFollowsLinksAndKeepsZero) {
  TempTree tree;
  const auto empty = tree.file("Empty [e].mkv");
  const auto five = tree.file("Five [f].mkv", "12345");
  const auto link = tree.link("Link [l].mkv", five);
  const auto dangling = tree.link("Dangling [d].mkv", tree.root() / "nowhere");

  struct SizeCase {
    std::optional<std::filesystem::path> video_path;
    std::optional<std::uint64_t> expected;
  };
  // The empty file must give 0 and not nullopt, the link gives the 5 bytes of its target, and the
  // dangling link has no size at all.
  const std::vector<SizeCase> cases = {
      {empty, 0}, {five, 5}, {link, 5}, {dangling, std::nullopt}, {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    VideoFiles files;
    files.video_path = c.video_path;
    EXPECT_EQ(build_video(files).file_size, c.expected) << (c.video_path ? c.video_path->native() : "none");
  }
}

TEST(BuildVideo, MovesFieldsAndDropsInfoPath) {
  TempTree tree;
  VideoFiles files;
  files.id = "abc";
  files.title = "Title";
  files.video_path = tree.file("Title [abc].mkv", "xy");
  // The thumbnail and description are never created on disk: their paths must be carried over
  // without the files being there.
  files.thumbnail_path = tree.root() / "Title [abc].jpg";
  files.description_path = tree.root() / "Title [abc].description";
  files.info_json_path = tree.file("Title [abc].info.json", R"({"duration": 3.25})");
  files.has_live_chat = true;

  Video expected;
  expected.id = "abc";
  expected.title = "Title";
  expected.set_video_path(files.video_path);
  expected.set_thumbnail_path(files.thumbnail_path);
  expected.set_description_path(files.description_path);
  expected.duration_secs = 3.25;
  // The size of the media file's contents, "xy".
  expected.file_size = 2;
  expected.has_live_chat = true;
  EXPECT_EQ(build_video(files), expected);
}

TEST(CollectSortedVideos, SortsByTitleKeepingStemOrderForEqualTitles) {
  auto files_of = [](std::string title, std::string id) {
    VideoFiles f;
    f.title = std::move(title);
    f.id = std::move(id);
    return f;
  };
  // Given in stem byte order, as the scanner's map hands them over.
  std::vector<VideoFiles> files = {files_of("Clip", "b"),           files_of("Part 2", "b2"),
                                   files_of("clip", "a"),           files_of("part 10", "a10"),
                                   files_of("\xC3\x84gypten", "z"), files_of("zebra", "y")};
  std::vector<std::string> ids;
  for (const auto& v : collect_sorted_videos(std::move(files))) ids.push_back(v.id);
  // Ignoring case, "Clip" and "clip" tie, so b stays ahead of a as given. "part 10" comes before
  // "Part 2" because digits compare as characters, '1' before '2', not as numbers. The title
  // starting with byte C3 sorts after "zebra", since accented letters get no place among the plain
  // ones.
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "a", "a10", "b2", "y", "z"}));
}

}  // namespace
}  // namespace qf
