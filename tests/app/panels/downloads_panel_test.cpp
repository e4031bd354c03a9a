/*
 * Checks the downloads area from the typed address to the finished job. The address decides the
 * kind row, the destination and whether the start button is enabled; starting appends a job to
 * app.downloader.jobs, and the cards are drawn from that list with the newest on top. Tests either
 * start jobs against a fake yt-dlp or push ready-made ones into the list. Frames must be drawn
 * after a change to the app before labels are looked up.
 */
#include <gtest/gtest.h>

#include "app/library_app.hpp"
#include "app/support/harness.hpp"
#include "app/support/panel_fixture.hpp"
#include "channel.hpp"

namespace qf {
namespace {

using testing::FakePrograms;
using testing::Harness;
using testing::has_label;
using testing::make_app;

// Builds a job with no process behind it. The sender is dropped on return, so no events can arrive
// for it.
DownloadJob job(std::string label, JobState state, std::deque<std::string> log = {}, float progress = 0.0f) {
  auto [sender, receiver] = make_channel<JobEvent>();
  // Braced initialisers are evaluated left to right, so the address is built from label before
  // label is moved from.
  return DownloadJob{std::move(receiver),
                     "https://www.youtube.com/watch?v=" + label,
                     std::move(label),
                     std::move(log),
                     progress,
                     state};
}

class DownloadsPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.show_downloads = true;
    app.downloader.root = root.path();
  }
  // Sets the field's text directly instead of sending key presses, then draws the panel with it.
  void type_url(const std::string& text) {
    app.download_url = text;
    h.frames(app, 2);
  }
  // Declared before app, so the folder is removed after the app and its jobs are gone.
  const testing::TempDir root{"qf-downloads"};
  Harness h;
  LibraryApp app = make_app({});
};

TEST_F(DownloadsPanelTest, KindRowFollowsTheAddress) {
  const struct {
    std::string url;
    const char* word;
    const char* destination;
  } cases[] = {
      {"https://www.youtube.com/watch?v=abc", "Video", "→ channels/<channel>/"},
      {"  https://www.youtube.com/playlist?list=PL1 ", "Playlist", "→ channels/<channel>/<playlist>/"},
      {"https://www.youtube.com/@SomeHandle/videos", "Channel", "→ channels/SomeHandle/"},
      {"https://example.org/x", "—", nullptr},
  };
  for (const auto& c : cases) {
    type_url(c.url);
    EXPECT_TRUE(has_label(h, "Type:")) << c.url;
    EXPECT_TRUE(has_label(h, c.word)) << c.url;
    if (c.destination) {
      EXPECT_TRUE(has_label(h, c.destination)) << c.url;
    } else {
      for (const ItemRecord& item : h.ui().items) EXPECT_FALSE(item.label.starts_with("→")) << c.url;
    }
    // An address of no known kind shows a dash and no destination, yet it can still be started.
    EXPECT_TRUE(h.find("⬇  Start download")->enabled);
  }
  // Blanks alone count as no address.
  for (const char* empty : {"", "   "}) {
    type_url(empty);
    EXPECT_FALSE(has_label(h, "Type:"));
    EXPECT_FALSE(h.find("⬇  Start download")->enabled);
  }
  EXPECT_TRUE(has_label(h, "Nothing queued yet."));
}

TEST_F(DownloadsPanelTest, StartingAddsAJobOnTop) {
  // The fake takes the place of the real yt-dlp, so starting a job downloads nothing.
  FakePrograms fake({"yt-dlp"});
  type_url(" https://www.youtube.com/@SomeHandle ");
  ASSERT_TRUE(h.click("⬇  Start download", app));
  ASSERT_EQ(app.downloader.jobs.size(), 1u);
  EXPECT_EQ(app.downloader.jobs[0].url, "https://www.youtube.com/@SomeHandle");
  EXPECT_EQ(app.status, "Downloading: → channels/SomeHandle/");
  EXPECT_EQ(app.download_url, " https://www.youtube.com/@SomeHandle ");  // the field keeps its text

  type_url("https://example.org/x");
  ASSERT_TRUE(h.click("⬇  Start download", app));
  // No destination is known for this address, so nothing follows the prefix.
  EXPECT_EQ(app.status, "Downloading: ");
  ASSERT_EQ(app.downloader.jobs.size(), 2u);
  EXPECT_TRUE(testing::wait_jobs_finished(app.downloader));
  h.frames(app, 2);
  // Newest first.
  const ItemRecord* newer = testing::find_kind(h, "https://example.org/x", ItemKind::Label);
  const ItemRecord* older = testing::find_kind(h, "https://www.youtube.com/@SomeHandle", ItemKind::Label);
  ASSERT_NE(newer, nullptr);
  ASSERT_NE(older, nullptr);
  EXPECT_LT(newer->min.y, older->min.y);
}

TEST_F(DownloadsPanelTest, AnAddressHoldingANulStartsNoJob) {
  FakePrograms fake({"yt-dlp"});
  // The length is given because a plain C string would end at the NUL: 27 characters, the NUL and
  // 6 more make 34.
  type_url(std::string("https://www.youtube.com/@Ha\0ndle/x", 34));
  ASSERT_TRUE(h.click("⬇  Start download", app));
  EXPECT_TRUE(app.downloader.jobs.empty());
  EXPECT_EQ(app.status, "URL contains a NUL character");
}

TEST_F(DownloadsPanelTest, JobCardsAndClearFinished) {
  app.downloader.jobs.push_back(job("first", JobState::Done, {"one", "last line"}, 0.4f));
  app.downloader.jobs.push_back(job("second", JobState::Running, {"progress", ""}, 0.5f));
  app.downloader.jobs.push_back(job("third", JobState::Failed));
  h.frames(app, 2);
  EXPECT_TRUE(has_label(h, "done"));
  EXPECT_TRUE(has_label(h, "running"));
  EXPECT_TRUE(has_label(h, "failed"));
  EXPECT_TRUE(has_label(h, "last line"));
  EXPECT_FALSE(has_label(h, "progress"));      // the last line is empty: no last-line label
  EXPECT_FALSE(h.has_item("Clear finished"));  // a job still runs
  EXPECT_EQ(h.find_all("output log").size(), 3u);

  // The output log lists every line once opened.
  testing::click_item(h, h.find_all("output log").back(), app);  // the oldest card is at the bottom
  h.frames(app, 2);
  // "one" is not the last log line, so it can only come from the opened log.
  EXPECT_TRUE(has_label(h, "one"));

  // With this job done none is running any more; the failed one counts as finished and is cleared
  // too.
  app.downloader.jobs[1].state = JobState::Done;
  h.frames(app, 2);
  ASSERT_TRUE(h.has_item("Clear finished"));
  ASSERT_FALSE(app.job_states.empty());
  ASSERT_TRUE(h.click("Clear finished", app));
  EXPECT_TRUE(app.downloader.jobs.empty());
  h.frame(app);
  EXPECT_TRUE(has_label(h, "Nothing queued yet."));
  EXPECT_FALSE(h.has_item("Clear finished"));
}

}  // namespace
}  // namespace qf
