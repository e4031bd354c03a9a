// One real mpv (no video or audio output) playing a clip that ffmpeg makes:
// its positions reach LibraryApp.positions and the database through the poller.

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "app/actions.hpp"
#include "app/library_app.hpp"
#include "app/support/child.hpp"
#include "app/support/harness.hpp"
#include "support/fake_programs.hpp"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qf {
namespace {

using namespace std::chrono_literals;

TEST(PlayerWithMpv, PositionsReachTheAppAndTheDatabase) {
  testing::FixtureLibrary fixture;
  const std::filesystem::path clip_dir = fixture.root() / "Chan";
  std::filesystem::create_directories(clip_dir);
  // A unique id per run: the socket lies in /tmp under the id.
  const std::string id = "mpvtest" + std::to_string(::getpid());
  const std::filesystem::path clip = clip_dir / ("Clip [" + id + "].mkv");
  ASSERT_TRUE(testing::make_clip(clip, 30));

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
  testing::quit_mpv(player_socket_path(id));

  ASSERT_TRUE(app.positions.contains(id));
  EXPECT_GT(app.positions.at(id), 1.0);
  EXPECT_LT(app.positions.at(id), 30.0);
  auto stored = load_positions(app.db);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->at(id), app.positions.at(id));
}

}  // namespace
}  // namespace qf
