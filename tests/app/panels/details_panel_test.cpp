/*
 * Draws the whole app frame by frame through a Harness and checks what the detail area records for
 * one selected video. Tests put the state they need straight into a LibraryApp, draw frames, then
 * look up items by label or kind. A click changes the app's state, and another frame has to be
 * drawn before the recorded items show the change. Media and description paths point into a
 * temporary folder, where nothing exists until a test creates it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "app/library_app.hpp"
#include "app/support/harness.hpp"
#include "app/support/panel_fixture.hpp"
#include "library/support/video_edit.hpp"

namespace qf {
namespace {

using testing::FakePrograms;
using testing::find_kind;
using testing::Harness;
using testing::has_label;
using testing::make_app;
using testing::make_channel;
using testing::make_video;

class DetailsPanelTest : public ::testing::Test {
 protected:
  // One video at <dir>/News/Clip [abc].mkv, selected.
  LibraryApp selected_clip(bool media = true) {
    // The 61 seconds are what a test later reads as "1:01". With media false the video gets no
    // media path, though it keeps its description path.
    Video v = make_video("Clip", "abc", 61, {}, media);
    if (media) qf::testing::set_video_path(v, dir / "News" / "Clip [abc].mkv");
    qf::testing::set_description_path(v, dir / "News" / "Clip [abc].description");
    LibraryApp app = make_app({make_channel("News", {v})});
    app.selected_id = "abc";
    return app;
  }
  // Creates the folder on first use and replaces earlier text on later calls. The unnamed stream
  // closes at the end of its statement, so the bytes are on disk before the next frame is drawn.
  void write_description(const std::string& text) {
    std::filesystem::create_directories(dir / "News");
    std::ofstream(dir / "News" / "Clip [abc].description") << text;
  }
  const testing::TempDir temp{"qf-details"};
  const std::filesystem::path& dir = temp.path();
  Harness h;
};

TEST_F(DetailsPanelTest, ALongTitleWrapsOverThreeLinesAndShowsWholeOnHover) {
  const std::string title(
      "I Bought 100 Broken Game Boys and Tried to Fix Every Single One of Them Over One Very Long Weekend, "
      "Including Prototypes, Cancelled Models, Every Colour Variant and a Few That Were Never Sold Anywhere");
  Video v = make_video(title, "abc", 61);
  qf::testing::set_video_path(v, dir / "News" / "Clip [abc].mkv");
  LibraryApp app = make_app({make_channel("News", {v})});
  app.selected_id = "abc";
  Harness narrow(ImVec2(800, 500));
  narrow.frames(app, 3);
  const ItemRecord* heading = nullptr;
  // Other panels may record the same title, so the match is limited to the detail panel.
  for (const ItemRecord& item : narrow.ui().items)
    if (item.panel == "detail" && item.label == title) heading = &item;
  ASSERT_NE(heading, nullptr);
  EXPECT_TRUE(heading->cut);
  // The label keeps the full title while shown holds the wrapped text, so two line breaks mean
  // three lines.
  EXPECT_EQ(std::ranges::count(heading->shown, '\n'), 2) << heading->shown;
  EXPECT_TRUE(narrow.has_item("▶ Play"));
  EXPECT_TRUE(narrow.has_item("✖ close"));
  narrow.move_mouse(ImVec2((heading->min.x + heading->max.x) / 2, (heading->min.y + heading->max.y) / 2));
  narrow.frames(app, 3);
  EXPECT_TRUE(narrow.hover_text_shown(title));
}

TEST_F(DetailsPanelTest, ActionsOfAVideoWithAMediaFile) {
  LibraryApp app = selected_clip();
  // The position goes into memory and into the database because clearing it is checked in both
  // places.
  app.positions = {{"abc", 5.5}};
  (void)save_position(app.db, "abc", 5.5);
  h.frames(app, 2);
  EXPECT_NE(find_kind(h, "Clip", ItemKind::Label), nullptr);  // the heading
  EXPECT_TRUE(has_label(h, "id: abc"));
  EXPECT_TRUE(has_label(h, "1:01"));
  EXPECT_TRUE(has_label(h, "·"));  // the dot belongs to the duration, even without a size
  EXPECT_FALSE(has_label(h, "💬 live chat"));
  // 5.5 seconds is shown as 0:05: the fraction is dropped, not rounded.
  ASSERT_TRUE(h.has_item("⏩ Resume (0:05)"));
  ASSERT_TRUE(h.has_item("✖ clear position"));
  EXPECT_EQ(h.find("✖ clear position")->kind, ItemKind::SmallButton);
  // The header stands at the right end, "✖ close" rightmost.
  EXPECT_LT(find_kind(h, "id: abc", ItemKind::Label)->max.x, h.find("✖ close")->min.x);

  ASSERT_TRUE(h.click("⏩ Resume (0:05)", app));
  EXPECT_EQ(app.now_playing_id, "abc");
  EXPECT_EQ(app.status, "Playing Clip [abc].mkv");

  ASSERT_TRUE(h.click("✖ clear position", app));
  EXPECT_FALSE(app.positions.contains("abc"));
  EXPECT_TRUE(load_positions(app.db)->empty());
  // The buttons are looked up among recorded items, so the panel is first drawn again from the
  // cleared state.
  h.frame(app);
  EXPECT_FALSE(h.has_item("⏩ Resume (0:05)"));
  EXPECT_FALSE(h.has_item("✖ clear position"));

  ASSERT_TRUE(h.click("○ Mark watched", app));
  EXPECT_TRUE(app.watched.contains("abc"));
  h.frame(app);
  ASSERT_TRUE(h.click("✓ Watched", app));
  EXPECT_FALSE(app.watched.contains("abc"));

  ASSERT_TRUE(h.click("✖ close", app));
  EXPECT_FALSE(app.selected_id);
  h.frame(app);
  EXPECT_FALSE(h.has_item("✖ close"));
}

TEST_F(DetailsPanelTest, ResumeOnlyAfterFiveSeconds) {
  const struct {
    double position;
    const char* resume;
  } cases[] = {{5.0, nullptr}, {5.5, "⏩ Resume (0:05)"}, {3725.9, "⏩ Resume (1:02:05)"}};
  // Exactly 5.0 offers nothing, so the limit itself is excluded. 3725.9 seconds is 3600 + 2 * 60 +
  // 5.9, shown as 1:02:05. The clear button comes and goes with the resume button.
  for (const auto& c : cases) {
    LibraryApp app = selected_clip();
    app.positions = {{"abc", c.position}};
    h.frames(app, 2);
    EXPECT_EQ(h.has_item("✖ clear position"), c.resume != nullptr) << c.position;
    if (c.resume) {
      EXPECT_TRUE(h.has_item(c.resume)) << c.resume;
    }
  }
}

TEST_F(DetailsPanelTest, WithoutAMediaFileOnlyTheWatchedButton) {
  LibraryApp app = selected_clip(false);
  app.channels.edit()[0].videos[0].has_live_chat = true;
  // With a media file 100 seconds would give "Resume (1:40)", so its absence below comes from the
  // missing media and not from the position.
  app.positions = {{"abc", 100.0}};
  h.frames(app, 2);
  for (const char* absent : {"▶ Play", "⏩ Resume (1:40)", "✖ clear position", "📁 Show file"})
    EXPECT_FALSE(h.has_item(absent)) << absent;
  EXPECT_TRUE(h.has_item("○ Mark watched"));
  EXPECT_TRUE(has_label(h, "💬 live chat"));
  EXPECT_TRUE(h.has_item("✖ close"));
}

TEST_F(DetailsPanelTest, DescriptionIsReadOncePerScan) {
  LibraryApp app = selected_clip();
  qf::testing::set_description_path(app.channels.edit()[0].videos[0], std::nullopt);
  h.frames(app, 2);
  EXPECT_TRUE(has_label(h, "(no description file)"));
  EXPECT_TRUE(app.descriptions.empty());

  // Replacing the app also drops its cached descriptions, so the next frames read the file anew.
  app = selected_clip();
  write_description("First line\nsecond line");
  h.frames(app, 2);
  EXPECT_TRUE(has_label(h, "First line\nsecond line"));
  write_description("changed on disk");
  h.frame(app);
  EXPECT_TRUE(has_label(h, "First line\nsecond line"));

  // A file that is missing when first shown keeps its error until a rescan.
  app = selected_clip();
  std::filesystem::remove(dir / "News" / "Clip [abc].description");
  h.frames(app, 2);
  const std::string error = "(could not read description: No such file or directory)";
  EXPECT_TRUE(has_label(h, error));
  write_description("back again");
  h.frame(app);
  EXPECT_TRUE(has_label(h, error));
  app.descriptions.clear();  // what a rescan does
  h.frame(app);
  EXPECT_TRUE(has_label(h, "back again"));

  app = selected_clip();
  // The byte 0xff can't occur in valid UTF-8, so the text is refused as a read error. The space
  // after it also ends the hex escape, which would otherwise take in the letter b.
  write_description("bad \xff bytes");
  h.frames(app, 2);
  bool failed = false;
  for (const ItemRecord& item : h.ui().items)
    failed = failed || item.label.starts_with("(could not read description: ");
  EXPECT_TRUE(failed);
}

TEST_F(DetailsPanelTest, ShowFileOpensTheFolder) {
  LibraryApp app = selected_clip();
  {
    FakePrograms fake({"xdg-open"});
    h.frames(app, 2);
    app.status = "before";
    ASSERT_TRUE(h.click("📁 Show file", app));
    // The media file does not exist at this point, so its parent folder is what gets opened.
    EXPECT_EQ(fake.wait_for_log("xdg-open"), std::vector<std::string>{(dir / "News").string()});
    EXPECT_EQ(app.status, "before");
  }
  {
    // A media path that is a folder opens itself.
    std::filesystem::create_directories(dir / "News" / "Clip [abc].mkv");
    FakePrograms fake({"xdg-open"});
    ASSERT_TRUE(h.click("📁 Show file", app));
    EXPECT_EQ(fake.wait_for_log("xdg-open"),
              std::vector<std::string>{(dir / "News" / "Clip [abc].mkv").string()});
  }
  // No xdg-open can be found from here on, so starting it fails and the system's error text ends
  // up in the status.
  FakePrograms none({});
  none.only_these();
  ASSERT_TRUE(h.click("📁 Show file", app));
  EXPECT_EQ(app.status, "Couldn't open folder: No such file or directory");
}

}  // namespace
}  // namespace qf
