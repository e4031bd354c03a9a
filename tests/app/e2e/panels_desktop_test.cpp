// The real binary under an Xvfb of its own, on a library with thumbnails: a
// screenshot of the panels, and a real click on a channel row.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "app/library_app.hpp"
#include "app/support/child.hpp"
#include "app/support/harness.hpp"
#include "app/support/screenshot.hpp"
#include "app/support/test_images.hpp"
#include "database/database.hpp"
#include "support/scoped_env.hpp"

namespace qf {
namespace {

using namespace std::chrono_literals;
using testing::changed_pixels;
using testing::FixtureLibrary;
using testing::Xvfb;

class PanelsDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xvfb.ok()) GTEST_SKIP() << "Xvfb did not start";
  }
  void TearDown() override { testing::stop_child(pid); }
  std::vector<std::string> x(std::vector<std::string> argv) const {
    argv.insert(argv.begin(), {"env", "DISPLAY=" + xvfb.display()});
    return argv;
  }
  std::string wait_for_window() { return testing::wait_for_window(xvfb.display(), pid, "quillfern"); }
  RgbaImage screenshot(const std::string& window, const std::filesystem::path& file) const {
    return testing::screenshot(xvfb.display(), window, file);
  }
  Xvfb xvfb;
  pid_t pid = -1;
};

void add_with_thumbnail(FixtureLibrary& fixture, const std::string& channel, FixtureLibrary::VideoSpec spec,
                        const std::string& ext, const RgbaImage& image) {
  const auto media = fixture.add_video(channel, spec);
  const auto thumb = media.parent_path() / fmt::format("{} [{}].{}", spec.title, spec.id, ext);
  if (ext == "jpg") testing::write_bytes(thumb, testing::encode_jpeg(image));
  if (ext == "webp") testing::write_bytes(thumb, testing::encode_webp(image));
  if (ext == "png") testing::write_bytes(thumb, testing::encode_png(image));
}

TEST_F(PanelsDesktop, ScreenshotAndAChannelClick) {
  FixtureLibrary fixture;
  add_with_thumbnail(fixture, "Alpha Channel",
                     {.title = "Sunrise over the bay",
                      .id = "alpha000001",
                      .duration = 754.0,
                      .channel_url = "https://www.youtube.com/@alpha"},
                     "jpg", testing::gradient_image(1280, 720));
  add_with_thumbnail(fixture, "Alpha Channel",
                     {.title = "Night drive 💬", .id = "alpha000002", .duration = 3725.0}, "webp",
                     testing::solid_image(640, 360, 40, 70, 160));
  add_with_thumbnail(fixture, "Alpha Channel",
                     {.title = "Playlist clip", .id = "alpha000003", .playlist = "Trips", .duration = 61.0},
                     "png", testing::gradient_image(120, 90));
  fixture.add_video("Beta Channel", {.title = "No thumbnail here", .id = "beta0000001", .duration = 5.0});
  fixture.add_video("Beta Channel",
                    {.title = "Only an info file", .id = "beta0000002", .media = false, .duration = 42.0});
  fixture.write_config();

  // Where the sidebar row lies: the headless harness lays out the same panels with the same fonts.
  ImVec2 row_centre;
  {
    testing::Harness h;
    LibraryApp layout = new_library_app_in(h.ui(), fixture.base());
    h.frames(layout, 3);
    const ItemRecord* row = h.find("Beta Channel  (2 · 0 KB)");
    ASSERT_NE(row, nullptr);
    row_centre = ImVec2((row->min.x + row->max.x) * 0.5f, (row->min.y + row->max.y) * 0.5f);
  }

  pid = testing::start_desktop(QUILLFERN_BINARY, xvfb.display(), fixture.base());
  ASSERT_GT(pid, 0);
  const std::string window = wait_for_window();
  ASSERT_FALSE(window.empty()) << testing::read_file(fixture.base() / "stderr.txt");

  // Thumbnails load over the first frames by themselves; then the window rests. The window
  // maps before the app is built in it, so wait (bounded) for the database and for two
  // screenshots in a row that agree and are not a blank window.
  (void)testing::wait_for_file(fixture.root() / "quillfern.db");
  // Screenshots are taken in the fixture's folder; the two compared are kept in the build folder.
  const auto shot = fixture.base() / "shot.png";
  const RgbaImage before = testing::screenshot_at_rest(xvfb.display(), window, shot);
  ASSERT_GT(before.width, 0) << "the window never came to rest";
  testing::keep_screenshot(shot, QUILLFERN_BUILD_DIR, "desktop-panels.png");
  ASSERT_EQ(before.width, 1280);
  ASSERT_EQ(before.height, 820);

  (void)testing::run_output(x({"xdotool", "mousemove", "--window", window, std::to_string(int(row_centre.x)),
                               std::to_string(int(row_centre.y)), "click", "1"}));
  // The central list now shows Beta's two cards instead of the three of the whole library.
  int central = 0;
  for (int i = 0; i < 120 && central <= 5000; ++i) {
    std::this_thread::sleep_for(250ms);
    const RgbaImage after = screenshot(window, shot);
    ASSERT_EQ(after.width, 1280);
    central = changed_pixels(before, after, 260, 60, 1280, 820);
  }
  testing::keep_screenshot(shot, QUILLFERN_BUILD_DIR, "desktop-panels-beta.png");
  EXPECT_GT(central, 5000);
  EXPECT_FALSE(testing::wait_child(pid, 10ms)) << "the window closed by itself";
}

// The window at its smallest with every panel open, a video playing and a finished download,
// on titles, channel names and log lines longer than any panel: the screenshot is for the eye,
// the harness check of the same layout is CrowdedWindow in layout_test.
TEST_F(PanelsDesktop, SmallestWindowWithEveryPanelOpen) {
  FixtureLibrary fixture;
  const std::string channel = "The Extraordinarily Long-Winded Retro Hardware Restoration Channel";
  const std::string title =
      "I Bought 100 Broken Game Boys and Tried to Fix Every Single One of Them Over One Long Weekend";
  add_with_thumbnail(fixture, channel,
                     {.title = title,
                      .id = "trPOuYMR-M8",
                      .duration = 3725.0,
                      .channel_url = "https://www.youtube.com/@retro",
                      .description = "A description."},
                     "jpg", testing::gradient_image(640, 360));
  fixture.add_video(channel, {.title = title + " (part two)", .id = "part2part2x", .duration = 61.0});
  fixture.add_video("Short", {.title = "Ice Cream", .id = "icecream001", .duration = 61.0});
  {
    auto db = open_database(fixture.root() / "quillfern.db");
    ASSERT_TRUE(db);
    ASSERT_TRUE(save_position(*db, "trPOuYMR-M8", 1200.0));
  }
  // A yt-dlp that prints long lines and succeeds; a player that exits at once.
  const std::filesystem::path bin = fixture.base() / "bin";
  std::filesystem::create_directories(bin);
  {
    std::ofstream script(bin / "yt-dlp");
    script << "#!/bin/sh\nfor i in 1 2 3; do echo \"[download] Destination: " << channel << "/" << title
           << " [trPOuYMR-M8].f13$i.mp4\"; done\nexit 0\n";
  }
  std::filesystem::permissions(bin / "yt-dlp", std::filesystem::perms::owner_all);
  fixture.write_config("[player]\ncommand = \"true\"\n");
  const std::string url = "https://www.youtube.com/@TheExtraordinarilyLongWindedRetroHardwareRestoration";

  // The harness runs the same yt-dlp as the window.
  const testing::ScopedEnv path("PATH", bin.string() + ":" + std::string(getenv("PATH")));
  testing::Harness h(ImVec2(800, 500));
  LibraryApp layout = new_library_app_in(h.ui(), fixture.base());
  h.frames(layout, 3);

  pid = testing::start_desktop(QUILLFERN_BINARY, xvfb.display(), fixture.base());
  ASSERT_GT(pid, 0);
  const std::string window = wait_for_window();
  ASSERT_FALSE(window.empty()) << testing::read_file(fixture.base() / "stderr.txt");
  (void)testing::run_output(x({"xdotool", "windowsize", window, "800", "500"}));

  const auto shot = fixture.base() / "shot.png";
  // Waits (bounded) until two screenshots in a row agree.
  const auto rest = [&] { return testing::screenshot_at_rest(xvfb.display(), window, shot); };

  // A click on the item of this label, in the harness and in the real window alike.
  const auto click = [&](const std::string& label) {
    const ItemRecord* item = h.find(label);
    if (item == nullptr) return false;
    const ImVec2 c((item->min.x + item->max.x) * 0.5f, (item->min.y + item->max.y) * 0.5f);
    (void)testing::run_output(x({"xdotool", "mousemove", "--window", window, std::to_string(int(c.x)),
                                 std::to_string(int(c.y)), "click", "1"}));
    h.click(label, layout);
    h.frames(layout, 3);
    (void)rest();
    return true;
  };
  const auto type = [&](const std::string& text) {
    (void)testing::run_output(x({"xdotool", "type", "--delay", "5", text}));
    h.type_text(text);
    h.frames(layout, 3);
    (void)rest();
  };

  RgbaImage image = rest();
  ASSERT_EQ(image.width, 800);
  ASSERT_EQ(image.height, 500);
  ASSERT_TRUE(click("⬇ Downloads"));
  ASSERT_TRUE(click("download_url"));
  type(url);
  ASSERT_TRUE(click("⬇  Start download"));
  for (int i = 0; i < 100 && !h.has_item("done"); ++i) {
    std::this_thread::sleep_for(100ms);
    h.frame(layout);
  }
  h.frames(layout, 3);
  ASSERT_TRUE(click("output log"));
  ASSERT_TRUE(click("▶"));  // the first card's (short in the narrow list), which also selects it
  (void)testing::run_output(x({"xdotool", "mousemove", "--window", window, "400", "5"}));
  (void)rest();
  testing::keep_screenshot(shot, QUILLFERN_BUILD_DIR, "desktop-800x500-panels.png");
  ASSERT_TRUE(click("⚙ Settings"));
  // The pointer rests on the settings window's title, away from every item.
  (void)testing::run_output(x({"xdotool", "mousemove", "--window", window, "400", "5"}));
  image = rest();
  testing::keep_screenshot(shot, QUILLFERN_BUILD_DIR, "desktop-800x500-all-panels.png");
  EXPECT_EQ(image.width, 800);
  EXPECT_EQ(image.height, 500);
  EXPECT_TRUE(h.has_item("✖ clear position"));
  EXPECT_TRUE(h.has_item("Apply & Save"));
  EXPECT_FALSE(testing::wait_child(pid, 10ms)) << "the window closed by itself";
}

}  // namespace
}  // namespace qf
