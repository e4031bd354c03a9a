// The real binary under an Xvfb of its own (Mesa's software OpenGL).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>

#include "app/support/child.hpp"
#include "app/support/harness.hpp"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qf {
namespace {

using namespace std::chrono_literals;
using testing::FixtureLibrary;
using testing::Xvfb;

// Holds the display and the started program for one test. The pid is kept in the fixture so that
// TearDown stops the program even when a failed ASSERT leaves the test early; -1 means that none
// was started.
class DesktopWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xvfb.ok()) GTEST_SKIP() << "Xvfb did not start";
  }
  void TearDown() override { testing::stop_child(pid); }
  pid_t start(const std::filesystem::path& cwd) {
    pid = testing::start_desktop(QUILLFERN_BINARY, xvfb.display(), cwd);
    return pid;
  }
  // Puts env and a DISPLAY setting in front of a command, so that X tools talk to this test's Xvfb
  // and not to a display the test run may have inherited.
  std::vector<std::string> x(std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"env", "DISPLAY=" + xvfb.display()});
    return argv;
  }
  std::string wait_for_window() { return testing::wait_for_window(xvfb.display(), pid, "quillfern"); }
  Xvfb xvfb;
  pid_t pid = -1;
};

// Returns the processor time a process has used so far, user plus system, in clock ticks. The
// process must still exist, since the parsing counts on its stat line being there.
long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The program name stands in brackets and may itself hold spaces or brackets, so the search is
  // for the last ')'. Skipping it and the space after it lands on field 3: "42 (a b) S 1" leaves
  // "S 1".
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long utime = 0;
  long stime = 0;
  // i is the field's number in the stat line, counted from 1; 14 is user time and 15 is system
  // time.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

TEST_F(DesktopWindow, OpensTitledAtItsSizeWithItsMinimumAndDrawsTheLibrary) {
  FixtureLibrary fixture;
  fixture.add_video("Some Channel", {.title = "A first video", .id = "vid00000001", .duration = 75.0});
  fixture.add_video("Some Channel", {.title = "Second 🔍 one", .id = "vid00000002", .playlist = "A list"});
  fixture.write_config();
  ASSERT_GT(start(fixture.base()), 0);
  const std::string window = wait_for_window();
  ASSERT_FALSE(window.empty()) << testing::read_file(fixture.base() / "stderr.txt");

  const std::string info = testing::run_output(x({"xwininfo", "-id", window}));
  EXPECT_THAT(info, ::testing::HasSubstr("Width: 1280"));
  EXPECT_THAT(info, ::testing::HasSubstr("Height: 820"));
  EXPECT_THAT(info, ::testing::HasSubstr("\"quillfern\""));
  // Without a window manager nothing enforces size hints: the hint itself is what refuses 800 x 500.
  const std::string hints = testing::run_output(x({"xprop", "-id", window, "WM_NORMAL_HINTS", "WM_CLASS"}));
  EXPECT_THAT(hints, ::testing::HasSubstr("minimum size: 800 by 500"));
  EXPECT_THAT(hints, ::testing::HasSubstr("\"quillfern\""));

  // Idle: no frames are drawn without input, so the process takes (next to) no CPU.
  // The window maps before the app is built in it: first wait for the database, then
  // for the start-up work to end (bounded), so a slow start is not taken for busyness.
  (void)testing::wait_for_file(fixture.root() / "quillfern.db");
  ASSERT_TRUE(std::filesystem::exists(fixture.root() / "quillfern.db"));
  // Up to 120 rounds of half a second, about a minute, ending at the first round that used no more
  // than one tick.
  for (int i = 0; i < 120; ++i) {
    const long start = cpu_ticks(pid);
    std::this_thread::sleep_for(500ms);
    if (cpu_ticks(pid) - start <= 1) break;
  }
  const long before = cpu_ticks(pid);
  std::this_thread::sleep_for(2000ms);
  const long idle_ticks = cpu_ticks(pid) - before;
  // At the usual 100 ticks per second, 10 ticks in two seconds is 5% of one processor, which
  // leaves room for stray wake-ups but not for steady drawing.
  EXPECT_LE(idle_ticks, 10) << "busy while idle";

  const std::filesystem::path shot = std::filesystem::path(QUILLFERN_BUILD_DIR) / "desktop-window.png";
  // A picture from an earlier run would satisfy the checks below, so it is removed first.
  std::filesystem::remove(shot);
  (void)testing::run_output({"import", "-display", xvfb.display(), "-window", window, shot.string()});
  ASSERT_TRUE(std::filesystem::exists(shot));
  EXPECT_GT(std::filesystem::file_size(shot), 2000u);
  // wait_child gives a status only if the process has ended; an empty result after 10 ms means it
  // is still running.
  EXPECT_FALSE(testing::wait_child(pid, 10ms)) << "the window closed by itself";
}

TEST_F(DesktopWindow, WithoutConfigItWarnsAndCreatesChannels) {
  const testing::TempDir temp("qf-noconfig");
  const std::filesystem::path& dir = temp.path();
  ASSERT_GT(start(dir), 0);
  EXPECT_FALSE(wait_for_window().empty());
  // The window shows before the application is built in it.
  (void)testing::wait_for_file(dir / "channels" / "quillfern.db", 30s);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "channels"));
  EXPECT_TRUE(std::filesystem::exists(dir / "channels" / "quillfern.db"));
  EXPECT_FALSE(std::filesystem::exists(dir / "config.toml"));
  // MatchesRegex has to match the whole text, so this also proves that nothing else was written to
  // stderr.
  EXPECT_THAT(testing::read_file(dir / "stderr.txt"),
              ::testing::MatchesRegex("Warning: failed to load config.toml: .+\\. Using defaults\\.\n"));
  // Stopped here because temp is deleted when the test body ends, before TearDown runs. Resetting
  // pid keeps TearDown from stopping the same number again, which the system could have given to
  // another process.
  testing::stop_child(pid);
  pid = -1;
}

// Needs no Xvfb, hence no fixture. Both display variables are removed, so neither X11 nor Wayland
// offers a place for a window.
TEST(DesktopWithoutDisplay, PrintsTheErrorAndExitsOne) {
  const testing::TempDir temp("qf-nodisplay");
  const std::filesystem::path& dir = temp.path();
  testing::ChildOptions options;
  options.cwd = dir;
  options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
  options.stderr_file = dir / "stderr.txt";
  const pid_t pid = testing::start_child({QUILLFERN_BINARY}, options);
  ASSERT_GT(pid, 0);
  const auto status = testing::wait_child(pid, 60s);
  // No status means the minute ran out: the program is stopped, and the comparison with 1 then
  // fails.
  if (!status) testing::stop_child(pid);
  EXPECT_EQ(status, std::optional(1));
  const std::string err = testing::read_file(dir / "stderr.txt");
  EXPECT_THAT(err, ::testing::StartsWith("Error: "));
  EXPECT_THAT(err, ::testing::EndsWith("\n"));
  // The bare prefix and newline are 8 characters, so anything longer carries an actual message.
  EXPECT_GT(err.size(), std::string("Error: \n").size());
  EXPECT_FALSE(std::filesystem::exists(dir / "channels"));  // the app is made only once the window exists
}

}  // namespace
}  // namespace qf
