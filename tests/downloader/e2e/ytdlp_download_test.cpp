/*
 * Downloads a small clip with the real yt-dlp from a local web server and checks the files, the
 * archive entry and what the library scanner makes of them. ffmpeg makes the clip, FileServer
 * serves its folder, and the Downloader is polled until its job ends. A second download of the
 * same URL must then finish through the archive. The environment and the working folder are set
 * before the first child process starts, because children inherit both. The test needs python3,
 * ffmpeg and yt-dlp on the machine.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "downloader/downloader.hpp"
#include "downloader/support/job_polling.hpp"
#include "library/scanner.hpp"
#include "process.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qf {
namespace {

using downloader_test::poll_until_finished;
using qf::testing::ScopedEnv;
using qf::testing::TempDir;

// Serves a folder on 127.0.0.1 at a port of the system's choice, prints that port and logs nothing
// (an unread error pipe would fill up).
constexpr const char* kServer = R"(
import functools, http.server, sys
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
handler = functools.partial(Quiet, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
print(server.server_address[1], flush=True)
server.serve_forever()
)";

// Owns the server process from construction to destruction. A failed start is reported through
// error(), and a process that started but printed no port leaves port() empty, so a caller has to
// check both.
class FileServer {
 public:
  explicit FileServer(const std::filesystem::path& dir) {
    auto child = spawn_piped("python3", {"-c", kServer, dir.string()});
    if (!child) {
      error_ = child.error().text;
      return;
    }
    pid_ = child->pid;
    // Held for as long as the child runs; with the read end closed, anything the child wrote to
    // its error stream would fail.
    stderr_ = std::move(child->stderr_pipe);
    stdout_.emplace(std::move(child->stdout_pipe));
    // Blocks until the server prints its port. The server does that after its socket is listening,
    // so a client can connect as soon as this line has arrived.
    if (auto line = stdout_->next_line()) port_ = *line;
  }
  // A copy would signal and wait for the same process a second time.
  FileServer(const FileServer&) = delete;
  FileServer& operator=(const FileServer&) = delete;
  ~FileServer() {
    // pid_ is still -1 when the start failed, and kill with -1 would signal every process this
    // user may signal. The signal has to come before the wait, as the server never ends by itself.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      (void)wait_child_success(pid_, {0});
    }
  }
  [[nodiscard]] const std::string& port() const { return port_; }
  [[nodiscard]] const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::optional<LineReader> stdout_;
  UniqueFd stderr_;
  std::string port_;
  std::string error_;
};

std::string joined(const DownloadJob& job) {
  std::string text;
  for (const auto& line : job.log) text += line + "\n";
  return text;
}

// Looks for the part inside single log lines, so text that spans two lines is not found.
bool logged(const DownloadJob& job, std::string_view part) {
  for (const auto& line : job.log) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

// Changes the working folder until destroyed; yt-dlp reads a yt-dlp.conf it finds there.
class ScopedWorkingDir {
 public:
  // The old folder is stored by the initializer, before the body changes it.
  explicit ScopedWorkingDir(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ScopedWorkingDir(const ScopedWorkingDir&) = delete;
  ScopedWorkingDir& operator=(const ScopedWorkingDir&) = delete;
  ~ScopedWorkingDir() {
    // The overload with an error code does not throw on failure; an exception leaving a destructor
    // would end the test program.
    std::error_code ignored;
    std::filesystem::current_path(old_, ignored);
  }

 private:
  std::filesystem::path old_;
};

TEST(YtDlpDownloadTest, DownloadsAPlainFileOnceIntoTheChannelFolder) {
  TempDir work;
  const auto www = work.path() / "www";
  const auto home = work.path() / "home";
  const auto root = work.path() / "channels";
  std::filesystem::create_directories(www);
  std::filesystem::create_directories(home);

  // No user configuration and no proxy: yt-dlp must talk to our server only.
  ScopedEnv home_env("HOME", home.string());
  // With this unset, the configuration folder falls back to one below HOME, which is the empty
  // folder made above.
  ScopedEnv xdg_config("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv xdg_cache("XDG_CACHE_HOME", (home / ".cache").string());
  // Both spellings are cleared because programs differ in which one they read.
  ScopedEnv proxy1("http_proxy", std::nullopt), proxy2("HTTP_PROXY", std::nullopt);
  ScopedEnv proxy3("https_proxy", std::nullopt), proxy4("HTTPS_PROXY", std::nullopt);
  ScopedEnv proxy5("all_proxy", std::nullopt), proxy6("ALL_PROXY", std::nullopt);
  // Declared after the temporary folder and so destroyed before it: the process has left this
  // folder by the time TempDir goes.
  ScopedWorkingDir cwd(home);

  {
    auto ffmpeg = spawn_piped(
        "ffmpeg", {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                   "testsrc=duration=2:size=160x120:rate=10", "-c:v", "mpeg4", (www / "clip.mp4").string()});
    ASSERT_TRUE(ffmpeg.has_value()) << ffmpeg.error().text;
    // The error pipe is read to its end before the wait. If it filled up unread, ffmpeg would
    // block on writing and the wait would never return.
    LineReader err(std::move(ffmpeg->stderr_pipe));
    std::string messages;
    while (auto line = err.next_line()) messages += *line + "\n";
    ASSERT_TRUE(wait_child_success(ffmpeg->pid, {0})) << messages;
  }

  FileServer server(www);
  // The first check catches a python3 that could not be started, the second one that started but
  // gave no port.
  ASSERT_TRUE(server.error().empty()) << server.error();
  ASSERT_FALSE(server.port().empty());
  const std::string url = "http://127.0.0.1:" + server.port() + "/clip.mp4";
  const auto kind = classify_url(url);
  ASSERT_EQ(kind, UrlKind::other());

  Downloader downloader{{}, root, "none"};
  start_download(downloader, url, kind);
  ASSERT_TRUE(poll_until_finished(downloader)) << joined(downloader.jobs[0]);
  // Read only before the second start_download, which adds another entry to jobs.
  const auto& first = downloader.jobs[0];
  ASSERT_EQ(first.state, JobState::Done) << joined(first);
  EXPECT_GT(first.progress, 0.0f);
  EXPECT_TRUE(logged(first, "[download] Destination: ")) << joined(first);

  // A plain file has no channel information, and yt-dlp writes NA for a field it does not know.
  const auto folder = root / "NA";
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "clip [clip].mp4")) << joined(first);
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "clip [clip].info.json")) << joined(first);
  std::ifstream archive(root / "archive.txt");
  std::stringstream archived;
  archived << archive.rdbuf();
  // An archive line is the extractor's name and the video's id; for a plain file the id is the
  // file name without its extension.
  EXPECT_EQ(archived.str(), "generic clip\n");

  // The names are the ones the scanner reads back: one channel holding the one video.
  const auto channels = scan_library(root);
  // archive.txt lies in the same root but is a file, so it adds no channel.
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0].name, "NA");
  ASSERT_EQ(channels[0].videos.size(), 1u);
  const Video& video = channels[0].videos[0];
  EXPECT_EQ(video.id, "clip");
  EXPECT_EQ(video.title, "clip");
  EXPECT_EQ(video.video_path(), folder / "clip [clip].mp4");

  // The archive stops the repeat at once; that is not a failure.
  start_download(downloader, url, kind);
  ASSERT_TRUE(poll_until_finished(downloader)) << joined(downloader.jobs[1]);
  const auto& second = downloader.jobs[1];
  EXPECT_EQ(second.state, JobState::Done) << joined(second);
  EXPECT_TRUE(logged(second, "already been recorded in the archive")) << joined(second);
}

}  // namespace
}  // namespace qf
