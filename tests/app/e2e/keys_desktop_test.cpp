// The real binary under an Xvfb of its own, keys sent by xdotool 1 ms apart: no tap is lost.
// The filter field after the fast keys must look exactly as it does after typing its
// expected text slowly.

#include <gtest/gtest.h>

#include "app/library_app.hpp"
#include "app/support/child.hpp"
#include "app/support/harness.hpp"
#include "app/support/screenshot.hpp"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qf {
namespace {

using namespace std::chrono_literals;
using testing::FixtureLibrary;
using testing::Xvfb;

class KeysDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xvfb.ok()) GTEST_SKIP() << "Xvfb did not start";
  }
  void TearDown() override { testing::stop_child(pid); }
  void xdotool(std::vector<std::string> args) const {
    args.insert(args.begin(), {"env", "DISPLAY=" + xvfb.display(), "xdotool"});
    (void)testing::run_output(args);
  }
  RgbaImage at_rest() const { return testing::screenshot_at_rest(xvfb.display(), window, fixture.base() / "shot.png"); }
  Xvfb xvfb;
  FixtureLibrary fixture;
  pid_t pid = -1;
  std::string window;
};

std::vector<std::string> keys(std::vector<std::string> names) {
  names.insert(names.begin(), {"key", "--delay", "1"});
  return names;
}

TEST_F(KeysDesktop, TapsOneMillisecondApartAllReachTheFilter) {
  fixture.add_video("Chan", {.title = "alphabet soup", .id = "keys0000001"});
  fixture.add_video("Chan", {.title = "emo0001 night", .id = "keys0000002"});
  fixture.write_config();
  ImVec2 field;
  {
    testing::Harness h;
    LibraryApp layout = new_library_app_in(h.ui(), fixture.base());
    h.frames(layout, 3);
    const ItemRecord* filter = h.find("filter");
    ASSERT_NE(filter, nullptr);
    field = ImVec2((filter->min.x + filter->max.x) * 0.5f, (filter->min.y + filter->max.y) * 0.5f);
  }
  pid = testing::start_desktop(QUILLFERN_BINARY, xvfb.display(), fixture.base());
  ASSERT_GT(pid, 0);
  window = testing::wait_for_window(xvfb.display(), pid, "quillfern");
  ASSERT_FALSE(window.empty()) << testing::read_file(fixture.base() / "stderr.txt");
  (void)testing::wait_for_file(fixture.root() / "quillfern.db");
  ASSERT_GT(at_rest().width, 0);
  // The pointer stays on the field from here on: keys go to the window under it.
  xdotool({"mousemove", "--window", window, std::to_string(int(field.x)), std::to_string(int(field.y)), "click",
           "1"});

  xdotool({"type", "--delay", "40", "alphabet"});
  const RgbaImage typed = at_rest();
  ASSERT_GT(typed.width, 0);
  xdotool({"type", "--delay", "40", "XXXXXXXXXX"});
  const RgbaImage longer = at_rest();
  ASSERT_GT(longer.width, 0);
  EXPECT_GT(testing::changed_pixels(typed, longer, 0, 0, typed.width, typed.height), 0);
  xdotool(keys(std::vector<std::string>(10, "BackSpace")));
  const RgbaImage erased = at_rest();
  testing::keep_screenshot(fixture.base() / "shot.png", QUILLFERN_BUILD_DIR, "desktop-keys-erased.png");
  EXPECT_EQ(testing::changed_pixels(typed, erased, 0, 0, typed.width, typed.height), 0)
      << "the ten taps did not remove the ten characters";

  // Select all, erase and type anew, all 1 ms apart, against the same text typed slowly.
  xdotool({"key", "--delay", "60", "ctrl+a", "BackSpace"});
  xdotool({"type", "--delay", "40", "emo0001"});
  const RgbaImage slow = at_rest();
  xdotool({"key", "--delay", "60", "ctrl+a", "BackSpace"});
  xdotool({"type", "--delay", "40", "ref0002"});
  ASSERT_GT(at_rest().width, 0);
  xdotool(keys({"ctrl+a", "BackSpace", "e", "m", "o", "0", "0", "0", "1"}));
  const RgbaImage fast = at_rest();
  testing::keep_screenshot(fixture.base() / "shot.png", QUILLFERN_BUILD_DIR, "desktop-keys-replaced.png");
  EXPECT_EQ(testing::changed_pixels(slow, fast, 0, 0, slow.width, slow.height), 0)
      << "the fast keys left another text than emo0001";
  EXPECT_FALSE(testing::wait_child(pid, 10ms)) << "the window closed by itself";
}

}  // namespace
}  // namespace qf
