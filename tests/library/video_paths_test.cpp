/*
 * Checks that a Video gives back the media, thumbnail and description paths it was given, and that
 * equality of VideoPaths depends on the paths alone. The setters from the support header write
 * into a Video or return a changed VideoPaths, and the getters are then read back. Paths can share
 * a folder or lie in unrelated ones, and changing one must leave the other two alone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "library/model.hpp"
#include "library/support/video_edit.hpp"

namespace qf {
namespace {

using Path = std::optional<std::filesystem::path>;

// A field left at nullopt means the video has no such file, and the getter must then return
// nullopt too.
struct PathsCase {
  std::string label;
  Path media, thumbnail, description;
};

TEST(VideoPaths, SettersGiveBackTheSamePathsByteForByte) {
  const std::vector<PathsCase> cases = {
      {"one folder, one stem", "/lib/C/T [x].mkv", "/lib/C/T [x].webp", "/lib/C/T [x].description"},
      {"no files", std::nullopt, std::nullopt, std::nullopt},
      {"thumbnail only", std::nullopt, "/lib/T [x].jpg", std::nullopt},
      {"three folders", "/a/T [x].mkv", "/b/T [x].jpg", "relative/T [x].description"},
      {"names sharing nothing", "/lib/a.mkv", "/lib/zzz.jpg", "/lib/0.description"},
      {"relative and bare", "lib/C/V [v].mkv", "V [v].jpg", std::nullopt},
      {"doubled and trailing slashes", "/lib//C/T [x].mkv", "/lib/C/", "./T [x].description"},
      {"bytes that are not UTF-8", "/lib/\xFE\xFF [x].mkv", "/lib/\xFE [x].jpg", std::nullopt},
      {"the root", "/", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    Video v;
    // Description goes in first and thumbnail last, so the later setters work on a Video that
    // already holds other paths and must not disturb them.
    qf::testing::set_description_path(v, c.description);
    qf::testing::set_video_path(v, c.media);
    qf::testing::set_thumbnail_path(v, c.thumbnail);
    // Compares the raw text because path equality goes by elements: "/lib//C" and "/lib/C" are
    // equal as paths, which would hide a lost slash.
    const auto native = [](const Path& p) { return p ? p->native() : std::string("(none)"); };
    EXPECT_EQ(native(v.video_path()), native(c.media)) << c.label;
    EXPECT_EQ(native(v.thumbnail_path()), native(c.thumbnail)) << c.label;
    EXPECT_EQ(native(v.description_path()), native(c.description)) << c.label;
    EXPECT_EQ(v.has_video_file(), c.media.has_value()) << c.label;
  }
}

TEST(VideoPaths, ReplacingAndDroppingOneFileKeepsTheOthers) {
  Video v;
  qf::testing::set_video_path(v, "/lib/C/T [x].mkv");
  qf::testing::set_thumbnail_path(v, "/lib/C/T [x].webp");
  qf::testing::set_description_path(v, "/elsewhere/T [x].description");
  // Dropping the media path must leave the thumbnail in the same folder and the description in
  // another one intact.
  qf::testing::set_video_path(v, std::nullopt);
  qf::testing::set_thumbnail_path(v, "/lib/C/T [x].jpg");
  EXPECT_EQ(v.video_path(), std::nullopt);
  EXPECT_EQ(v.thumbnail_path()->native(), "/lib/C/T [x].jpg");
  EXPECT_EQ(v.description_path()->native(), "/elsewhere/T [x].description");
  // A copy is a value of its own: changing it leaves the original as it was.
  Video copy = v;
  qf::testing::set_thumbnail_path(copy, "/other/t.jpg");
  EXPECT_EQ(v.thumbnail_path()->native(), "/lib/C/T [x].jpg");
}

TEST(VideoPaths, EqualByThePathsWhateverTheirStorage) {
  const auto folder = std::make_shared<const std::filesystem::path>("/lib/C");
  // The names stand in the order media, thumbnail, description, all relative to the shared folder.
  const VideoPaths listed(folder, {"T [x].mkv", std::nullopt, "T [x].description"});
  VideoPaths set;
  // Built one full path at a time and in another order than `listed`, so equality cannot rest on
  // how the two were put together.
  set = qf::testing::with_path(set, VideoFile::Description, "/lib/C/T [x].description");
  set = qf::testing::with_path(set, VideoFile::Media, "/lib/C/T [x].mkv");
  EXPECT_EQ(listed, set);
  EXPECT_EQ(listed.get(VideoFile::Media)->native(), "/lib/C/T [x].mkv");
  EXPECT_FALSE(listed.has(VideoFile::Thumbnail));
  set = qf::testing::with_path(set, VideoFile::Thumbnail, "/lib/C/T [x].jpg");
  EXPECT_NE(listed, set);
  // Videos listed from another folder with the same names are other files.
  const VideoPaths moved(std::make_shared<const std::filesystem::path>("/lib/D"),
                         {"T [x].mkv", std::nullopt, "T [x].description"});
  EXPECT_NE(listed, moved);
}

}  // namespace
}  // namespace qf
