/*
 * Runs the whole application on a temporary library and checks start-up, downloads, saved
 * positions, selection and scheduled checks through its fields, status text and notifications.
 * Files and config are written first, since the app reads them when it is built; frames then move
 * it on. Jobs come in two kinds: fake ones, whose events the test sends, and scheduled ones, which
 * run a fake yt-dlp held at a gate. A job's end takes effect in the frame that compares its state
 * with the snapshot of the frame before, so most job tests draw a frame while the job still runs.
 */
#include "app/library_app.hpp"
#include "app/window/frame.hpp"

// Records are built with designated initializers that name only what a case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <thread>

#include "app/actions.hpp"
#include "app/ui/layout.hpp"
#include "app/support/harness.hpp"
#include "support/fake_programs.hpp"

namespace qf {
namespace {

using namespace std::chrono_literals;
using testing::FixtureLibrary;
using testing::Harness;

// A job whose events the test sends itself, so no process is involved.
Sender<JobEvent> add_fake_job(LibraryApp& app, std::string label) {
  // The job owns the receiving end and the caller the sending end, so the job stays in the running
  // state until the test sends an event.
  auto [sender, receiver] = make_channel<JobEvent>();
  app.downloader.jobs.push_back(DownloadJob{
      std::move(receiver), "https://example.invalid/" + label, label, {}, 0.0f, JobState::Running});
  // A structured binding is not moved implicitly on return, so the move has to be written out.
  return std::move(sender);
}

// This merely queues the event. The job changes state when a later frame or poll reads it.
void finish(const Sender<JobEvent>& events, bool success) {
  ASSERT_TRUE(events.send(JobEvent{JobEvent::Finished{success}}));
}

// Works on the app's own connection, so a test can change the tables after start-up has read them.
void exec_sql(LibraryApp& app, const char* sql) {
  ASSERT_EQ(sqlite3_exec(app.db.handle(), sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
}

class LibraryAppTest : public ::testing::Test {
 protected:
  // Reads the config and the library folder at the time of the call, so a test prepares both
  // beforehand.
  LibraryApp make_app() { return new_library_app_in(harness.ui(), fixture.base()); }
  Harness harness;
  FixtureLibrary fixture;
};

TEST_F(LibraryAppTest, WithoutConfigWarnsCreatesChannelsAndCountsNothing) {
  // The library folder is removed as well, so the directory check below proves that start-up
  // creates it.
  std::filesystem::remove_all(fixture.root());
  ::testing::internal::CaptureStderr();
  LibraryApp app = make_app();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, ::testing::StartsWith("Warning: failed to load config.toml: "));
  EXPECT_THAT(err, ::testing::EndsWith(". Using defaults.\n"));
  EXPECT_TRUE(std::filesystem::is_directory(fixture.root()));
  EXPECT_EQ(app.library_root, fixture.root());
  EXPECT_EQ(app.config_path, fixture.base() / "config.toml");
  EXPECT_FALSE(std::filesystem::exists(app.config_path));
  EXPECT_EQ(app.status, "0 channels, 0 videos");
  EXPECT_EQ(app.settings_dir_text, fixture.root().string());
  EXPECT_EQ(app.downloader.root, fixture.root());
  EXPECT_EQ(app.downloader.cookie_browser, "firefox");
  EXPECT_TRUE(app.downloader.jobs.empty());
  EXPECT_TRUE(std::filesystem::exists(fixture.root() / "quillfern.db"));
}

TEST_F(LibraryAppTest, ConfigWarningWithANulIsPrintedWhole) {
  {
    std::ofstream out(fixture.base() / "config.toml", std::ios::binary);
    // The explicit length keeps the NUL, at which a plain C string would end. The 26 bytes are 9
    // for the first line with its line break and 17 for the second up to its closing quote.
    out << std::string("[backup]\ndirectory = \"a\0b\"\n", 26);
  }
  ::testing::internal::CaptureStderr();
  LibraryApp app = make_app();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find('\0'), std::string::npos);
  // The quoted source line shows the NUL as a backslash and a zero, so the text after it still
  // reaches the output.
  EXPECT_THAT(err, ::testing::HasSubstr("\n2 | directory = \"a\\0b\"\n"));
  EXPECT_THAT(err, ::testing::EndsWith("are explicitly prohibited. Using defaults.\n"));
  EXPECT_EQ(app.library_root, fixture.base() / "channels");
}

TEST_F(LibraryAppTest, CountsOwnAndPlaylistVideosAndLoadsTheConfiguredTheme) {
  for (int i = 0; i < 3; ++i)
    fixture.add_video("Chan", {.title = "Own " + std::to_string(i), .id = "o" + std::to_string(i)});
  // Playlist videos count towards the total but not as channels: 3 own and 2 in the playlist make
  // 5 videos in 1 channel.
  for (int i = 0; i < 2; ++i)
    fixture.add_video(
        "Chan", {.title = "Pl " + std::to_string(i), .id = "p" + std::to_string(i), .playlist = "List"});
  fixture.write_config("[ui]\ntheme = \"light\"\n[player]\nbrowser = \"chrome\"\n");
  ::testing::internal::CaptureStderr();
  LibraryApp app = make_app();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(app.status, "1 channels, 5 videos");
  EXPECT_EQ(app.config.ui.theme, "light");
  EXPECT_FALSE(harness.ui().look.dark);
  EXPECT_EQ(app.downloader.cookie_browser, "chrome");
}

TEST_F(LibraryAppTest, UnopenableDatabaseFallsBackToMemorySilently) {
  fixture.add_video("Chan", {.title = "A", .id = "a"});
  std::filesystem::create_directories(fixture.root() / "quillfern.db");  // a folder is no database
  fixture.write_config();
  ::testing::internal::CaptureStderr();
  LibraryApp app = make_app();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(app.watched.empty());
  EXPECT_TRUE(app.positions.empty());
  // The sets start empty on the fallback database, yet marking a video still has to work for this
  // run.
  toggle_watched(app, "a");
  EXPECT_TRUE(app.watched.contains("a"));
}

TEST_F(LibraryAppTest, LoadsWatchedAndPositionsFromTheDatabase) {
  fixture.write_config();
  {
    // The block ends this connection before the app opens the same file.
    auto db = open_database(fixture.root() / "quillfern.db");
    ASSERT_TRUE(db);
    ASSERT_TRUE(run_id_statement(*db, kMarkWatchedSql, "w1"));
    ASSERT_TRUE(save_position(*db, "p1", 42.5));
  }
  LibraryApp app = make_app();
  EXPECT_EQ(app.watched, (WatchedSet{"w1"}));
  EXPECT_EQ(app.positions, (PositionMap{{"p1", 42.5}}));
}

TEST(SnapshotJobStates, OneEntryPerJobByIndex) {
  Downloader d;
  // The sending ends are dropped at the end of each round. That doesn't matter here, as the
  // snapshot copies the state fields and reads no events: job 1 stays Running.
  for (JobState s : {JobState::Done, JobState::Running, JobState::Failed}) {
    auto [tx, rx] = make_channel<JobEvent>();
    d.jobs.push_back(DownloadJob{std::move(rx), "u", "l", {}, 0.0f, s});
  }
  const std::map<std::size_t, JobState> expected{
      {0, JobState::Done}, {1, JobState::Running}, {2, JobState::Failed}};
  EXPECT_EQ(snapshot_job_states(d.jobs), expected);
  EXPECT_TRUE(snapshot_job_states({}).empty());
}

TEST(CollectChannelUrls, SkipsChannelsWithoutMetaOrUrlInOrder) {
  // Channel 1 has metadata without a URL and channel 2 has no metadata; both are skipped. The URLs
  // keep the order of the channels, so @b stays before @a.
  std::vector<Channel> channels(4);
  channels[0].meta = ChannelMeta{.channel_url = "https://www.youtube.com/@b"};
  channels[1].meta = ChannelMeta{.uploader = "no url"};
  channels[3].meta = ChannelMeta{.channel_url = "https://www.youtube.com/@a"};
  EXPECT_EQ(collect_channel_urls(channels),
            (std::vector<std::string>{"https://www.youtube.com/@b", "https://www.youtube.com/@a"}));
}

TEST(FindVideoDetails, OwnVideosBeforePlaylistsFirstMatchWins) {
  std::vector<Channel> channels(2);
  channels[0].name = "First";
  // The id x is both in a playlist of the first channel and among the second channel's own videos.
  // The playlist copy wins, so a channel is searched completely before the next one.
  channels[0].playlists.push_back(Playlist{"P", {}, {Video{.id = "x", .title = "in playlist"}}});
  channels[1].name = "Second";
  channels[1].videos.push_back(Video{.id = "x", .title = "later channel"});
  channels[0].videos.push_back(Video{.id = "y", .title = "own"});
  auto found = find_video_details(channels, "x");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->video.title, "in playlist");
  EXPECT_EQ(found->channel_name, "First");
  // Ids are compared with regard to case.
  EXPECT_FALSE(find_video_details(channels, "X"));
}

class FrameTest : public LibraryAppTest {
 protected:
  // The library starts with exactly one channel and one video, which the counts in the frame tests
  // rely on.
  void SetUp() override {
    fixture.add_video("Chan", {.title = "Alpha", .id = "alpha1"});
    fixture.write_config();
  }
};

TEST_F(FrameTest, TwoDownloadsOneFinishingThenTheOther) {
  LibraryApp app = make_app();
  harness.frame(app);
  auto first = add_fake_job(app, "first");
  auto second = add_fake_job(app, "second");
  harness.frame(app);  // both seen running
  EXPECT_EQ(harness.ui().repaint_after, std::optional(250ms));
  // A marker text: the status keeps it as long as no rescan writes a new one.
  app.status = "untouched";

  finish(first, true);
  harness.frame(app);
  ASSERT_EQ(harness.notifications.size(), 1u);
  EXPECT_EQ(harness.notifications[0], (Notification{"quillfern", "Download complete: first", 4000}));
  EXPECT_EQ(app.status, "untouched");  // one still runs: no rescan
  EXPECT_EQ(harness.ui().repaint_after, std::optional(250ms));

  // The new file is put on disk before the last job ends, so the count of 2 videos proves that the
  // rescan reads the folder again. A failed job triggers it just as a successful one does.
  fixture.add_video("Chan", {.title = "Beta", .id = "beta1"});
  finish(second, false);
  harness.frame(app);
  ASSERT_EQ(harness.notifications.size(), 2u);
  EXPECT_EQ(harness.notifications[1], (Notification{"quillfern", "Download failed: second", 4000}));
  EXPECT_EQ(app.status, "Rescanned: 1 channels, 2 videos");
  // With no job running, the app stops asking for timed repaints.
  EXPECT_FALSE(harness.ui().repaint_after);

  app.status = "after";
  harness.frames(app, 3);
  EXPECT_EQ(harness.notifications.size(), 2u);  // each job announced once
  EXPECT_EQ(app.status, "after");               // and rescanned once
}

TEST_F(FrameTest, JobFailedBeforeItsFirstPollIsNeverAnnounced) {
  LibraryApp app = make_app();
  harness.frame(app);
  auto job = add_fake_job(app, "early");
  // The event is queued before any frame has seen the job. The next frame reads it first and
  // records the job as Failed, so there is no change from Running to announce.
  finish(job, false);
  app.status = "kept";
  harness.frames(app, 3);
  EXPECT_TRUE(harness.notifications.empty());
  EXPECT_EQ(app.status, "kept");
  EXPECT_EQ(app.job_states, (std::map<std::size_t, JobState>{{0, JobState::Failed}}));
}

TEST_F(FrameTest, PositionsAreSavedAndShownInTheSameFrame) {
  LibraryApp app = make_app();
  auto [tx, rx] = make_channel<PositionUpdate>();
  app.position_updates = std::move(rx);
  harness.frame(app);
  EXPECT_FALSE(harness.has_item("▶ Continue Watching  (2)"));
  // One frame takes all three updates in order, so 14.0 replaces 12.5. The sidebar then counts 2
  // ids, including the one that has no video in the library.
  ASSERT_TRUE(tx.send({"alpha1", 12.5}));
  ASSERT_TRUE(tx.send({"not-in-library", 3.0}));
  ASSERT_TRUE(tx.send({"alpha1", 14.0}));
  harness.frame(app);
  EXPECT_EQ(app.positions, (PositionMap{{"alpha1", 14.0}, {"not-in-library", 3.0}}));
  EXPECT_TRUE(harness.has_item("▶ Continue Watching  (2)"));
  // Reading the table back shows that the positions reached the database and not just the map in
  // memory.
  auto stored = load_positions(app.db);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, app.positions);
  EXPECT_FALSE(harness.ui().repaint_after);
}

TEST_F(FrameTest, PositionKeptInMemoryWhenSavingFails) {
  LibraryApp app = make_app();
  // The table goes after start-up has loaded it, so the write during the frame is what fails.
  exec_sql(app, "DROP TABLE positions");
  auto [tx, rx] = make_channel<PositionUpdate>();
  app.position_updates = std::move(rx);
  ASSERT_TRUE(tx.send({"alpha1", 99.0}));
  harness.frame(app);
  EXPECT_EQ(app.positions.at("alpha1"), 99.0);
}

TEST_F(FrameTest, ClosedPositionChannelStaysAndIsHarmless) {
  LibraryApp app = make_app();
  {
    // The sender dies with the block while its update is still queued. The first frame must
    // deliver that update, and the second reads a channel that is closed and empty.
    auto [tx, rx] = make_channel<PositionUpdate>();
    app.position_updates = std::move(rx);
    ASSERT_TRUE(tx.send({"alpha1", 7.0}));
  }
  harness.frames(app, 2);
  EXPECT_TRUE(app.position_updates.has_value());
  EXPECT_EQ(app.positions.at("alpha1"), 7.0);
}

TEST_F(FrameTest, SelectionThatVanishesIsCleared) {
  LibraryApp app = make_app();
  app.selected_id = "alpha1";
  harness.frame(app);
  EXPECT_EQ(app.selected_id, std::optional<std::string>("alpha1"));
  // The detail panel gets a size once it has been drawn, so this shows that a valid selection
  // opens it.
  EXPECT_GT(ui::panel_size(harness.ui(), "detail"), 0.0f);
  app.selected_id = "gone";
  harness.frame(app);
  EXPECT_FALSE(app.selected_id);
}

TEST_F(FrameTest, ThumbnailBudgetIsResetEveryFrame) {
  LibraryApp app = make_app();
  app.thumb_loads_left = 0;
  harness.frame([&](UiContext& ui) {
    // Starting from 0, the budget is set anew by the frame. The check is an upper bound because
    // drawing may already have used some of it.
    update_frame(app, ui);
    EXPECT_LE(app.thumb_loads_left, 6u);
  });
  app.thumb_loads_left = 0;
  harness.frame(app);
  EXPECT_LE(app.thumb_loads_left, 6u);
}

// Runs scheduled checks with real jobs that start a fake yt-dlp. The gate keeps them running until
// the test has seen that state, and the harness clock, moved by hand, decides when a check is due.
class ScheduleTest : public LibraryAppTest {
 protected:
  void SetUp() override {
    // The scheduled jobs fail once the test opens the gate (bounded: a minute at most),
    // so the frames before that see them running however slow the machine is.
    fake.emplace(std::vector<std::string>{"yt-dlp"}, 1, true);
  }
  // The order matters: the jobs end once the gate is open, the app goes when its jobs are idle,
  // and the fake programs go last because the jobs look yt-dlp up on PATH.
  void TearDown() override {
    open_gate();
    // No job may still be starting yt-dlp when PATH is put back.
    if (app) {
      // EXPECT goes on after a failure, so the two resets below still run.
      EXPECT_TRUE(wait_idle(*app));
    }
    app.reset();
    fake.reset();
  }
  void open_gate() { fake->open_gate(); }
  // Polls the jobs until none runs (bounded); false when one still runs.
  static bool wait_idle(LibraryApp& app) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      // Polling the downloader directly updates the job states without drawing a frame, so no
      // notification, rescan or new check happens while waiting.
      poll_download_jobs(app.downloader);
      bool running = false;
      for (const auto& j : app.downloader.jobs) running = running || j.state == JobState::Running;
      if (!running) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
  }
  // Lets the jobs end, waits for them, then draws the frame that sees them ended.
  void run_until_idle(LibraryApp& app) {
    open_gate();
    ASSERT_TRUE(wait_idle(app));
    // This frame finds the jobs ended and does what follows from it: notifications, the rescan
    // and, if one is due, the next check.
    harness.frame(app);
  }
  // The app under test, kept here so that TearDown can wait for its jobs.
  LibraryApp& start_app() { return app.emplace(make_app()); }
  // Filled by SetUp, and replaced within a test that needs a closed gate again.
  std::optional<testing::FakePrograms> fake;
  std::optional<LibraryApp> app;
};

TEST_F(ScheduleTest, FirstIdleFrameChecksEveryChannelWithAUrlThenWaitsForTheInterval) {
  fixture.add_video("One", {.title = "A", .id = "a", .channel_url = "https://www.youtube.com/@one"});
  fixture.add_video("Two", {.title = "B", .id = "b", .channel_url = "https://www.youtube.com/@two"});
  // This channel has no URL, so the check starts 2 downloads for 3 channels.
  fixture.add_video("Three", {.title = "C", .id = "c"});
  fixture.write_config("[scheduler]\nenabled = true\ninterval_hours = 2\n");
  LibraryApp& app = start_app();
  // No check has been made yet, so the first one is due at once, whatever the interval.
  harness.frame(app);
  EXPECT_EQ(app.status, "Scheduled check: started 2 channel downloads");
  ASSERT_EQ(app.downloader.jobs.size(), 2u);
  EXPECT_EQ(app.downloader.jobs[0].url, "https://www.youtube.com/@one");
  EXPECT_EQ(app.downloader.jobs[1].url, "https://www.youtube.com/@two");
  EXPECT_EQ(app.last_check, std::optional(harness.now));

  harness.frame(app);  // the new jobs enter the snapshot
  EXPECT_EQ(harness.ui().repaint_after, std::optional(250ms));
  run_until_idle(app);  // the jobs end: one rescan, no new check
  EXPECT_THAT(app.status, ::testing::StartsWith("Rescanned: "));
  EXPECT_EQ(harness.notifications.size(), 2u);
  EXPECT_EQ(app.downloader.jobs.size(), 2u);

  // The time spent waiting for the jobs doesn't count, as the harness clock stands still: one
  // second short of 2 hours starts nothing.
  harness.advance(2h - 1s);
  harness.frame(app);
  EXPECT_EQ(app.downloader.jobs.size(), 2u);
  harness.advance(1s);  // exactly the interval counts as due
  harness.frame(app);
  // Finished jobs stay in the list, so the second check brings it from 2 to 4.
  EXPECT_EQ(app.downloader.jobs.size(), 4u);
  run_until_idle(app);
}

TEST_F(ScheduleTest, IntervalsBeyondTheClockCheckOnlyOnce) {
  fixture.add_video("One", {.title = "A", .id = "a", .channel_url = "https://www.youtube.com/@one"});
  // Both values are too large for the clock, so the interval becomes its maximum. If the
  // conversion overflowed instead, a check could come due within the 5000 hours the loop below
  // adds.
  for (const char* hours : {"2562048", "4294967295"}) {
    SCOPED_TRACE(hours);
    fixture.write_config(std::string("[scheduler]\nenabled = true\ninterval_hours = ") + hours + "\n");
    LibraryApp& app = start_app();
    harness.frame(app);
    ASSERT_EQ(app.downloader.jobs.size(), 1u);
    harness.frame(app);  // the job enters the snapshot
    run_until_idle(app);
    for (int i = 0; i < 5; ++i) {
      harness.advance(1000h);
      harness.frame(app);
    }
    EXPECT_EQ(app.downloader.jobs.size(), 1u);
    EXPECT_THAT(app.status, ::testing::StartsWith("Rescanned: "));
    // The local reference hides the member, hence this->. The app is destroyed before the fake
    // programs its jobs used are replaced.
    this->app.reset();
    fake.emplace(std::vector<std::string>{"yt-dlp"}, 1, true);  // a closed gate for the next round
  }
}

TEST(ScheduledCheckInterval, HoursInSecondsSaturatingAtTheClocksRange) {
  using Clock = std::chrono::steady_clock;
  // A signed 64-bit count of nanoseconds ends at about 9.22e18. Divided by 3.6e12 nanoseconds an
  // hour, that is some 2562047.8 hours, so 2562047 still fits and 2562048 gives the maximum.
  const struct {
    std::uint32_t hours;
    Clock::duration interval;
  } cases[] = {
      {0, Clock::duration::zero()},
      {24, 24h},
      {2562047, 2562047h},  // the last whole hour of a 64-bit nanosecond clock
      {2562048, Clock::duration::max()},
      {4294967295u, Clock::duration::max()},
  };
  for (const auto& c : cases) EXPECT_EQ(scheduled_check_interval(c.hours), c.interval) << c.hours;
}

TEST_F(ScheduleTest, WithoutUrlsEveryCheckReportsZero) {
  fixture.add_video("Chan", {.title = "A", .id = "a"});
  fixture.write_config("[scheduler]\nenabled = true\ninterval_hours = 0\n");
  LibraryApp& app = start_app();
  harness.frame(app);
  EXPECT_EQ(app.status, "Scheduled check: started 0 channel downloads");
  // Overwriting the text lets the next assertion tell a new check from the old message.
  app.status = "overwritten next frame";
  harness.frame(app);  // interval 0: every idle frame is due
  EXPECT_EQ(app.status, "Scheduled check: started 0 channel downloads");
  EXPECT_TRUE(app.downloader.jobs.empty());
}

TEST_F(ScheduleTest, IntervalZeroRestartsOnceTheChecksEnd) {
  fixture.add_video("One", {.title = "A", .id = "a", .channel_url = "https://www.youtube.com/@one"});
  fixture.write_config("[scheduler]\nenabled = true\ninterval_hours = 0\n");
  LibraryApp& app = start_app();
  harness.frame(app);
  ASSERT_EQ(app.downloader.jobs.size(), 1u);
  // This frame also puts the job into the snapshot as running, so that its end is noticed later.
  harness.frame(app);  // still running: no check
  run_until_idle(app);
  // The frame that sees them end rescans and, idle and due, checks again.
  EXPECT_EQ(app.downloader.jobs.size(), 2u);
  // The check comes after the rescan in the same frame, so its message is the one that remains.
  EXPECT_EQ(app.status, "Scheduled check: started 1 channel downloads");
  // The last frame in here starts another job in the same way; TearDown waits for that one.
  run_until_idle(app);
}

TEST_F(ScheduleTest, DisabledSchedulerNeverChecksAndRunningJobsDelayIt) {
  fixture.add_video("One", {.title = "A", .id = "a", .channel_url = "https://www.youtube.com/@one"});
  fixture.write_config();
  {
    LibraryApp app = make_app();
    harness.frames(app, 2);
    EXPECT_TRUE(app.downloader.jobs.empty());
    EXPECT_EQ(app.status, "1 channels, 1 videos");
  }
  fixture.write_config("[scheduler]\nenabled = true\n");
  LibraryApp& app = start_app();
  // The job is added before the first frame, so the app is never idle and the check that is due
  // has to wait.
  auto job = add_fake_job(app, "busy");
  harness.frames(app, 2);
  EXPECT_FALSE(app.last_check);
  EXPECT_EQ(app.downloader.jobs.size(), 1u);
  finish(job, true);
  // The frame that sees the job end also makes the overdue check, without waiting for another one.
  harness.frame(app);
  EXPECT_TRUE(app.last_check);
  EXPECT_EQ(app.status, "Scheduled check: started 1 channel downloads");
  run_until_idle(app);
}

}  // namespace
}  // namespace qf
