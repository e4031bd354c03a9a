// One real mpv (no video or audio output) playing a clip that ffmpeg makes:
// its positions reach LibraryApp.positions and the database through the poller.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/actions.hpp"
#include "app/library_app.hpp"
#include "app/support/child.hpp"
#include "app/support/harness.hpp"
#include "support/fake_programs.hpp"
#include "unique_fd.hpp"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qf {
namespace {

using namespace std::chrono_literals;

void send_quit(const std::filesystem::path& socket_path) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
  const std::string quit = "{\"command\":[\"quit\"]}\n";
  (void)::send(fd.get(), quit.data(), quit.size(), MSG_NOSIGNAL);
}

TEST(PlayerWithMpv, PositionsReachTheAppAndTheDatabase) {
  testing::FixtureLibrary fixture;
  const std::filesystem::path clip_dir = fixture.root() / "Chan";
  std::filesystem::create_directories(clip_dir);
  // A unique id per run: the socket lies in /tmp under the id.
  const std::string id = "mpvtest" + std::to_string(::getpid());
  const std::filesystem::path clip = clip_dir / ("Clip [" + id + "].mkv");
  const std::string made =
      testing::run_output({"sh", "-c",
                           "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=10 -t 30 -c:v mpeg4 '" +
                               clip.string() + "' && echo ok"},
                          {}, 60s);
  ASSERT_EQ(made, "ok\n");

  // The configured player is one program name whose name holds "mpv": a wrapper
  // that adds the null outputs and keeps the arguments the app passes.
  const testing::FakePrograms wrapper("mpv-null",
                                      "exec mpv --vo=null --ao=null --no-config --really-quiet \"$@\"");
  fixture.write_config("[player]\ncommand = \"" + (wrapper.dir() / "mpv-null").string() + "\"\n");

  testing::Harness harness;
  LibraryApp app = new_library_app_in(harness.ui(), fixture.base());
  harness.frame(app);
  play_video(app, clip, id);
  EXPECT_EQ(app.status, "Playing " + clip.filename().string());
  ASSERT_TRUE(app.position_updates.has_value());

  // First round: about 0.5 s to connect and 5 s to wait; bounded at 60 s.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!app.positions.contains(id) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
    harness.frame(app);
  }
  send_quit(player_socket_path(id));

  ASSERT_TRUE(app.positions.contains(id));
  EXPECT_GT(app.positions.at(id), 1.0);
  EXPECT_LT(app.positions.at(id), 30.0);
  auto stored = load_positions(app.db);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->at(id), app.positions.at(id));
}

}  // namespace
}  // namespace qf
