#include "app/panels/channel_sidebar.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/library_app.hpp"
#include "app/support/harness.hpp"
#include "app/support/panel_fixture.hpp"
#include "library/channel_walk.hpp"

namespace qf {
namespace {

using testing::click_item;
using testing::FakePrograms;
using testing::Harness;
using testing::make_app;
using testing::make_channel;
using testing::make_playlist;
using testing::make_video;

// News: 3 own videos and playlists of 2 and 4, known sizes adding up to 1.5 GiB.
LibraryApp news_and_music() {
  std::vector<Video> own = {make_video("a", "n1", {}, 536870912), make_video("b", "n2", {}, 536870912),
                            make_video("c", "n3")};
  std::vector<Playlist> playlists = {
      make_playlist("Shorts", {make_video("d", "n4", {}, 268435456), make_video("e", "n5")}),
      make_playlist("Talks", {make_video("f", "n6", {}, 268435456), make_video("g", "n7"),
                              make_video("h", "n8"), make_video("i", "n9")}),
  };
  return make_app(
      {make_channel("News", std::move(own), std::move(playlists)),
       make_channel("Music", {make_video("x", "m1"), make_video("y", "m2"), make_video("z", "m3")})});
}

TEST(ChannelTotalSize, AddsOwnAndPlaylistVideos) {
  const LibraryApp app = news_and_music();
  EXPECT_EQ(channel_total_size(app.channels[0]), 1610612736u);
  EXPECT_EQ(channel_total_size(app.channels[1]), 0u);
}

class SidebarTest : public ::testing::Test {
 protected:
  std::vector<std::string> selectables() const { return testing::labels_of(h, ItemKind::Selectable); }
  Harness h;
};

TEST_F(SidebarTest, RowTextsCountsAndSizes) {
  LibraryApp app = news_and_music();
  h.frames(app, 2);
  ASSERT_NE(h.find("⊞ All  (12)"), nullptr);
  EXPECT_TRUE(h.find("⊞ All  (12)")->selected);
  EXPECT_NE(h.find("News  (9 · 1.5 GB)"), nullptr);
  EXPECT_NE(h.find("Music  (3)"), nullptr);
  EXPECT_FALSE(h.has_item("▶ Continue Watching  (0)"));
  EXPECT_FALSE(h.has_item("    └ Shorts  (2)"));  // playlists only under the channel in view

  // Positions count even when their videos are gone.
  app.positions = {{"gone1", 10.0}, {"gone2", 20.0}};
  h.frame(app);
  ASSERT_TRUE(h.click("▶ Continue Watching  (2)", app));
  EXPECT_EQ(app.view, LibraryView{LibraryView::ContinueWatching{}});
  h.frame(app);
  EXPECT_TRUE(h.find("▶ Continue Watching  (2)")->selected);
  EXPECT_TRUE(testing::has_label(h, "Nothing here."));
}

// Whether a line in the separator colour shows (inside its clip rectangle) between the heights
// y0 and y1, left of x1, in the last frame's draw data.
bool separator_drawn(float x1, float y0, float y1) {
  const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Separator);
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      for (unsigned e = 0; e < cmd.ElemCount; ++e) {
        const ImDrawVert& v = list->VtxBuffer[list->IdxBuffer[static_cast<int>(cmd.IdxOffset + e)]];
        const bool shown = v.pos.y > cmd.ClipRect.y && v.pos.y < cmd.ClipRect.w && v.pos.x < cmd.ClipRect.z;
        if (v.col == colour && shown && v.pos.x < x1 && v.pos.y > y0 && v.pos.y < y1) return true;
      }
    }
  }
  return false;
}

TEST_F(SidebarTest, EmptyLibrary) {
  LibraryApp app = make_app({});
  h.frames(app, 3);  // the list's scroll area takes its height from the frame before
  const ItemRecord* all = h.find("⊞ All  (0)");
  ASSERT_NE(all, nullptr);
  EXPECT_TRUE(separator_drawn(all->max.x + 100.0f, all->max.y, all->max.y + 20.0f)) << "no separator below";
}

TEST_F(SidebarTest, RowsChooseTheViewAndClearTheSelection) {
  LibraryApp app = news_and_music();
  h.frames(app, 2);
  app.selected_id = "m1";
  ASSERT_TRUE(h.click("News  (9 · 1.5 GB)", app));
  EXPECT_EQ(app.view, LibraryView{LibraryView::Channel{0}});
  EXPECT_FALSE(app.selected_id);
  h.frames(app, 2);  // the list's scroll area takes its new height a frame later
  EXPECT_TRUE(h.find("News  (9 · 1.5 GB)")->selected);
  ASSERT_TRUE(h.has_item("    └ Shorts  (2)"));
  ASSERT_TRUE(h.has_item("    └ Talks  (4)"));
  EXPECT_FALSE(h.find("    └ Talks  (4)")->selected);

  app.selected_id = "n6";
  ASSERT_TRUE(h.click("    └ Talks  (4)", app));
  EXPECT_EQ(app.view, (LibraryView{LibraryView::Playlist{0, 1}}));
  EXPECT_FALSE(app.selected_id);
  h.frame(app);
  EXPECT_TRUE(h.find("    └ Talks  (4)")->selected);
  EXPECT_FALSE(h.find("News  (9 · 1.5 GB)")->selected);  // the playlist is highlighted, not its channel
  EXPECT_EQ(testing::card_ids(h), (std::vector<std::string>{"n6", "n7", "n8", "n9"}));

  // Clicking the row that is already highlighted still clears the selection.
  app.selected_id = "n7";
  ASSERT_TRUE(h.click("    └ Talks  (4)", app));
  EXPECT_FALSE(app.selected_id);

  ASSERT_TRUE(h.click("Music  (3)", app));
  h.frame(app);
  EXPECT_FALSE(h.has_item("    └ Talks  (4)"));
  ASSERT_TRUE(h.click("⊞ All  (12)", app));
  EXPECT_EQ(app.view, LibraryView{});
}

TEST_F(SidebarTest, CountsAndSizesFollowTheLibrary) {
  LibraryApp app = news_and_music();
  h.frames(app, 2);
  ASSERT_TRUE(h.has_item("Music  (3)"));
  app.channels.edit()[1].videos[0].file_size = 2048;
  app.channels.edit()[1].videos.push_back(make_video("w", "m4"));
  h.frame(app);
  EXPECT_TRUE(h.has_item("Music  (4 · 2 KB)"));
  EXPECT_TRUE(h.has_item("⊞ All  (13)"));
  app.channels = std::vector<Channel>{make_channel("Solo", {make_video("s", "s1", {}, 1048576)})};
  h.frame(app);
  EXPECT_TRUE(h.has_item("Solo  (1 · 1 MB)"));
  EXPECT_TRUE(h.has_item("⊞ All  (1)"));
  EXPECT_FALSE(h.has_item("Music  (4 · 2 KB)"));
}

TEST_F(SidebarTest, LongListsDrawTheRowsInSightAndStillChoose) {
  std::vector<Channel> channels;
  for (int i = 0; i < 300; ++i)
    channels.push_back(make_channel(fmt::format("C{:03}", i), {make_video("v", fmt::format("v{}", i))},
                                    {make_playlist("P", {make_video("p", fmt::format("p{}", i))})}));
  LibraryApp app = make_app(std::move(channels));
  h.frames(app, 2);
  EXPECT_TRUE(h.has_item("C000  (2)"));
  EXPECT_FALSE(h.has_item("C299  (2)"));
  const std::size_t drawn = selectables().size();
  EXPECT_LT(drawn, 100u);

  // Scrolled to the end, the last rows are there and a click on one picks its channel.
  h.move_mouse(ImVec2(100.0f, 400.0f));
  for (int i = 0; i < 40 && !h.has_item("C299  (2)"); ++i) {
    h.scroll(-20.0f);
    h.frame(app);
  }
  ASSERT_TRUE(h.has_item("C299  (2)"));
  EXPECT_FALSE(h.has_item("C000  (2)"));
  ASSERT_TRUE(h.click("C290  (2)", app));
  EXPECT_EQ(app.view, LibraryView{LibraryView::Channel{290}});
  h.frame(app);
  // Its playlist row sits between it and the next channel.
  const ItemRecord* channel = h.find("C290  (2)");
  const ItemRecord* playlist = h.find("    └ P  (1)");
  const ItemRecord* next = h.find("C291  (2)");
  ASSERT_TRUE(channel && playlist && next);
  EXPECT_LT(channel->max.y, playlist->min.y + 1.0f);
  EXPECT_LT(playlist->max.y, next->min.y + 1.0f);
  ASSERT_TRUE(h.click("    └ P  (1)", app));
  EXPECT_EQ(app.view, (LibraryView{LibraryView::Playlist{290, 0}}));
  EXPECT_LE(selectables().size(), drawn + 1);
}

TEST_F(SidebarTest, HoverShowsTheFolder) {
  LibraryApp app = news_and_music();
  h.frames(app, 2);
  ASSERT_TRUE(h.hover("Music  (3)", app));
  EXPECT_TRUE(h.hover_text_shown("/nonexistent/lib/Music"));
}

TEST_F(SidebarTest, ContextMenuChecksForNewVideos) {
  // The checks wait at the gate: the frame that sees them end rescans, and this
  // hand-made library is not on disk.
  FakePrograms fake({"yt-dlp"}, 0, true);
  LibraryApp app = news_and_music();
  const testing::TempDir root("qf-sidebar");
  app.downloader.root = root.path();
  app.channels.edit()[0].meta = ChannelMeta{{}, "https://www.youtube.com/@news", {}};
  h.frame(app);
  h.frame(app);

  // Without a stored URL the check is disabled and says why.
  ASSERT_TRUE(h.click("Music  (3)", app, 1));
  h.frame(app);
  const ItemRecord* check = h.find("⬇ Check for new videos");
  ASSERT_NE(check, nullptr);
  EXPECT_FALSE(check->enabled);
  h.move_mouse(ImVec2((check->min.x + check->max.x) * 0.5f, (check->min.y + check->max.y) * 0.5f));
  h.frame(app);
  h.frame(app);
  EXPECT_TRUE(h.hover_text_shown("Download this channel first to store its URL"));
  ASSERT_TRUE(h.click("⬇ Check for new videos", app));
  EXPECT_TRUE(app.downloader.jobs.empty());

  // Escape the open menu by clicking on empty space, then open News' menu.
  h.move_mouse(ImVec2(100.0f, 700.0f));
  h.mouse_button(0, true);
  h.frame(app);
  h.mouse_button(0, false);
  h.frame(app);
  h.frame(app);
  for (int round = 1; round <= 2; ++round) {
    ASSERT_TRUE(h.click("News  (9 · 1.5 GB)", app, 1));
    h.frame(app);
    ASSERT_TRUE(h.has_item("⬇ Check for new videos")) << round;
    ASSERT_TRUE(h.find("⬇ Check for new videos")->enabled);
    ASSERT_TRUE(h.click("⬇ Check for new videos", app));
    EXPECT_EQ(app.downloader.jobs.size(), static_cast<std::size_t>(round));  // two checks are two jobs
    EXPECT_EQ(app.status, "Checking News for new videos…");
    h.frame(app);
    EXPECT_FALSE(h.has_item("⬇ Check for new videos"));  // the menu closed
  }
  EXPECT_FALSE(app.show_downloads);
  EXPECT_EQ(app.downloader.jobs[0].url, "https://www.youtube.com/@news");
  EXPECT_EQ(app.status, "Checking News for new videos…");  // the running checks leave it
  fake.open_gate();
  EXPECT_TRUE(testing::wait_jobs_finished(app.downloader));
}

TEST_F(SidebarTest, ContextMenuOpensTheFolder) {
  LibraryApp app = news_and_music();
  {
    FakePrograms fake({"xdg-open"});
    h.frames(app, 2);
    ASSERT_TRUE(h.click("Music  (3)", app, 1));
    h.frame(app);  // a new menu takes its size in its first frame
    ASSERT_TRUE(h.click("📁 Open folder", app));
    EXPECT_EQ(fake.wait_for_log("xdg-open"), std::vector<std::string>{"/nonexistent/lib/Music"});
    h.frame(app);
    EXPECT_FALSE(h.has_item("📁 Open folder"));
  }
  // Without xdg-open only standard error hears of it.
  FakePrograms none({});
  none.only_these();
  ASSERT_TRUE(h.click("Music  (3)", app, 1));
  h.frame(app);
  const std::string status = app.status;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(h.click("📁 Open folder", app));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("xdg-open: ", 0), 0u) << err;
  EXPECT_EQ(app.status, status);
}

}  // namespace
}  // namespace qf
