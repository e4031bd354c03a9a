#include "app/video_rows.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/support/panel_fixture.hpp"
#include "app/support/row_oracle.hpp"
#include "library/support/video_edit.hpp"

namespace qf {
namespace {

Video video(std::string title, std::string id, std::optional<double> duration = {},
            std::optional<std::uint64_t> size = {}) {
  Video v;
  v.title = std::move(title);
  v.id = std::move(id);
  v.duration_secs = duration;
  v.file_size = size;
  qf::testing::set_video_path(v, "/lib/" + v.id + ".mkv");
  return v;
}

using testing::make_channel;
using testing::make_playlist;

class VideoRowsTest : public ::testing::Test {
 protected:
  // News: own b, a; playlist "Talks" with t2, t1.  Music: own m.
  void SetUp() override {
    app.channels.edit().push_back(
        make_channel("News", {video("beta", "b", 30, 200), video("Alpha", "a", 10, 100)},
                     {make_playlist("Talks", {video("talk two", "t2", {}, 100), video("talk one", "t1")})}));
    app.channels.edit().push_back(make_channel("Music", {video("ALPHA", "m", 20, {})}));
  }

  // Ids of the list built from scratch, which the kept list must equal.
  std::vector<std::string> ids() {
    const std::vector<VideoRow> fresh = testing::oracle_video_rows(app);
    std::vector<VideoRow> kept;
    for (const RowRef& ref : kept_row_refs(app)) kept.push_back(make_video_row(ref, app));
    EXPECT_EQ(kept.size(), fresh.size());
    EXPECT_TRUE(kept == fresh);
    std::vector<std::string> out;
    for (const VideoRow& row : fresh) out.push_back(row.id);
    return out;
  }

  LibraryApp app;
  TitleIndex index;
};

using Ids = std::vector<std::string>;

TEST_F(VideoRowsTest, ViewsCollectTheirVideosInLibraryOrder) {
  app.sort_mode = SortMode::Shortest;  // durations tie nowhere except the unset ones: a, m, b keep apart
  const struct {
    LibraryView view;
    Ids expected;
  } cases[] = {
      {{LibraryView::All{}}, {"t2", "t1", "a", "m", "b"}},
      {{LibraryView::Channel{0}}, {"t2", "t1", "a", "b"}},
      {{LibraryView::Channel{1}}, {"m"}},
      {{LibraryView::Channel{2}}, {}},
      {{LibraryView::Playlist{0, 0}}, {"t2", "t1"}},
      {{LibraryView::Playlist{0, 1}}, {}},
      {{LibraryView::Playlist{1, 0}}, {}},
      {{LibraryView::Playlist{5, 0}}, {}},
      {{LibraryView::ContinueWatching{}}, {}},
  };
  for (const auto& c : cases) {
    app.view = c.view;
    EXPECT_EQ(ids(), c.expected) << c.view.value.index();
  }
}

TEST_F(VideoRowsTest, SortOrders) {
  const struct {
    SortMode mode;
    Ids expected;
  } cases[] = {
      // Case-insensitive; "Alpha" and "ALPHA" are equal and keep collection order.
      {SortMode::Title, {"a", "m", "b", "t1", "t2"}},
      // Missing durations count as 0 and keep collection order among themselves.
      {SortMode::Shortest, {"t2", "t1", "a", "m", "b"}},
      {SortMode::Longest, {"b", "m", "a", "t2", "t1"}},
      // Missing sizes first; b(200) last; a and t2 (100) in collection order.
      {SortMode::Smallest, {"t1", "m", "a", "t2", "b"}},
      // Exactly Smallest reversed: equal sizes swap, missing sizes last.
      {SortMode::Largest, {"b", "t2", "a", "m", "t1"}},
  };
  for (const auto& c : cases) {
    app.sort_mode = c.mode;
    EXPECT_EQ(ids(), c.expected) << kSortModes[static_cast<int>(c.mode)].label;
  }
}

TEST_F(VideoRowsTest, ContinueWatchingOrdersByPositionWhateverTheSortMode) {
  app.view = {LibraryView::ContinueWatching{}};
  app.positions = {{"t1", 50.0}, {"m", 300.0}, {"a", 50.0}, {"gone", 999.0}};
  for (SortMode mode : {SortMode::Title, SortMode::Largest}) {
    app.sort_mode = mode;
    // Equal positions (a, t1) stay in collection order: News' own videos before its playlists.
    EXPECT_EQ(ids(), (Ids{"m", "a", "t1"}));
  }
  app.filter = "T1";
  EXPECT_EQ(ids(), (Ids{"t1"}));
}

TEST_F(VideoRowsTest, FilterIsTrimmedAndLowerCasedAndMatchesTitleOrId) {
  app.channels.edit().push_back(
      make_channel("Other", {video("xxAbCyy", "zz1"), video("Ägypten ΟΔΟΣ", "Q9"), video("plain", "idABC")}));
  const struct {
    std::string filter;
    Ids expected;
  } cases[] = {
      {"  ABC ", {"zz1", "idABC"}},
      {"\u3000abc\u00a0", {"zz1", "idABC"}},  // Unicode white space is trimmed too
      {"q9", {"Q9"}},                         // matches the id only
      {"äg", {"Q9"}},
      {"οδος", {"Q9"}},  // final sigma lower-cases to ς...
      {"ΟΔΟΣ", {"Q9"}},  // ...in the filter as in the title
      {"   ", {"t2", "t1", "zz1", "Q9", "idABC", "a", "m", "b"}},
      {"nomatch", {}},
  };
  app.sort_mode = SortMode::Shortest;  // keeps collection order: no durations in the new channel
  for (const auto& c : cases) {
    app.filter = c.filter;
    EXPECT_EQ(ids(), c.expected) << c.filter;
  }
  EXPECT_EQ(trimmed_filter("  ABC "), "ABC");
  EXPECT_EQ(list_filter_text("  ABC "), "abc");
}

TEST_F(VideoRowsTest, IndexFollowsAnEditedLibrary) {
  app.filter = "alpha";
  EXPECT_EQ(ids(), (Ids{"a", "m"}));
  // Same shape and count, different titles: the index must not keep the old ones.
  app.channels.edit()[1].videos[0].title = "gamma";
  app.channels.edit()[0].videos[1] = video("alphabet", "a2");
  EXPECT_EQ(ids(), (Ids{"a2"}));
  app.filter.clear();
  app.channels.edit().pop_back();
  EXPECT_EQ(ids(), (Ids{"a2", "b", "t1", "t2"}));
}

TEST_F(VideoRowsTest, RowsCopyTheStateOfTheirVideo) {
  app.channels.edit()[0].playlists[0].videos[1].has_live_chat = true;
  qf::testing::set_thumbnail_path(app.channels.edit()[0].playlists[0].videos[1], "/lib/t1.jpg");
  app.watched = {"t1"};
  app.positions = {{"t1", 12.5}};
  app.view = {LibraryView::Playlist{0, 0}};
  const auto rows = testing::oracle_video_rows(app);
  ASSERT_EQ(rows.size(), 2u);
  const VideoRow& t1 = rows[0].id == "t1" ? rows[0] : rows[1];
  const VideoRow& t2 = rows[0].id == "t1" ? rows[1] : rows[0];
  EXPECT_EQ(t1.channel_name, "News");
  EXPECT_EQ(t1.title, "talk one");
  EXPECT_EQ(t1.resume_secs, 12.5);
  EXPECT_TRUE(t1.watched);
  EXPECT_TRUE(t1.has_live_chat);
  EXPECT_EQ(t1.thumbnail_path, std::filesystem::path("/lib/t1.jpg"));
  EXPECT_EQ(t1.video_path, std::filesystem::path("/lib/t1.mkv"));
  EXPECT_FALSE(t2.watched);
  EXPECT_FALSE(t2.resume_secs);
  EXPECT_EQ(t2.file_size, 100u);
}

TEST_F(VideoRowsTest, OrderedRowsMatchCollectingThenSorting) {
  app.channels.edit()[0].playlists.push_back(
      make_playlist("More", {video("alpha", "p1"), video("Beta", "p2", 5, 5)}));
  app.positions = {{"a", 3.0}, {"p2", 9.0}};
  refresh_title_index(index, app.channels);
  const LibraryView views[] = {{LibraryView::All{}},
                               {LibraryView::Channel{0}},
                               {LibraryView::Channel{1}},
                               {LibraryView::Channel{9}},
                               {LibraryView::Playlist{0, 1}},
                               {LibraryView::Playlist{0, 2}},
                               {LibraryView::ContinueWatching{}}};
  for (const LibraryView& view : views)
    for (const SortModeInfo& sort : kSortModes)
      for (const char* filter : {"", "alpha", "t", "zzz"}) {
        app.view = view;
        app.sort_mode = sort.mode;
        auto expected = testing::oracle_row_refs(app, index, filter);
        sort_row_refs(expected, view, sort.mode);
        const auto got = ordered_row_refs(app, index, filter);
        ASSERT_EQ(got.size(), expected.size()) << view.value.index() << sort.label << filter;
        for (std::size_t i = 0; i < got.size(); ++i) {
          EXPECT_EQ(got[i].video, expected[i].video) << view.value.index() << sort.label << filter << i;
          EXPECT_EQ(*got[i].channel_name, *expected[i].channel_name);
        }
      }
}

TEST_F(VideoRowsTest, KeptRowsAreCheckedAgainstTheLibraryTheyLeadInto) {
  const RowRef ref = kept_row_refs(app).front();
  EXPECT_EQ(ref.library_stamp, app.channels.stamp());
  EXPECT_EQ(make_video_row(ref, app).id, ref.video->id);
  // An edit in place keeps the videos where they are, so following the old row stays defined
  // here; a debug build stops at it all the same, as the edit could have moved them.
  app.channels.edit()[0].videos[0].title = "changed";
  EXPECT_DEBUG_DEATH((void)make_video_row(ref, app), "outlived");
  EXPECT_EQ(make_video_row(kept_row_refs(app).front(), app).title, kept_row_refs(app).front().video->title);
}

TEST_F(VideoRowsTest, KeptListFollowsEveryStepOfTyping) {
  // Each step changes one thing; ids() checks the kept list against one built from scratch.
  // Forty fillers hold "a" but not "al": typing "al" narrows many rows, "alp" a few.
  std::vector<Video> fillers;
  for (int i = 0; i < 40; ++i)
    fillers.push_back(video("filler a " + std::to_string(i), "f" + std::to_string(i)));
  app.channels.edit().push_back(make_channel("Fillers", std::move(fillers)));
  const struct {
    LibraryView view;
    SortMode sort;
    std::string filter;
    bool edit_library = false;
  } steps[] = {
      {{LibraryView::All{}}, SortMode::Title, "a"},      {{LibraryView::All{}}, SortMode::Title, "al"},
      {{LibraryView::All{}}, SortMode::Title, "alp"},    {{LibraryView::All{}}, SortMode::Title, "a"},
      {{LibraryView::All{}}, SortMode::Title, ""},       {{LibraryView::All{}}, SortMode::Largest, "t"},
      {{LibraryView::All{}}, SortMode::Largest, ""},     {{LibraryView::Channel{0}}, SortMode::Largest, "t"},
      {{LibraryView::Channel{0}}, SortMode::Title, "t"}, {{LibraryView::All{}}, SortMode::Largest, "t", true},
      {{LibraryView::All{}}, SortMode::Largest, ""},     {{LibraryView::All{}}, SortMode::Largest, "lph"},
  };
  int n = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(::testing::Message() << "step " << n++ << " filter '" << step.filter << "'");
    if (step.edit_library) app.channels.edit()[1].videos.push_back(video("alphorn tune", "h1", 1, 1000));
    app.view = step.view;
    app.sort_mode = step.sort;
    app.filter = step.filter;
    (void)ids();
  }
  EXPECT_EQ(ids(), (Ids{"h1", "a", "m"}));
}

TEST(MatchingEntries, FindsTheFilterInTitleOrIdOnly) {
  ChannelList channels;
  channels.edit().push_back(make_channel(
      "C", {video("ab", "cd"), video("night", "x1"), video("Nights", "y2"), video("none", "nigh")}));
  const TitleIndex index = build_title_index(channels);
  using Hits = std::vector<char>;
  const struct {
    std::string filter;
    std::size_t first, last;
    Hits hits;
  } cases[] = {
      {"nigh", 0, 4, {0, 1, 1, 1}},
      {"bc", 0, 4, {0, 0, 0, 0}},  // never across the end of a title into its id
      {"x1", 0, 4, {0, 1, 0, 0}},
      {"s", 1, 3, {0, 1}},  // a stretch of the index
      {"", 1, 3, {1, 1}},
      {"nigh", 2, 9, {1, 1}},  // the end is cut to the index
      {"nigh", 3, 3, {}},
      {std::string("b\0c", 3), 0, 4, {0, 0, 0, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(matching_entries(index, c.filter, c.first, c.last), c.hits) << c.filter;
}

TEST(MatchingEntries, AgreesWithAPlainSearchEverywhere) {
  // Titles of few letters, so filters of one to six letters match at every offset, block edge and end.
  std::mt19937 rng(5);
  const auto word = [&](std::size_t length) {
    std::string w;
    for (std::size_t i = 0; i < length; ++i) w += "abn"[rng() % 3];
    return w;
  };
  std::vector<Video> videos;
  for (int i = 0; i < 400; ++i) videos.push_back(video(word(rng() % 40), word(1 + rng() % 11)));
  ChannelList channels;
  channels.edit().push_back(make_channel("C", std::move(videos)));
  const TitleIndex index = build_title_index(channels);
  for (int k = 0; k < 200; ++k) {
    const std::string filter = word(1 + rng() % 6);
    const std::size_t first = rng() % 400, last = first + rng() % (401 - first);
    std::vector<char> expected;
    for (std::size_t i = first; i < last; ++i) {
      const TitleIndexEntry& e = index.entries[i];
      expected.push_back(e.title_lower.find(filter) != std::string::npos ||
                         e.id_lower.find(filter) != std::string::npos);
    }
    ASSERT_EQ(matching_entries(index, filter, first, last), expected)
        << filter << " " << first << "-" << last;
  }
}

TEST(ShowsChannelNames, OnlyInMixedViews) {
  EXPECT_TRUE(shows_channel_names({LibraryView::All{}}));
  EXPECT_TRUE(shows_channel_names({LibraryView::ContinueWatching{}}));
  EXPECT_FALSE(shows_channel_names({LibraryView::Channel{0}}));
  EXPECT_FALSE(shows_channel_names({LibraryView::Playlist{0, 0}}));
}

}  // namespace
}  // namespace qf
