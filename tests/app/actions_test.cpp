/*
 * Runs the app's actions for watched marks, rescanning and playing against a small library that a
 * fixture writes to disk. Watched state lives twice, in the app's set and in a database table, so
 * the tests compare both after a change and break the table with raw SQL to see which side gives
 * way. The playing tests put fake programs in place of the real players and read back the
 * arguments they logged. Status texts are compared word for word.
 */
#include "app/actions.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>

#include "app/library_app.hpp"
#include "app/support/harness.hpp"
#include "support/fake_programs.hpp"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qf {
namespace {

using namespace std::chrono_literals;
using testing::FixtureLibrary;
using testing::Harness;

// Goes past the app straight to its database handle. A failed ASSERT returns from this helper
// alone: the calling test is marked failed but runs on.
void exec_sql(LibraryApp& app, const char* sql) {
  ASSERT_EQ(sqlite3_exec(app.db.handle(), sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
}

// A failed load gives a made-up id instead of an empty set, so it cannot pass for a table without
// rows.
WatchedSet stored_watched(LibraryApp& app) {
  auto ids = load_watched_ids(app.db);
  return ids ? *ids : WatchedSet{"<load failed>"};
}

class ActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture.add_video("Chan", {.title = "Alpha", .id = "a"});
    fixture.add_video("Chan", {.title = "Beta", .id = "b", .playlist = "List"});
    fixture.write_config();
    // Built once the videos and the config are on disk, hence the optional: a plain member would
    // be constructed before SetUp runs.
    app.emplace(new_library_app_in(harness.ui(), fixture.base()));
  }
  Harness harness;
  FixtureLibrary fixture;
  // Declared last and so destroyed first, while the harness whose ui it was given still exists.
  std::optional<LibraryApp> app;
};

TEST_F(ActionsTest, ToggleMarksThenClearsInTableAndSet) {
  // A marker text: toggling one video must leave the status line alone.
  app->status = "same";
  toggle_watched(*app, "a");
  EXPECT_EQ(app->watched, (WatchedSet{"a"}));
  EXPECT_EQ(stored_watched(*app), (WatchedSet{"a"}));
  toggle_watched(*app, "a");
  EXPECT_TRUE(app->watched.empty());
  EXPECT_TRUE(stored_watched(*app).empty());
  EXPECT_EQ(app->status, "same");
}

TEST_F(ActionsTest, FailedStatementChangesNothing) {
  toggle_watched(*app, "a");
  // Without the table both directions fail. The set in memory must follow the statement's result,
  // so "a" stays marked and "b" stays unmarked.
  exec_sql(*app, "DROP TABLE watched");
  toggle_watched(*app, "a");  // the DELETE fails
  EXPECT_EQ(app->watched, (WatchedSet{"a"}));
  toggle_watched(*app, "b");  // the INSERT fails
  EXPECT_EQ(app->watched, (WatchedSet{"a"}));
}

TEST_F(ActionsTest, MarkCheckedReportsEveryTickedIdAndEmptiesTheTicks) {
  const struct {
    std::vector<std::string> ticked;
    bool watched;
    const char* status;
  } cases[] = {
      {{"a"}, true, "1 video as watched"},    {{"a", "b", "zz"}, true, "3 videos as watched"},
      {{"a"}, false, "1 video as unwatched"}, {{}, true, "0 videos as watched"},
      {{}, false, "0 videos as unwatched"},
  };
  // The cases share one app, so marks carry over: after the second, a, b and zz are watched, the
  // third takes a away, and the two empty ones must leave b and zz in place. The status counts
  // ticked ids, even zz, which no video in the fixture has.
  for (const auto& c : cases) {
    app->checked = {c.ticked.begin(), c.ticked.end()};
    app->select_mode = true;
    mark_checked_watched(*app, c.watched);
    EXPECT_EQ(app->status, c.status);
    EXPECT_TRUE(app->checked.empty());
    EXPECT_TRUE(app->select_mode);  // the list header switches it off, not this
    for (const auto& id : c.ticked) EXPECT_EQ(app->watched.contains(id), c.watched) << id;
    EXPECT_EQ(stored_watched(*app), app->watched);
  }
}

// The trigger aborts the DELETE of b, while a and c still go: one refusal neither stops nor undoes
// the others. The status reports the three ticked ids, not the two rows removed, and b stays in
// the set as well as in the table.
TEST_F(ActionsTest, UnwatchingThreeWithOneRefusedStillCountsThree) {
  app->checked = {"a", "b", "c"};
  mark_checked_watched(*app, true);
  exec_sql(*app,
           "CREATE TRIGGER keep_b BEFORE DELETE ON watched WHEN old.video_id = 'b' "
           "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // Ticked again because the first call emptied the ticks.
  app->checked = {"a", "b", "c"};
  mark_checked_watched(*app, false);
  EXPECT_EQ(app->status, "3 videos as unwatched");
  EXPECT_EQ(app->watched, (WatchedSet{"b"}));
  EXPECT_EQ(stored_watched(*app), (WatchedSet{"b"}));
}

TEST_F(ActionsTest, RemarkingAWatchedVideoReplacesItsRow) {
  toggle_watched(*app, "a");
  // An old time makes a rewritten row visible at once. Comparing two fresh times could fail to
  // tell them apart if both marks fell within the same second.
  exec_sql(*app, "UPDATE watched SET watched_at = '2000-01-01 00:00:00'");
  app->checked = {"a"};
  mark_checked_watched(*app, true);
  EXPECT_EQ(app->status, "1 video as watched");
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(app->db.handle(), "SELECT watched_at FROM watched", -1, &stmt, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  // The text belongs to the statement and is gone after finalize, so it is compared first.
  EXPECT_STRNE(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "2000-01-01 00:00:00");
  sqlite3_finalize(stmt);
}

// What refers to the old library must go: the view holds a channel index, and descriptions and
// thumbnails are keyed by path. Filter, ticks, playing id, sort order, scale, marks and positions
// must survive.
TEST_F(ActionsTest, RescanResetsWhatDependsOnTheLibraryOnly) {
  app->view = LibraryView{LibraryView::Channel{0}};
  app->selected_id = "a";
  app->descriptions.emplace("/x.description", "text");
  // A texture really created in the harness, so that live() dropping to 0 proves the rescan
  // released it and did not merely forget it.
  app->thumbnails.store("/x.jpg",
                        Texture(&harness.textures(), harness.textures().create({1, 1, {0, 0, 0, 0}}), 1, 1));
  app->filter = "alp";
  app->checked = {"a"};
  app->now_playing_id = "a";
  app->select_mode = true;
  app->sort_mode = SortMode::Largest;
  app->card_scale = 1.5f;
  app->watched = {"a"};
  app->positions = {{"b", 30.0}};
  // Added after the app was built, so the counts of 2 channels and 3 videos can come only from a
  // new scan.
  fixture.add_video("Other", {.title = "Gamma", .id = "g"});

  rescan_library(*app);
  EXPECT_EQ(app->status, "Rescanned: 2 channels, 3 videos");
  EXPECT_EQ(app->channels.size(), 2u);
  EXPECT_EQ(app->view, LibraryView{});
  EXPECT_FALSE(app->selected_id);
  EXPECT_TRUE(app->descriptions.empty());
  EXPECT_EQ(app->thumbnails.size(), 0u);
  EXPECT_EQ(harness.textures().live(), 0);
  EXPECT_EQ(app->filter, "alp");
  EXPECT_EQ(app->checked, (std::unordered_set<std::string>{"a"}));
  EXPECT_EQ(app->now_playing_id, std::optional<std::string>("a"));
  EXPECT_TRUE(app->select_mode);
  EXPECT_EQ(app->sort_mode, SortMode::Largest);
  EXPECT_EQ(app->card_scale, 1.5f);
  EXPECT_EQ(app->watched, (WatchedSet{"a"}));
  EXPECT_EQ(app->positions, (PositionMap{{"b", 30.0}}));
}

TEST(FileDisplayName, LastComponentOrWholePath) {
  const struct {
    std::string path;
    std::string name;
  } cases[] = {
      {"/lib/Chan/Title [x].mkv", "Title [x].mkv"},
      {"Title [x].mkv", "Title [x].mkv"},
      {"/lib/Chan/", "Chan"},
      {"/lib/Chan/.", "Chan"},
      {"/", "/"},
      {"/lib/..", "/lib/.."},
      {"..", ".."},
      {std::string("/lib/bad\xff.mkv"), "bad\xEF\xBF\xBD.mkv"},
  };
  // A trailing slash or "/." is skipped to reach "Chan", while a path ending in the root or in
  // ".." has no name to show and comes back whole. The byte 0xff is not valid UTF-8 and turns into
  // the replacement character, EF BF BD.
  for (const auto& c : cases) EXPECT_EQ(file_display_name(c.path), c.name) << c.path;
}

TEST(PlayerArguments, IpcOnlyForMpvAndResumeAboveFiveSeconds) {
  // Seconds are cut, not rounded: 125.9 resumes at 125. Exactly 5.0 is not above the limit and
  // gives no start argument, while 5.5 passes and gives 5. 1e30 does not fit 64 bits and is held
  // at the largest unsigned value.
  const PositionMap positions{{"long", 125.9}, {"five", 5.0}, {"more", 5.5}, {"huge", 1e30}};
  const std::filesystem::path media("/lib/C/T [long].mkv");
  const struct {
    std::string program;
    std::string id;
    std::vector<std::string> args;
  } cases[] = {
      {"mpv", "long", {"--input-ipc-server=/tmp/quillfern-long.sock", "--start=125", media}},
      {"mpv", "five", {"--input-ipc-server=/tmp/quillfern-five.sock", media}},
      {"mpv", "more", {"--input-ipc-server=/tmp/quillfern-more.sock", "--start=5", media}},
      {"mpv", "none", {"--input-ipc-server=/tmp/quillfern-none.sock", media}},
      {"mpv", "huge", {"--input-ipc-server=/tmp/quillfern-huge.sock", "--start=18446744073709551615", media}},
      {"/usr/local/bin/mpv", "long", {"--input-ipc-server=/tmp/quillfern-long.sock", "--start=125", media}},
      {"mympvplayer", "long", {"--input-ipc-server=/tmp/quillfern-long.sock", "--start=125", media}},
      {"MPV", "long", {media}},
      {"vlc", "long", {media}},
  };
  // The program counts as mpv when its text contains "mpv" in lower case: a full path and
  // "mympvplayer" match, "MPV" does not and gets the bare path.
  for (const auto& c : cases) {
    EXPECT_EQ(player_arguments(c.program, media, c.id, positions), c.args) << c.program << " " << c.id;
  }
}

class PlayVideoTest : public ActionsTest {
 protected:
  const std::filesystem::path media = "/lib/Chan/Alpha [a].mp4";
};

TEST_F(PlayVideoTest, MpvGetsSocketResumeAndPathAndAPoller) {
  const testing::FakePrograms fake({"mpv"});
  app->positions["a"] = 125.9;
  play_video(*app, media, "a");
  EXPECT_EQ(app->status, "Playing Alpha [a].mp4");
  EXPECT_EQ(app->now_playing_id, std::optional<std::string>("a"));
  EXPECT_TRUE(app->position_updates.has_value());
  // The player runs as a process of its own, so its log may come after play_video has returned and
  // has to be waited for.
  EXPECT_EQ(fake.wait_for_log("mpv"), (std::vector<std::string>{"--input-ipc-server=/tmp/quillfern-a.sock",
                                                                "--start=125", media.string()}));
}

TEST_F(PlayVideoTest, OtherPlayerGetsOnlyThePathAndNoPoller) {
  const testing::FakePrograms fake({"vlc"});
  app->config.player.command = "vlc";
  // There is a position to resume from, so the missing start argument is due to the player and not
  // to an empty map.
  app->positions["a"] = 125.9;
  play_video(*app, media, "a");
  EXPECT_EQ(app->status, "Playing Alpha [a].mp4");
  EXPECT_FALSE(app->position_updates.has_value());
  EXPECT_EQ(fake.wait_for_log("vlc"), (std::vector<std::string>{media.string()}));
}

TEST_F(PlayVideoTest, PlayerThatCannotStartFallsBackToXdgOpen) {
  testing::FakePrograms fake({"xdg-open"});
  fake.only_these();
  app->config.player.command = "mpv --fullscreen";  // one program name, which does not exist
  // Stays as it was through the fallback: the playing id changes when the configured player
  // starts, not when the file is merely handed to xdg-open.
  app->now_playing_id = "before";
  play_video(*app, media, "a");
  EXPECT_EQ(app->status, "Opened Alpha [a].mp4 in default player");
  EXPECT_EQ(app->now_playing_id, std::optional<std::string>("before"));
  EXPECT_FALSE(app->position_updates.has_value());
  EXPECT_EQ(fake.wait_for_log("xdg-open"), (std::vector<std::string>{media.string()}));
}

TEST_F(PlayVideoTest, NeitherPlayerNorXdgOpenReportsTheStartError) {
  testing::FakePrograms none({});
  none.only_these();
  app->now_playing_id = "before";
  play_video(*app, media, "a");
  EXPECT_EQ(app->status, "Couldn't open Alpha [a].mp4: No such file or directory");
  EXPECT_EQ(app->now_playing_id, std::optional<std::string>("before"));
}

}  // namespace
}  // namespace qf
