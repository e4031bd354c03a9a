// The real binary under an Xvfb of its own, keys sent by xdotool 1 ms apart: no tap is lost.
// The filter field after the fast keys must look exactly as it does after typing its
// expected text slowly.

#include <gtest/gtest.h>

#include "app/support/desktop_session.hpp"
#include "app/support/harness.hpp"
#include "app/support/screenshot.hpp"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qf {
namespace {

using namespace std::chrono_literals;
using testing::FixtureLibrary;

class KeysDesktop : public testing::DesktopSession {
 protected:
  RgbaImage at_rest() const {
    return testing::screenshot_at_rest(xvfb.display(), window, fixture.base() / "shot.png");
  }
  FixtureLibrary fixture;
};

std::vector<std::string> keys(std::vector<std::string> names) {
  names.insert(names.begin(), {"key", "--delay", "1"});
  return names;
}

TEST_F(KeysDesktop, TapsOneMillisecondApartAllReachTheFilter) {
  fixture.add_video("Chan", {.title = "alphabet soup", .id = "keys0000001"});
  fixture.add_video("Chan", {.title = "emo0001 night", .id = "keys0000002"});
  fixture.write_config();
  const auto field = testing::centre_at_start(fixture.base(), "filter");
  ASSERT_TRUE(field);
  ASSERT_FALSE(start_at_rest(fixture.base(), fixture.root()).empty())
      << testing::read_file(fixture.base() / "stderr.txt");
  // The pointer stays on the field from here on: keys go to the window under it.
  click_at(*field);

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
