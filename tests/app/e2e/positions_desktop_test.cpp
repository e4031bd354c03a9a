// The real binary under an Xvfb of its own playing with a player that speaks mpv's IPC:
// positions reach quillfern.db while nobody touches the window, and a quit by signal or by
// closing the window right after an answer still stores it.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "app/actions.hpp"
#include "app/support/desktop_session.hpp"
#include "app/support/harness.hpp"
#include "app/support/x11/close_window.hpp"
#include "database/database.hpp"
#include "support/fake_programs.hpp"
#include "unique_fd.hpp"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qf {
namespace {

using namespace std::chrono_literals;
using testing::FixtureLibrary;

constexpr double kFakeAnswer = 42.5;

// Started by the fake player's script with this binary: serves mpv's IPC on QF_FAKE_MPV_SOCKET,
// answering every request with kFakeAnswer, and marks each answer by creating QF_FAKE_MPV_MARK.
TEST(FakeMpvHelper, Serve) {
  const char* socket_path = std::getenv("QF_FAKE_MPV_SOCKET");
  const char* mark = std::getenv("QF_FAKE_MPV_MARK");
  if (socket_path == nullptr || mark == nullptr) GTEST_SKIP() << "only run as the fake player";
  ::unlink(socket_path);
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket_path, sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener.get(), 1), 0);
  pollfd waiting{listener.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&waiting, 1, 60000), 1);
  UniqueFd conn(::accept(listener.get(), nullptr, nullptr));
  ASSERT_TRUE(conn);
  const std::string answer = "{\"data\":42.5,\"request_id\":0,\"error\":\"success\"}\n";
  char buf[256];
  for (int round = 0; round < 100; ++round) {
    pollfd in{conn.get(), POLLIN, 0};
    if (::poll(&in, 1, 60000) != 1) break;
    const ssize_t n = ::recv(conn.get(), buf, sizeof buf, 0);
    if (n <= 0) break;  // the poller went away
    if (::send(conn.get(), answer.data(), answer.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(answer.size()))
      break;
    std::ofstream(mark) << round;
  }
  ::unlink(socket_path);
}

// The saved positions in the database file, read with a connection of our own.
PositionMap stored_positions(const std::filesystem::path& db_file) {
  auto db = open_database(db_file);
  if (!db) return {};
  return load_positions(*db).value_or(PositionMap{});
}

class PositionsDesktop : public testing::DesktopSession {
 protected:
  void SetUp() override {
    DesktopSession::SetUp();
    std::filesystem::create_directories(fixture.root() / "Chan");
  }
  void TearDown() override {
    DesktopSession::TearDown();
    testing::quit_mpv(player_socket_path(id));
  }
  // Starts the binary with `player` as its player command and clicks the clip's "▶ Play" once;
  // from then on nothing touches the window.
  void start_and_play(const std::filesystem::path& player) {
    fixture.write_config("[player]\ncommand = \"" + player.string() + "\"\n");
    const auto play = testing::centre_at_start(fixture.base(), "▶ Play");
    ASSERT_TRUE(play);
    ASSERT_FALSE(start_at_rest(fixture.base(), fixture.root()).empty())
        << testing::read_file(fixture.base() / "stderr.txt");
    click_at(*play);
  }
  [[nodiscard]] std::filesystem::path db_file() const { return fixture.root() / "quillfern.db"; }

  FixtureLibrary fixture;
  // A unique id per run: the socket lies in /tmp under the id.
  std::string id = "posdesk" + std::to_string(::getpid());
};

TEST_F(PositionsDesktop, PositionsOfRealMpvReachTheDatabaseWhileTheWindowIdles) {
  ASSERT_TRUE(testing::make_clip(fixture.root() / "Chan" / ("Clip [" + id + "].mkv"), 60));
  const testing::FakePrograms wrapper("mpv-null",
                                      "exec mpv --vo=null --ao=null --no-config --really-quiet \"$@\"");
  start_and_play(wrapper.dir() / "mpv-null");
  if (HasFatalFailure()) return;

  // No input from here on: the first answer comes about 5.5 s after the click.
  PositionMap stored;
  const auto deadline = std::chrono::steady_clock::now() + 12s;
  while (!stored.contains(id) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(200ms);
    stored = stored_positions(db_file());
  }
  ASSERT_TRUE(stored.contains(id)) << "no position stored within 12 s without input";
  EXPECT_GT(stored.at(id), 1.0);
  EXPECT_LT(stored.at(id), 60.0);
  EXPECT_FALSE(testing::wait_child(pid, 10ms)) << "the window closed by itself";
}

// How a quit reaches the app, and how the process ends then: as the signal would have ended
// it, or with status 0.
struct QuitCase {
  const char* name;
  int signal;  // 0: the window is asked to close, as a window manager does for its close button
  int status;  // the exit status, or -(signal)
};
constexpr QuitCase kQuitCases[] = {
    {"SIGTERM", SIGTERM, -SIGTERM},
    {"SIGINT", SIGINT, -SIGINT},
    {"window close", 0, 0},
};

TEST_F(PositionsDesktop, AQuitRightAfterAnAnswerKeepsIt) {
  std::ofstream(fixture.root() / "Chan" / ("Clip [" + id + "].mkv")) << "never decoded";
  const std::filesystem::path mark = fixture.base() / "answered";
  // The script's name holds "mpv", so the app passes the socket as its first argument.
  const testing::FakePrograms player(
      "fake-mpv",
      "socket=\"${1#--input-ipc-server=}\"\nexec env QF_FAKE_MPV_SOCKET=\"$socket\" QF_FAKE_MPV_MARK='" +
          mark.string() + "' '" + std::filesystem::read_symlink("/proc/self/exe").string() +
          "' --gtest_filter=FakeMpvHelper.Serve");
  for (const QuitCase& quit : kQuitCases) {
    SCOPED_TRACE(quit.name);
    std::filesystem::remove(db_file());
    std::filesystem::remove(mark);
    start_and_play(player.dir() / "fake-mpv");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(testing::wait_for_file(mark, 30s)) << "the fake player was never asked";
    if (quit.signal != 0) {
      ASSERT_EQ(::kill(pid, quit.signal), 0);
    } else {
      ASSERT_TRUE(testing::close_window_politely(xvfb.display(), window))
          << "the window does not take WM_DELETE_WINDOW";
    }
    const auto status = testing::wait_child(pid, 20s);
    if (!status) testing::stop_child(pid);
    pid = -1;
    EXPECT_EQ(status, std::optional(quit.status));
    EXPECT_EQ(stored_positions(db_file()), (PositionMap{{id, kFakeAnswer}}));
  }
}

}  // namespace
}  // namespace qf
