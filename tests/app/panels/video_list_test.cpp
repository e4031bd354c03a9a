/*
 * Runs the whole app in a Harness and checks which videos the list shows, in which order, and what
 * its header says. Tests change the view, filter, sort mode or library through clicks, typing or
 * direct writes to the app, draw a frame, and compare the ids of the drawn cards with an expected
 * order. One long test also compares the rows the app keeps between frames with rows built afresh
 * after each change. Lists are kept short where ids are compared in full, since cards out of view
 * are not laid out.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "app/library_app.hpp"
#include "app/support/harness.hpp"
#include "app/support/panel_fixture.hpp"
#include "app/support/row_oracle.hpp"
#include "app/video_rows.hpp"
#include "channel.hpp"

namespace qf {
namespace {

using testing::card_ids;
using testing::click_item;
using testing::Harness;
using testing::make_app;
using testing::make_channel;
using testing::make_playlist;
using testing::make_video;
using Ids = std::vector<std::string>;

// Must match the panel's text exactly, because labels are looked up by their whole text.
constexpr const char* kDropHint = "Drop a yt-dlp download into channels/<name>/, or use the Downloads panel.";

// The harness is shared by the helpers and the test body; the app is passed in or made by each
// test, so one harness can draw several apps in turn.
class VideoListTest : public ::testing::Test {
 protected:
  // Five videos whose orders differ by title, duration and size. a1 and m1 tie at size 100, t1 has
  // neither duration nor size and sits in a playlist, and the titles mix upper and lower case.
  LibraryApp library() {
    return make_app({make_channel("News",
                                  {make_video("Zeta abc", "z1", 30, 300), make_video("alpha", "a1", 10, 100),
                                   make_video("Mid", "m1", 20, 100)},
                                  {make_playlist("Talks", {make_video("Talk", "t1", {}, {})})}),
                     make_channel("Music", {make_video("ABCD song", "s1", 40, 50)})});
  }
  // Checks the kind of the item found, so a button or title with the same text does not count as a
  // label.
  bool has_label(const std::string& text) const {
    const ItemRecord* item = h.find(text);
    return item != nullptr && item->kind == ItemKind::Label;
  }
  // The first item of the last frame whose label starts with `prefix`.
  const ItemRecord& item_starting(std::string_view prefix) const {
    // The cast is needed because this helper is const and the harness is reached through a
    // non-const accessor; the items are only read.
    for (const ItemRecord& item : const_cast<Harness&>(h).ui().items)
      if (item.label.starts_with(prefix)) return item;
    ADD_FAILURE() << "no item starting with " << prefix;
    // ADD_FAILURE does not leave the function, so a reference must still be returned. The static
    // empty item outlives the call.
    static const ItemRecord none{};
    return none;
  }
  // A click beside every field, which ends the editing of the filter.
  void click_nowhere(LibraryApp& app) {
    h.move_mouse(ImVec2(1200.0f, 800.0f));
    h.mouse_button(0, true);
    h.frame(app);
    h.mouse_button(0, false);
    h.frame(app);
  }
  Harness h;
};

TEST_F(VideoListTest, EmptyViewsShowTheirHint) {
  const struct {
    LibraryView view;
    bool drop_hint;
  } cases[] = {
      {{LibraryView::All{}}, true},
      {{LibraryView::Channel{7}}, true},
      {{LibraryView::Playlist{0, 3}}, true},
      {{LibraryView::ContinueWatching{}}, false},
  };
  for (const auto& c : cases) {
    LibraryApp app = make_app({make_channel("Empty", {})});
    // Channel 7 is looked up in a library that does have a channel, so the index is out of range
    // rather than the list empty. The other views get no channels at all, which leaves playlist 3
    // of channel 0 without even its channel.
    if (!std::holds_alternative<LibraryView::Channel>(c.view.value)) app.channels.edit().clear();
    app.view = c.view;
    h.frame(app);
    EXPECT_TRUE(has_label("0 videos")) << c.view.value.index();
    EXPECT_TRUE(has_label("Nothing here."));
    EXPECT_EQ(has_label(kDropHint), c.drop_hint);
    EXPECT_FALSE(h.has_item("Open on YouTube"));
  }
}

TEST_F(VideoListTest, OneVideoStillSaysVideos) {
  LibraryApp app = make_app({make_channel("One", {make_video("Only", "o1")})});
  h.frame(app);
  EXPECT_TRUE(has_label("1 videos"));
  EXPECT_EQ(card_ids(h), Ids{"o1"});
}

TEST_F(VideoListTest, FilterTypedInTheTopBarIsTrimmedAndLowerCased) {
  LibraryApp app = library();
  h.frames(app, 2);
  // The click gives the field the keyboard; without it the typed text would go nowhere.
  ASSERT_TRUE(h.click("filter", app));
  h.type_text("  ABC ");
  h.frames(app, 2);
  // The app keeps the text as typed. Trimming applies to the match and to the header, and
  // lower-casing to the match alone: the header still says "ABC" while "abc" finds both titles.
  EXPECT_EQ(app.filter, "  ABC ");
  EXPECT_TRUE(has_label("2 videos"));
  EXPECT_TRUE(has_label("(filtered by \"ABC\")"));
  EXPECT_EQ(card_ids(h), (Ids{"s1", "z1"}));  // "ABCD song" before "Zeta abc" by title

  // Clicking beside the field ends its editing, so the text can be set directly.
  h.move_mouse(ImVec2(1200.0f, 800.0f));
  h.mouse_button(0, true);
  h.frame(app);
  h.mouse_button(0, false);
  h.frame(app);
  app.filter = "T1";  // matches an id only
  h.frame(app);
  EXPECT_EQ(card_ids(h), Ids{"t1"});

  // Blank text trims to nothing and counts as no filter, so all five videos return and the header
  // drops its note.
  app.filter = " \t ";
  h.frame(app);
  EXPECT_TRUE(has_label("5 videos"));
  EXPECT_EQ(std::count_if(h.ui().items.begin(), h.ui().items.end(),
                          [](const ItemRecord& i) { return i.label.starts_with("(filtered by"); }),
            0);
  EXPECT_TRUE(h.has_item("✖"));  // the top bar does not trim
}

TEST_F(VideoListTest, SortSelectorOrdersFromTheNextFrame) {
  LibraryApp app = library();
  h.frames(app, 2);
  // Title order ignores case: "alpha" comes second, where a plain byte comparison would put it
  // after "Zeta abc". The playlist's video is sorted in among the others.
  EXPECT_EQ(card_ids(h), (Ids{"s1", "a1", "m1", "t1", "z1"}));
  // The values read left to right after "Sort:".
  std::vector<const ItemRecord*> sorts;
  for (const char* label : {"Sort:", "Title", "Shortest", "Longest", "Smallest", "Largest"}) {
    sorts.push_back(h.find(label));
    ASSERT_NE(sorts.back(), nullptr) << label;
  }
  for (std::size_t i = 1; i < sorts.size(); ++i) EXPECT_LT(sorts[i - 1]->max.x, sorts[i]->min.x);
  EXPECT_TRUE(h.find("Title")->selected);

  // A missing duration or size sorts as the smallest value, so t1 leads Shortest and Smallest and
  // ends Longest and Largest. Largest is the exact reverse of Smallest, so the tied pair a1, m1
  // turns round too. Title comes last to show that the first order can be restored.
  const struct {
    const char* label;
    SortMode mode;
    Ids order;
  } cases[] = {
      {"Shortest", SortMode::Shortest, {"t1", "a1", "m1", "z1", "s1"}},
      {"Longest", SortMode::Longest, {"s1", "z1", "m1", "a1", "t1"}},
      {"Smallest", SortMode::Smallest, {"t1", "s1", "a1", "m1", "z1"}},
      {"Largest", SortMode::Largest, {"z1", "m1", "a1", "s1", "t1"}},
      {"Title", SortMode::Title, {"s1", "a1", "m1", "t1", "z1"}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(h.click(c.label, app));
    EXPECT_EQ(app.sort_mode, c.mode);
    h.frame(app);  // the list of the click's frame was already sorted
    EXPECT_TRUE(h.find(c.label)->selected);
    EXPECT_EQ(card_ids(h), c.order) << c.label;
  }
}

TEST_F(VideoListTest, ContinueWatchingIgnoresTheSortMode) {
  LibraryApp app = library();
  // The largest position comes first: t1 at 400, then the tie a1 and m1 at 50. "gone" belongs to
  // no video and adds no row, and videos without a position are left out. Sorting by Largest would
  // have put m1 first and t1 last.
  app.positions = {{"a1", 50.0}, {"t1", 400.0}, {"m1", 50.0}, {"gone", 9.0}};
  app.sort_mode = SortMode::Largest;
  app.view = {LibraryView::ContinueWatching{}};
  h.frame(app);
  EXPECT_TRUE(has_label("3 videos"));
  EXPECT_EQ(card_ids(h), (Ids{"t1", "a1", "m1"}));
}

TEST_F(VideoListTest, SelectModeTicksAndBulkMarks) {
  LibraryApp app = library();
  h.frames(app, 2);
  ASSERT_TRUE(h.click("☑ Select", app));
  EXPECT_TRUE(app.select_mode);
  h.frame(app);
  EXPECT_TRUE(h.find("☑ Select")->selected);
  // The bulk row is there from the start, its buttons disabled until a box is ticked.
  EXPECT_TRUE(has_label("0 selected"));
  for (const char* bulk : {"✓ Mark watched", "○ Mark unwatched"}) {
    ASSERT_NE(h.find(bulk), nullptr) << bulk;
    EXPECT_FALSE(h.find(bulk)->enabled) << bulk;
  }
  // Tick two cards through their "☐" buttons.
  for (int n = 0; n < 2; ++n) {
    // The boxes are looked up again each round because a tick turns "☐" into "☑" and the recorded
    // items change with the frame. The first match is thus the next card without a tick.
    const auto boxes = h.find_all("☐");
    ASSERT_FALSE(boxes.empty());
    click_item(h, boxes.front(), app);
  }
  EXPECT_EQ(app.checked.size(), 2u);
  EXPECT_TRUE(has_label("2 selected"));
  EXPECT_EQ(h.find_all("☑").size(), 2u);

  // "☑ Select" again leaves select mode and forgets the ticks.
  ASSERT_TRUE(h.click("☑ Select", app));
  EXPECT_FALSE(app.select_mode);
  EXPECT_TRUE(app.checked.empty());

  // Both rounds tick the same first two cards, as their order does not change. The first round
  // marks them watched and the second undoes it, so the watched set goes from 2 back to 0. The
  // bulk button must leave select mode and drop the ticks by itself.
  for (bool watched : {true, false}) {
    ASSERT_TRUE(h.click("☑ Select", app));
    for (int n = 0; n < 2; ++n) click_item(h, h.find_all("☐").front(), app);
    ASSERT_TRUE(h.click(watched ? "✓ Mark watched" : "○ Mark unwatched", app));
    h.frame(app);
    EXPECT_FALSE(app.select_mode);
    EXPECT_TRUE(app.checked.empty());
    EXPECT_EQ(app.watched.size(), watched ? 2u : 0u);
    EXPECT_EQ(app.status, watched ? "2 videos as watched" : "2 videos as unwatched");
    EXPECT_FALSE(h.has_item("☐"));
  }
}

TEST_F(VideoListTest, NarrowListChoosesTheOrderFromADropDownList) {
  // A separate small harness draws the same app first; the fixture's wider one takes over at the
  // end.
  Harness narrow(ImVec2(800, 500));
  LibraryApp app = library();
  app.show_downloads = true;
  narrow.frames(app, 3);
  EXPECT_FALSE(narrow.has_item("Sort:"));
  ASSERT_TRUE(narrow.click("sort_combo", app));
  // The entries of the drop-down list exist only once it has been drawn open, so a frame must pass
  // before one can be clicked.
  narrow.frame(app);
  ASSERT_TRUE(narrow.click("Longest", app));
  EXPECT_EQ(app.sort_mode, SortMode::Longest);
  narrow.frame(app);
  // The longest two are 40 and 30 seconds, so "ABCD song" must stand above "Zeta abc".
  const ItemRecord* longest = testing::find_kind(narrow, "ABCD song", ItemKind::Selectable);
  const ItemRecord* next = testing::find_kind(narrow, "Zeta abc", ItemKind::Selectable);
  ASSERT_TRUE(longest && next);
  EXPECT_LT(longest->min.y, next->min.y);
  // With room for them the five values stand in the header.
  h.frames(app, 2);
  // The downloads panel is still shown, so the wider window alone brings the values back into the
  // header.
  EXPECT_TRUE(h.has_item("Sort:"));
  EXPECT_FALSE(h.has_item("sort_combo"));
}

TEST_F(VideoListTest, ChannelInfoFrame) {
  LibraryApp app = library();
  // 1250 subscribers shorten to 1.2K. The second channel has a link but neither count nor name, so
  // its frame must offer the button and leave out both labels.
  app.channels.edit()[0].meta = ChannelMeta{1250, "https://www.youtube.com/@news", "News Corp"};
  app.channels.edit()[1].meta = ChannelMeta{{}, "https://www.youtube.com/@music", {}};
  app.view = {LibraryView::Channel{0}};
  h.frames(app, 2);
  EXPECT_TRUE(has_label("News Corp"));
  EXPECT_TRUE(has_label("1.2K subscribers"));
  ASSERT_TRUE(h.click("Open on YouTube", app));
  EXPECT_EQ(h.opened_urls, std::vector<std::string>{"https://www.youtube.com/@news"});
  // Channel views leave the channel name out of the meta row.
  EXPECT_FALSE(has_label("News"));

  app.view = {LibraryView::Channel{1}};
  h.frame(app);
  EXPECT_TRUE(h.has_item("Open on YouTube"));
  EXPECT_FALSE(has_label("News Corp"));
  for (const ItemRecord& item : h.ui().items) EXPECT_FALSE(item.label.ends_with(" subscribers"));
}

TEST_F(VideoListTest, KeptRowsEqualAFreshBuildAfterEveryKindOfChange) {
  // The files the rescan step will find. Until then the app works on the library made in memory,
  // although its root already points here.
  testing::FixtureLibrary disk;
  disk.add_video("Scanned", {.title = "On disk", .id = "d1"});
  disk.add_video("Scanned", {.title = "In a playlist", .id = "d2", .playlist = "Later"});
  LibraryApp app = library();
  app.library_root = disk.root();
  app.positions = {{"a1", 50.0}, {"t1", 400.0}};
  // Qualified because the unqualified name means the test helper that builds a library channel;
  // this one makes a message channel. The test keeps the sending end and plays the part of the
  // player.
  auto [player, updates] = qf::make_channel<PositionUpdate>();
  app.position_updates = std::move(updates);
  h.frames(app, 2);

  // Applied one after the other, each on the state the ones before left.
  const struct {
    const char* kind;
    std::function<void()> change;
  } changes[] = {
      {"filter typed",
       [&] {
         // Editing has to end here, since the following steps write app.filter directly while the
         // field must not hold the keyboard.
         ASSERT_TRUE(h.click("filter", app));
         h.type_text("A");
         h.frame(app);
         click_nowhere(app);
       }},
      {"filter cleared", [&] { ASSERT_TRUE(h.click("✖", app)); }},
      {"filter set", [&] { app.filter = "t"; }},
      {"filter narrowed", [&] { app.filter = "ta"; }},
      {"filter widened", [&] { app.filter = "a"; }},
      {"filter changed", [&] { app.filter = "  T"; }},
      {"sort chosen", [&] { ASSERT_TRUE(h.click("Longest", app)); }},
      {"channel chosen", [&] { click_item(h, item_starting("News  ("), app); }},
      {"playlist chosen", [&] { click_item(h, item_starting("    └ Talks"), app); }},
      {"Continue Watching chosen", [&] { click_item(h, item_starting("▶ Continue Watching"), app); }},
      {"position from the player",
       [&] {
         // The message is taken up by the frame drawn after the change. The filter "  T" still
         // hides m1 at this point; once it is emptied, the list should read m1 at 900, t1 at 400,
         // a1 at 50.
         ASSERT_TRUE(player.send({"m1", 900.0}));
       }},
      {"same position again",
       [&] {
         // A repeat that alters nothing must leave the kept rows correct as well.
         ASSERT_TRUE(player.send({"m1", 900.0}));
       }},
      {"filter narrowed in Continue Watching", [&] { app.filter = "  Ta"; }},
      {"filter emptied", [&] { app.filter.clear(); }},
      {"video selected", [&] { click_item(h, item_starting("thumbnail [a1]"), app); }},
      {"position cleared in the details panel", [&] { ASSERT_TRUE(h.click("✖ clear position", app)); }},
      {"All chosen", [&] { click_item(h, item_starting("⊞ All"), app); }},
      {"watched toggled on a card", [&] { click_item(h, h.find_all("○").front(), app); }},
      {"videos marked in select mode",
       [&] {
         ASSERT_TRUE(h.click("☑ Select", app));
         click_item(h, h.find_all("☐").back(), app);
         ASSERT_TRUE(h.click("✓ Mark watched", app));
       }},
      {"sort set", [&] { app.sort_mode = SortMode::Largest; }},
      {"view set", [&] { app.view = {LibraryView::Channel{1}}; }},
      {"library edited in place", [&] { app.channels.edit()[1].videos[0].file_size = 1; }},
      {"view set back", [&] { app.view = {LibraryView::All{}}; }},
      {"library edited again", [&] { app.channels.edit()[0].videos.pop_back(); }},
      {"positions replaced",
       [&] {
         app.positions = PositionMap{{"z1", 7.0}, {"s1", 8.0}};
       }},
      {"positions replaced in Continue Watching",
       [&] {
         app.view = {LibraryView::ContinueWatching{}};
         // This frame makes the app build rows for the new view with the old positions. Only then
         // are they replaced, by a map of the same size, so a change in the number of entries
         // cannot give it away: the rows must go from s1, z1 to a1, s1.
         h.frame(app);
         app.positions = PositionMap{{"s1", 9.0}, {"a1", 10.0}};
       }},
      {"watched set replaced", [&] { app.watched = WatchedSet{"s1"}; }},
      {"library rescanned", [&] { ASSERT_TRUE(h.click("⟳ Rescan", app)); }},
      {"library replaced",
       [&] { app.channels = std::vector<Channel>{make_channel("Solo", {make_video("x", "x1")})}; }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.kind);
    c.change();
    h.frame(app);
    // The oracle builds its rows from the app's present state, while the kept references were
    // brought up to date by the frame just drawn. Comparing whole rows catches stale contents as
    // well as a wrong order or count.
    const std::vector<VideoRow> fresh = testing::oracle_video_rows(app);
    std::vector<VideoRow> kept;
    for (const RowRef& ref : kept_row_refs(app)) kept.push_back(make_video_row(ref, app));
    EXPECT_TRUE(kept == fresh) << kept.size() << " kept rows, " << fresh.size() << " built afresh";
    Ids fresh_ids;
    for (const VideoRow& row : fresh) fresh_ids.push_back(row.id);
    EXPECT_EQ(card_ids(h), fresh_ids);  // few enough to be all in view
  }
  // Guards against two empty lists agreeing to the end. x1 has no saved position, so the view must
  // have left Continue Watching by now.
  EXPECT_EQ(card_ids(h), Ids{"x1"});
}

TEST_F(VideoListTest, NewFilterViewOrOrderScrollsToTheTop) {
  std::vector<Video> videos;
  for (int i = 0; i < 40; ++i) {
    const std::string n = fmt::format("{:02}", i);
    // Durations fall and sizes rise with the number, so Shortest reverses the title order among
    // these forty. "Extra" has no duration and comes before "Video" by title, so e1 leads in both
    // orders.
    videos.push_back(make_video("Video " + n, "v" + n, 100 - i, i));
  }
  LibraryApp app =
      make_app({make_channel("Many", videos, {make_playlist("Some", {make_video("Extra", "e1")})})});
  h.frames(app, 2);
  const auto scroll_down = [&] {
    h.move_mouse(ImVec2(800.0f, 500.0f));
    for (int i = 0; i < 4; ++i) {
      h.scroll(-5.0f);
      h.frame(app);
    }
    h.frame(app);
    ASSERT_FALSE(card_ids(h).empty());
    // Neither id that can head a list scrolled to the top may be first now; otherwise a list that
    // kept its offset could pass by chance.
    ASSERT_NE(card_ids(h).front(), "e1");
    ASSERT_NE(card_ids(h).front(), "v00");
  };
  const struct {
    const char* kind;
    std::function<void()> change;
    // The filter "video" drops "Extra", so v00 leads; after the sort or view change e1 does.
    // Toggling watched does not change the set or order of rows and must leave the user's place
    // alone.
    std::optional<std::string> first;  // none: the offset stays
  } cases[] = {
      {"filter", [&] { app.filter = "video"; }, "v00"},
      {"sort", [&] { ASSERT_TRUE(h.click("Shortest", app)); }, "e1"},
      {"view", [&] { app.view = {LibraryView::Channel{0}}; }, "e1"},
      {"watched toggled", [&] { click_item(h, h.find_all("○").front(), app); }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Each case starts from the same unfiltered list in title order and is then scrolled down, so
    // that no case depends on the one before.
    app.filter.clear();
    app.sort_mode = SortMode::Title;
    app.view = {LibraryView::All{}};
    h.frame(app);
    scroll_down();
    // Read before the change, as the expected first card where the offset has to stay.
    const std::string before = card_ids(h).front();
    c.change();
    h.frame(app);
    EXPECT_EQ(card_ids(h).front(), c.first.value_or(before));
  }
}

}  // namespace
}  // namespace qf
