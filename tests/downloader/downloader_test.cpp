#include "downloader/downloader.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "downloader/support/job_polling.hpp"
#include "support/fake_programs.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qf {
namespace {

using downloader_test::drain_until_closed;
using downloader_test::log_lines;
using downloader_test::poll_until_finished;
using downloader_test::poll_until_logged;
using qf::testing::FakePrograms;
using qf::testing::ScopedEnv;
using qf::testing::TempDir;

using Args = std::vector<std::string>;

std::vector<std::string> numbered(int first, int last) {
  std::vector<std::string> lines;
  for (int i = first; i <= last; ++i) lines.push_back("line " + std::to_string(i));
  return lines;
}

// A job record fed by a channel that the test itself sends on.
DownloadJob job_on(Receiver<JobEvent> events) {
  return DownloadJob{std::move(events), "u", "l", {}, 0.0f, JobState::Running};
}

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
  poll_download_jobs(d);
  EXPECT_EQ(log_lines(d.jobs[0]), std::vector<std::string>{"[stderr] late"});
  EXPECT_EQ(d.jobs[0].state, JobState::Done);
  EXPECT_FLOAT_EQ(d.jobs[0].progress, 0.25f);
  EXPECT_EQ(d.jobs[1].state, JobState::Failed);
}

JobThreadArgs sample_args(std::string cookie_browser, std::string url = "https://youtu.be/x") {
  auto [tx, rx] = make_channel<JobEvent>();
  return JobThreadArgs{std::move(tx), "/b/archive.txt", "/b/%(title)s [%(id)s].%(ext)s",
                       std::move(cookie_browser), std::move(url)};
}

// The flags every download passes first, in this order.
const Args kFixedFlags = {
    "--newline",           "--no-color",         "--write-subs",          "--write-thumbnail",
    "--write-description", "--write-info-json",  "--merge-output-format", "mkv",
    "--embed-metadata",    "--break-on-existing"};

Args joined(Args head, const Args& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

TEST(DownloadArgumentsTest, PassesCookiesOnlyForARealBrowserName) {
  const Args head = joined(kFixedFlags, {"--download-archive", "/b/archive.txt", "--ignore-errors", "-o",
                                         "/b/%(title)s [%(id)s].%(ext)s"});
  struct Case {
    std::string browser;
    Args tail;  // what follows `head`
  };
  const Case cases[] = {
      {"firefox", {"--cookies-from-browser", "firefox", "--", "https://youtu.be/x"}},
      {"none", {"--", "https://youtu.be/x"}},
      {"", {"--", "https://youtu.be/x"}},
      {"None", {"--cookies-from-browser", "None", "--", "https://youtu.be/x"}},
      {"NONE", {"--cookies-from-browser", "NONE", "--", "https://youtu.be/x"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(download_arguments(sample_args(c.browser)), joined(head, c.tail))
        << "browser '" << c.browser << "'";
  }
}

TEST(DownloadArgumentsTest, WritesInvalidPathBytesAsReplacementCharacters) {
  auto args = sample_args("none");
  args.archive_path = "/b\xFF/archive.txt";
  EXPECT_EQ(download_arguments(args).at(11), "/b\xEF\xBF\xBD/archive.txt");
}

// The fake's body for a job that prints `text` with printf and exits with `status`.
std::string printing(const std::string& text, int status = 0) {
  return "printf '" + text + "'\nexit " + std::to_string(status);
}

// `args` with a leading "{root}" in any of them replaced by `root`.
Args with_root(Args args, const std::string& root) {
  for (auto& arg : args) {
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
    EXPECT_EQ(d.jobs[0].state, JobState::Running);
    ASSERT_TRUE(poll_until_finished(d));
    EXPECT_EQ(d.jobs[0].state, JobState::Done);
    EXPECT_EQ(log_lines(d.jobs[0]), std::vector<std::string>{"ok"});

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
  EXPECT_EQ(calls[0].at(14), "./%(channel)s/%(title)s [%(id)s].%(ext)s");
}

TEST(StartDownloadTest, WithoutYtDlpOnThePathTheJobFailsWithOneLine) {
  TempDir empty;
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
    ASSERT_TRUE(poll_until_logged(d, j, "[stderr] " + d.jobs[j].url + " end"));
  }
  for (const auto& job : d.jobs) {
    SCOPED_TRACE(job.url);
    EXPECT_EQ(job.state, job.url.ends_with("odd") ? JobState::Failed : JobState::Done);
    std::vector<std::string> out, err;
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

// Runs a job on this thread, as its own thread would, and gives its record.
DownloadJob run_here(const std::filesystem::path& root) {
  auto [tx, rx] = make_channel<JobEvent>();
  run_download_job(JobThreadArgs{std::move(tx), root / "archive.txt",
                                 (root / "%(title)s [%(id)s].%(ext)s").string(), "none",
                                 "https://youtu.be/x"});
  return DownloadJob{std::move(rx), "https://youtu.be/x", "channels/<channel>/", {}, 0.0f, JobState::Running};
}

// One job run on this thread with a fake yt-dlp that runs `body`, after one poll.
Downloader after_fake_job(const std::string& body) {
  TempDir root;
  FakePrograms fake("yt-dlp", body);
  Downloader d;
  d.jobs.push_back(run_here(root.path()));
  poll_download_jobs(d);
  return d;
}

std::vector<std::string> event_texts(const std::vector<JobEvent>& events) {
  std::vector<std::string> texts;
  for (const auto& e : events) {
    if (const auto* line = std::get_if<JobEvent::Line>(&e.value)) {
      texts.push_back("line:" + line->text);
    } else if (const auto* progress = std::get_if<JobEvent::Progress>(&e.value)) {
      texts.push_back("progress:" + std::to_string(progress->fraction));
    } else {
      texts.push_back(std::get<JobEvent::Finished>(e.value).success ? "finished:true" : "finished:false");
    }
  }
  return texts;
}

TEST(RunDownloadJobTest, AThousandLinesBeforeOnePollLeaveTheLast800) {
  auto d = after_fake_job("i=1; while [ $i -le 1000 ]; do echo \"line $i\"; i=$((i+1)); done");
  EXPECT_EQ(log_lines(d.jobs[0]), numbered(201, 1000));
  EXPECT_EQ(d.jobs[0].state, JobState::Done);
}

TEST(RunDownloadJobTest, SendsProgressJustBeforeItsLineAndTheEndLast) {
  TempDir root;
  FakePrograms fake("yt-dlp",
                    printing("[download] Destination: a\\n[download]  42.5%% of 10.00MiB at 1.2MiB/s\\r\\n"
                             "[download] 100%% of 10.00MiB\\nno newline at the end\\r"));
  auto job = run_here(root.path());
  const auto events = drain_until_closed(job.events);
  ASSERT_TRUE(events.has_value());
  EXPECT_EQ(event_texts(*events), (std::vector<std::string>{
                                      "line:[download] Destination: a",
                                      "progress:" + std::to_string(0.425f),
                                      "line:[download]  42.5% of 10.00MiB at 1.2MiB/s",
                                      "progress:" + std::to_string(1.0f),
                                      "line:[download] 100% of 10.00MiB",
                                      "line:no newline at the end\r",
                                      "finished:true",
                                  }));
}

TEST(RunDownloadJobTest, ForwardsStandardErrorWithItsPrefix) {
  TempDir root;
  FakePrograms fake("yt-dlp", "echo out1; echo err1 >&2; echo out2; echo 'ERROR: x' >&2");
  auto job = run_here(root.path());
  const auto events = drain_until_closed(job.events);
  ASSERT_TRUE(events.has_value());
  std::vector<std::string> out, err;
  for (const auto& text : event_texts(*events))
    (text.starts_with("line:[stderr] ") ? err : out).push_back(text);
  EXPECT_EQ(out, (std::vector<std::string>{"line:out1", "line:out2", "finished:true"}));
  EXPECT_EQ(err, (std::vector<std::string>{"line:[stderr] err1", "line:[stderr] ERROR: x"}));
}

TEST(RunDownloadJobTest, TheExitStatusDecidesTheState) {
  struct Case {
    std::string body;
    JobState state;
  };
  const Case cases[] = {
      {"exit 0", JobState::Done},          {"exit 101", JobState::Done},
      {"exit 1", JobState::Failed},        {"exit 100", JobState::Failed},
      {"exit 102", JobState::Failed},      {"kill -KILL $$", JobState::Failed},
      {"kill -TERM $$", JobState::Failed}, {"exec 1>&-; exec 2>&-; sleep 0.2; exit 0", JobState::Done},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto d = after_fake_job(c.body);
    EXPECT_EQ(d.jobs[0].state, c.state);
  }
}

TEST(RunDownloadJobTest, InvalidUtf8EndsTheStreamButNotTheJob) {
  struct Case {
    std::string body;
    std::vector<std::string> log;
    JobState state;
  };
  const Case cases[] = {
      {printing("ok1\\n\\377bad\\nafter\\n", 0), {"ok1"}, JobState::Done},
      {printing("ok1\\n\\303(\\nafter\\n", 1), {"ok1"}, JobState::Failed},
      {"printf 'e1\\n\\355\\240\\200\\ne2\\n' >&2; printf 'caf\\303\\251\\n'",
       {"caf\xC3\xA9", "[stderr] e1"},
       JobState::Done},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto d = after_fake_job(c.body);
    EXPECT_EQ(d.jobs[0].state, c.state);
    if (c.log.size() > 1) {
      ASSERT_TRUE(poll_until_logged(d, 0, c.log.back()));
    }
    auto log = log_lines(d.jobs[0]);
    std::stable_partition(log.begin(), log.end(),
                          [](const std::string& l) { return !l.starts_with("[stderr]"); });
    EXPECT_EQ(log, c.log);
  }
}

TEST(RunDownloadJobTest, ReadsLinesLongerThanTheBuffer) {
  const auto d = after_fake_job("head -c 20000 /dev/zero | tr '\\000' x; echo; echo short");
  EXPECT_EQ(log_lines(d.jobs[0]), (std::vector<std::string>{std::string(20000, 'x'), "short"}));
}

#if !defined(__SANITIZE_ADDRESS__)
// Leaves so little address space that no new thread stack fits; the process stays usable.
void refuse_new_threads() {
  std::ifstream statm("/proc/self/statm");
  unsigned long long pages = 0;
  statm >> pages;
  const rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (1u << 20);
  const rlimit lim{limit, limit};
  if (setrlimit(RLIMIT_AS, &lim) != 0) std::_Exit(3);
}

// Each ends the process: status 0 when the job ended as it should.
[[noreturn]] void start_with_job_thread_refused(const std::filesystem::path& root) {
  refuse_new_threads();
  Downloader d{{}, root, "none"};
  start_download(d, "https://youtu.be/x", UrlKind::video());
  poll_download_jobs(d);
  const std::vector<std::string> want{
      "could not start the download thread: Resource temporarily unavailable"};
  std::_Exit(d.jobs.size() == 1 && d.jobs[0].state == JobState::Failed && log_lines(d.jobs[0]) == want ? 0
                                                                                                       : 1);
}

[[noreturn]] void run_with_error_reader_refused(const std::filesystem::path& root) {
  refuse_new_threads();
  Downloader d;
  d.jobs.push_back(run_here(root));
  poll_download_jobs(d);
  const std::vector<std::string> want{
      "could not start the reader of yt-dlp's error output: Resource temporarily unavailable", "out1",
      "out2"};
  std::_Exit(d.jobs[0].state == JobState::Done && log_lines(d.jobs[0]) == want ? 0 : 1);
}

TEST(ThreadRefusalTest, ARefusedJobThreadStillEndsTheJob) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir root;
  FakePrograms fake("yt-dlp", "echo ran");
  EXPECT_EXIT(start_with_job_thread_refused(root.path()), ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(fake.calls("yt-dlp").empty());
}

TEST(ThreadRefusalTest, ARefusedErrorReaderOnlyDropsStandardError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir root;
  FakePrograms fake("yt-dlp", "echo out1; echo out2");
  EXPECT_EXIT(run_with_error_reader_refused(root.path()), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace qf
