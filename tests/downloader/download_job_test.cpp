/*
 * Tests how the yt-dlp arguments are built and how a job turns the program's output and exit
 * status into events, log lines and a state. A fake yt-dlp runs a short shell body, and the job
 * runs to its end on the test's own thread, filling a channel. The events are then read raw with
 * drain_until_closed, or applied to a Downloader by poll_download_jobs. The fake must exist before
 * the job starts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "downloader/download_job.hpp"
#include "downloader/downloader.hpp"
#include "downloader/support/job_cases.hpp"
#include "downloader/support/job_polling.hpp"
#include "support/fake_programs.hpp"
#include "support/temp_dir.hpp"

namespace qf {
namespace {

using downloader_test::Args;
using downloader_test::drain_until_closed;
using downloader_test::joined;
using downloader_test::kFixedFlags;
using downloader_test::log_lines;
using downloader_test::numbered;
using downloader_test::poll_until_logged;
using downloader_test::printing;
using downloader_test::refuse_new_threads;
using qf::testing::FakePrograms;
using qf::testing::TempDir;

// The receiving end is dropped on return, so these arguments suit tests that only build the
// command line.
JobThreadArgs sample_args(std::string cookie_browser, std::string url = "https://youtu.be/x") {
  auto [tx, rx] = make_channel<JobEvent>();
  return JobThreadArgs{std::move(tx), "/b/archive.txt", "/b/%(title)s [%(id)s].%(ext)s",
                       std::move(cookie_browser), std::move(url)};
}

// Just the empty string and lower-case "none" leave the cookie option out; "None" is passed on as
// a browser name. The "--" keeps a URL that starts with a dash from being read as an option.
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
  // Index 11 is the value of --download-archive: the fixed flags fill 0 to 9 and the option itself
  // is 10. Adding a fixed flag shifts it.
  EXPECT_EQ(download_arguments(args).at(11), "/b\xEF\xBF\xBD/archive.txt");
}

// Runs a job on this thread, as its own thread would, and gives its record.
DownloadJob run_here(const std::filesystem::path& root) {
  auto [tx, rx] = make_channel<JobEvent>();
  // Nothing reads the channel until this returns, so it must accept every event without waiting
  // for room. The sender is moved in, so none stays behind here to keep the channel open.
  run_download_job(JobThreadArgs{std::move(tx), root / "archive.txt",
                                 (root / "%(title)s [%(id)s].%(ext)s").string(), "none",
                                 "https://youtu.be/x"});
  // The record starts as Running even though the program has ended; polling the events is what
  // changes the state.
  return DownloadJob{std::move(rx), "https://youtu.be/x", "channels/<channel>/", {}, 0.0f, JobState::Running};
}

// One job run on this thread with a fake yt-dlp that runs `body`, after one poll.
Downloader after_fake_job(const std::string& body) {
  // The directory and the fake last only until this returns, so callers work from the log and
  // state in `d`, and may poll it again for late events.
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
      // std::get throws if the event is of yet another kind, so a new kind of event needs its own
      // branch above.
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
  // printf turns %% into one percent sign. CR LF is removed as a line ending, but a CR with no LF
  // after it remains part of the text. Progress is a fraction, so 42.5% gives 0.425.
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
  // The order between the two streams is not fixed, so each is compared by itself. An "ERROR:"
  // line on standard error does not make the job fail; the exit status does.
  std::vector<std::string> out, err;
  for (const auto& text : event_texts(*events))
    (text.starts_with("line:[stderr] ") ? err : out).push_back(text);
  EXPECT_EQ(out, (std::vector<std::string>{"line:out1", "line:out2", "finished:true"}));
  EXPECT_EQ(err, (std::vector<std::string>{"line:[stderr] err1", "line:[stderr] ERROR: x"}));
}

// 101 counts as success beside 0, while its neighbours 100 and 102 fail, as does death by a
// signal. The last case closes both outputs before exiting, so the end of output must not be taken
// for the end of the job.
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

// The first bad line and everything after it on that stream are dropped, while the exit status
// still sets the state. The third case shows that the streams are judged apart: standard error
// stops after e1, yet the output line arrives.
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
    // Standard error may still be arriving after the first poll, so the case that expects such a
    // line polls until it shows up.
    if (c.log.size() > 1) {
      ASSERT_TRUE(poll_until_logged(d, 0, c.log.back()));
    }
    auto log = log_lines(d.jobs[0]);
    // Puts output lines before standard error lines and keeps the order within each group, so the
    // comparison does not depend on how they interleaved.
    std::stable_partition(log.begin(), log.end(),
                          [](const std::string& l) { return !l.starts_with("[stderr]"); });
    EXPECT_EQ(log, c.log);
  }
}

TEST(RunDownloadJobTest, ReadsLinesLongerThanTheBuffer) {
  // tr turns 20000 zero bytes into one line of x, which must arrive unsplit, with the short line
  // after it intact.
  const auto d = after_fake_job("head -c 20000 /dev/zero | tr '\\000' x; echo; echo short");
  EXPECT_EQ(log_lines(d.jobs[0]), (std::vector<std::string>{std::string(20000, 'x'), "short"}));
}

#if !defined(__SANITIZE_ADDRESS__)
// Ends the process: status 0 when the job ended as it should.
[[noreturn]] void run_with_error_reader_refused(const std::filesystem::path& root) {
  // Must come before the job runs, so that starting the error reader fails. The refusal holds for
  // the rest of the process, which is why this runs in a child.
  refuse_new_threads();
  Downloader d;
  d.jobs.push_back(run_here(root));
  poll_download_jobs(d);
  const std::vector<std::string> want{
      "could not start the reader of yt-dlp's error output: Resource temporarily unavailable", "out1",
      "out2"};
  // The parent sees only the exit status, so both checks are folded into it. The message comes
  // first in the log, and the job still ends as Done.
  std::_Exit(d.jobs[0].state == JobState::Done && log_lines(d.jobs[0]) == want ? 0 : 1);
}

TEST(ThreadRefusalTest, ARefusedErrorReaderOnlyDropsStandardError) {
  // This style starts the test program afresh for the child instead of only forking, so the child
  // does not inherit a process that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir root;
  FakePrograms fake("yt-dlp", "echo out1; echo out2");
  EXPECT_EXIT(run_with_error_reader_refused(root.path()), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace qf
