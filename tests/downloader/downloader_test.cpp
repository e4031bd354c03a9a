/*
 * Checks how polling applies events to job records, and how start_download launches real job
 * threads with a fake yt-dlp. The polling tests keep the sending end of the channel themselves, so
 * they decide exactly what each poll sees. The launching tests call start_download, poll until the
 * jobs have ended, and then look at the records and at the arguments the fake program received.
 * Finished is not the end of the log: lines from standard error can still follow it, so tests that
 * need them wait for a known last line.
 */
#include "downloader/downloader.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "downloader/support/job_cases.hpp"
#include "downloader/support/job_polling.hpp"
#include "support/fake_programs.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qf {
namespace {

using downloader_test::Args;
using downloader_test::joined;
using downloader_test::kFixedFlags;
using downloader_test::log_lines;
using downloader_test::numbered;
using downloader_test::poll_until_finished;
using downloader_test::poll_until_logged;
using downloader_test::printing;
using downloader_test::refuse_new_threads;
using qf::testing::FakePrograms;
using qf::testing::ScopedEnv;
using qf::testing::TempDir;

// A job record fed by a channel that the test itself sends on.
DownloadJob job_on(Receiver<JobEvent> events) {
  // No thread stands behind this record. It stays Running until the test sends a Finished event
  // and polls.
  return DownloadJob{std::move(events), "u", "l", {}, 0.0f, JobState::Running};
}

// Sends both end numbers too. A failed ASSERT leaves only this helper, not the calling test.
void send_lines(const Sender<JobEvent>& tx, int first, int last) {
  for (const auto& line : numbered(first, last)) ASSERT_TRUE(tx.send(JobEvent{JobEvent::Line{line}}));
}

TEST(JobStateTextTest, NamesEveryState) {
  EXPECT_EQ(job_state_text(JobState::Running), "running");
  EXPECT_EQ(job_state_text(JobState::Done), "done");
  EXPECT_EQ(job_state_text(JobState::Failed), "failed");
}

TEST(PollDownloadJobsTest, KeepsTheLast800Lines) {
  // Each poll: the numbered lines sent just before it, then those the log holds after it.
  struct Poll {
    int sent_first, sent_last, kept_first, kept_last;
  };
  // Both cases send 1000 lines and must end with 201 to 1000. The second splits them over two
  // polls, which shows that the limit of 800 covers the whole log and not just the lines of one
  // poll.
  const std::vector<Poll> cases[] = {
      {{1, 1000, 201, 1000}},
      {{1, 500, 1, 500}, {501, 1000, 201, 1000}},
  };
  for (const auto& polls : cases) {
    SCOPED_TRACE(::testing::Message() << polls.size() << " polls");
    auto [tx, rx] = make_channel<JobEvent>();
    Downloader d;
    d.jobs.push_back(job_on(std::move(rx)));
    for (const auto& poll : polls) {
      send_lines(tx, poll.sent_first, poll.sent_last);
      poll_download_jobs(d);
      EXPECT_EQ(log_lines(d.jobs[0]), numbered(poll.kept_first, poll.kept_last));
    }
  }
}

TEST(PollDownloadJobsTest, AppliesEventsInOrderPerJob) {
  auto [tx1, rx1] = make_channel<JobEvent>();
  auto [tx2, rx2] = make_channel<JobEvent>();
  Downloader d;
  d.jobs.push_back(job_on(std::move(rx1)));
  d.jobs.push_back(job_on(std::move(rx2)));
  // The later, lower value has to win: progress is simply overwritten, and finishing does not
  // raise it to 1.
  ASSERT_TRUE(tx1.send(JobEvent{JobEvent::Progress{0.5f}}));
  ASSERT_TRUE(tx1.send(JobEvent{JobEvent::Progress{0.25f}}));
  ASSERT_TRUE(tx1.send(JobEvent{JobEvent::Finished{true}}));
  ASSERT_TRUE(tx2.send(JobEvent{JobEvent::Finished{false}}));
  poll_download_jobs(d);
  EXPECT_FLOAT_EQ(d.jobs[0].progress, 0.25f);
  EXPECT_EQ(d.jobs[0].state, JobState::Done);
  EXPECT_FLOAT_EQ(d.jobs[1].progress, 0.0f);
  EXPECT_EQ(d.jobs[1].state, JobState::Failed);

  // Lines may still come after the end; the state and progress stay.
  ASSERT_TRUE(tx1.send(JobEvent{JobEvent::Line{"[stderr] late"}}));
  { auto gone = std::move(tx2); }
  // The second job's sender was destroyed with the inner block, so this poll meets a closed
  // channel. A job that has already ended must keep its state.
  poll_download_jobs(d);
  EXPECT_EQ(log_lines(d.jobs[0]), std::vector<std::string>{"[stderr] late"});
  EXPECT_EQ(d.jobs[0].state, JobState::Done);
  EXPECT_FLOAT_EQ(d.jobs[0].progress, 0.25f);
  EXPECT_EQ(d.jobs[1].state, JobState::Failed);
}

// `args` with a leading "{root}" in any of them replaced by `root`.
Args with_root(Args args, const std::string& root) {
  for (auto& arg : args) {
    // Six is the length of "{root}". The temporary folder differs for each case, so the table
    // cannot contain its path.
    if (arg.starts_with("{root}")) arg.replace(0, 6, root);
  }
  return args;
}

TEST(StartDownloadTest, RunsYtDlpWithTheTemplateAndLabelOfEachKind) {
  const Args head =
      joined(kFixedFlags, {"--download-archive", "{root}/archive.txt", "--ignore-errors", "-o"});
  struct Case {
    std::string url;
    UrlKind kind;
    std::string browser;
    Args tail;  // what follows `head`; {root} stands for the backup root
    std::string label;
  };
  // The %(...)s fields are filled in by yt-dlp itself and must reach it unchanged; the one folder
  // name known beforehand is that of a named channel. Labels show <channel> or <playlist> where
  // the name is still open. The last address looks like an option and has to arrive after "--".
  const Case cases[] = {
      {"https://www.youtube.com/watch?v=a1",
       UrlKind::video(),
       "firefox",
       {"{root}/%(channel)s/%(title)s [%(id)s].%(ext)s", "--cookies-from-browser", "firefox", "--",
        "https://www.youtube.com/watch?v=a1"},
       "channels/<channel>/"},
      {"https://www.youtube.com/playlist?list=PL1",
       UrlKind::playlist(),
       "none",
       {"{root}/%(channel)s/%(playlist_title)s/%(title)s [%(id)s].%(ext)s", "--",
        "https://www.youtube.com/playlist?list=PL1"},
       "channels/<channel>/<playlist>/"},
      {"https://www.youtube.com/@Some Handle/videos",
       UrlKind::channel_named("Some Handle"),
       "",
       {"{root}/Some Handle/%(title)s [%(id)s].%(ext)s", "--", "https://www.youtube.com/@Some Handle/videos"},
       "channels/Some Handle/"},
      {"https://example.com/clip.mp4",
       UrlKind::other(),
       "None",
       {"{root}/%(channel)s/%(title)s [%(id)s].%(ext)s", "--cookies-from-browser", "None", "--",
        "https://example.com/clip.mp4"},
       "channels/<channel>/"},
      {"-f",
       UrlKind::other(),
       "none",
       {"{root}/%(channel)s/%(title)s [%(id)s].%(ext)s", "--", "-f"},
       "channels/<channel>/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    TempDir root;
    FakePrograms fake("yt-dlp", printing("ok\\n"));
    Downloader d{{}, root.path(), c.browser};
    start_download(d, c.url, c.kind);
    ASSERT_EQ(d.jobs.size(), 1u);
    EXPECT_EQ(d.jobs[0].url, c.url);
    EXPECT_EQ(d.jobs[0].label, c.label);
    // Holds even if the program has already ended, because the job thread only sends events and
    // nothing has polled yet.
    EXPECT_EQ(d.jobs[0].state, JobState::Running);
    ASSERT_TRUE(poll_until_finished(d));
    EXPECT_EQ(d.jobs[0].state, JobState::Done);
    EXPECT_EQ(log_lines(d.jobs[0]), std::vector<std::string>{"ok"});

    // One entry per run of the fake program, each the full argument list, so this also shows that
    // yt-dlp was started once.
    const auto calls = fake.calls("yt-dlp");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], with_root(joined(head, c.tail), root.path().string()));
  }
}

TEST(StartDownloadTest, CreatesTheChannelFolderEvenWhenYtDlpFails) {
  TempDir root;
  FakePrograms fake("yt-dlp", "exit 1");
  Downloader d{{}, root.path() / "deep" / "er", "none"};
  start_download(d, "https://www.youtube.com/@h", UrlKind::channel_named("h"));
  // Checked before any polling: the folder, along with its missing parents, has to exist as soon
  // as start_download returns.
  EXPECT_TRUE(std::filesystem::is_directory(root.path() / "deep" / "er" / "h"));
  ASSERT_TRUE(poll_until_finished(d));
  EXPECT_EQ(d.jobs[0].state, JobState::Failed);
}

TEST(StartDownloadTest, AnEmptyRootKeepsFilesBelowTheWorkingFolder) {
  FakePrograms fake("yt-dlp", "exit 0");
  Downloader d{{}, "", "none"};
  start_download(d, "https://youtu.be/x", UrlKind::video());
  ASSERT_TRUE(poll_until_finished(d));
  const auto calls = fake.calls("yt-dlp");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].at(11), "archive.txt");
  // Entry 14 is the value after -o. With an empty root, a bare "/" in front of the template would
  // point to the top of the file system, so "./" takes its place.
  EXPECT_EQ(calls[0].at(14), "./%(channel)s/%(title)s [%(id)s].%(ext)s");
}

TEST(StartDownloadTest, WithoutYtDlpOnThePathTheJobFailsWithOneLine) {
  TempDir empty;
  // An empty folder as the whole search path means no yt-dlp can be found, not even an installed
  // one. The failed launch must still end the job and leave its reason in the log.
  ScopedEnv path("PATH", empty.path().string());
  Downloader d{{}, empty.path(), "none"};
  start_download(d, "https://youtu.be/x", UrlKind::video());
  ASSERT_TRUE(poll_until_finished(d));
  EXPECT_EQ(d.jobs[0].state, JobState::Failed);
  EXPECT_EQ(log_lines(d.jobs[0]),
            std::vector<std::string>{"could not launch yt-dlp: No such file or directory"});
}

TEST(StartDownloadTest, TheSameAddressTwiceGivesTwoJobsWithOneArchive) {
  TempDir root;
  // Prints the process id of the shell, so two different lines mean two separate runs.
  FakePrograms fake("yt-dlp", "echo \"$$\"");
  Downloader d{{}, root.path(), "none"};
  start_download(d, "https://youtu.be/x", UrlKind::video());
  start_download(d, "https://youtu.be/x", UrlKind::video());
  ASSERT_TRUE(poll_until_finished(d));
  ASSERT_EQ(d.jobs.size(), 2u);
  EXPECT_EQ(d.jobs[0].state, JobState::Done);
  EXPECT_EQ(d.jobs[1].state, JobState::Done);
  ASSERT_EQ(d.jobs[0].log.size(), 1u);
  ASSERT_EQ(d.jobs[1].log.size(), 1u);
  EXPECT_NE(d.jobs[0].log[0], d.jobs[1].log[0]);
  const auto calls = fake.calls("yt-dlp");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].at(11), (root.path() / "archive.txt").string());
  // Nothing filters out the repeated address: both runs get the same arguments, including the same
  // archive file.
  EXPECT_EQ(calls[0], calls[1]);
}

TEST(StartDownloadTest, TwentyJobsAtOnceAllEndWithEveryLineInOrder) {
  TempDir root;
  // Each job prints 300 numbered lines tagged with its address, half of them to standard error.
  FakePrograms fake("yt-dlp",
                    "for a; do u=$a; done\n"
                    "i=1; while [ $i -le 300 ]; do echo \"$u $i\"; echo \"$u $i\" >&2; i=$((i+1)); done\n"
                    "echo \"$u end\" >&2\n"
                    "case $u in *odd*) exit 1;; esac\n");
  Downloader d{{}, root.path(), "none"};
  for (int j = 0; j < 20; ++j) {
    start_download(d, "job" + std::to_string(j) + (j % 2 ? "odd" : "even"), UrlKind::other());
  }
  ASSERT_EQ(d.jobs.size(), 20u);
  ASSERT_TRUE(poll_until_finished(d));
  for (std::size_t j = 0; j < d.jobs.size(); ++j) {
    // A finished state does not mean that standard error has been read to its end. The "end" line
    // is the last one written there, so once it is logged the rest has come in too.
    ASSERT_TRUE(poll_until_logged(d, j, "[stderr] " + d.jobs[j].url + " end"));
  }
  for (const auto& job : d.jobs) {
    SCOPED_TRACE(job.url);
    EXPECT_EQ(job.state, job.url.ends_with("odd") ? JobState::Failed : JobState::Done);
    std::vector<std::string> out, err;
    // Only the order within a stream is fixed, so the two are separated before they are compared.
    for (const auto& line : job.log) (line.starts_with("[stderr] ") ? err : out).push_back(line);
    std::vector<std::string> want_out, want_err;
    for (int i = 1; i <= 300; ++i) {
      want_out.push_back(job.url + " " + std::to_string(i));
      want_err.push_back("[stderr] " + job.url + " " + std::to_string(i));
    }
    want_err.push_back("[stderr] " + job.url + " end");
    EXPECT_EQ(out, want_out);
    EXPECT_EQ(err, want_err);
  }
}

#if !defined(__SANITIZE_ADDRESS__)
// Each ends the process: status 0 when the job ended as it should.
[[noreturn]] void start_with_job_thread_refused(const std::filesystem::path& root) {
  // Called before start_download, so the job's own thread cannot be created. One poll is enough
  // afterwards, because no other thread is left to send anything.
  refuse_new_threads();
  Downloader d{{}, root, "none"};
  start_download(d, "https://youtu.be/x", UrlKind::video());
  poll_download_jobs(d);
  const std::vector<std::string> want{
      "could not start the download thread: Resource temporarily unavailable"};
  // The job must still be listed, with the reason as its only log line, and be marked as failed
  // rather than stay running for good.
  std::_Exit(d.jobs.size() == 1 && d.jobs[0].state == JobState::Failed && log_lines(d.jobs[0]) == want ? 0
                                                                                                       : 1);
}

TEST(ThreadRefusalTest, ARefusedJobThreadStillEndsTheJob) {
  // The child starts the test binary afresh, so the refusal of threads stays within that process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir root;
  FakePrograms fake("yt-dlp", "echo ran");
  EXPECT_EXIT(start_with_job_thread_refused(root.path()), ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(fake.calls("yt-dlp").empty());
}
#endif

}  // namespace
}  // namespace qf
