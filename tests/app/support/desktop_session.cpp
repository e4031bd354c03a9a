/*
 * Runs the built program on a private Xvfb display and sends it input through xdotool.
 * start_at_rest has to succeed before click_at, which needs the window id it stores.
 * centre_at_start finds where to click by laying out the same start folder in the headless
 * Harness.
 */
#include "app/support/desktop_session.hpp"

#include "app/library_app.hpp"
#include "app/support/harness.hpp"
#include "app/support/screenshot.hpp"

namespace qf::testing {

void DesktopSession::SetUp() {
  // Skipping here also skips the test body, but TearDown still runs, with pid at -1.
  if (!xvfb.ok()) GTEST_SKIP() << "Xvfb did not start";
}

void DesktopSession::TearDown() { stop_child(pid); }

std::string DesktopSession::start_at_rest(const std::filesystem::path& cwd,
                                          const std::filesystem::path& root) {
  pid = start_desktop(QUILLFERN_BINARY, xvfb.display(), cwd);
  if (pid <= 0) return {};
  window = wait_for_window(xvfb.display(), pid, "quillfern");
  if (window.empty()) return {};
  // The window maps before the app is built in it.
  (void)wait_for_file(root / "quillfern.db");
  if (screenshot_at_rest(xvfb.display(), window, cwd / "shot.png").width == 0) return {};
  return window;
}

void DesktopSession::xdotool(std::vector<std::string> args) const {
  args.insert(args.begin(), {"env", "DISPLAY=" + xvfb.display(), "xdotool"});
  (void)run_output(args);
}

// Coordinates count from the window's corner, and fractions are cut off: 100.5 becomes 100.
void DesktopSession::click_at(const ImVec2& at) const {
  xdotool(
      {"mousemove", "--window", window, std::to_string(int(at.x)), std::to_string(int(at.y)), "click", "1"});
}

std::optional<ImVec2> centre_at_start(const std::filesystem::path& cwd, std::string_view label) {
  Harness h;
  LibraryApp layout = new_library_app_in(h.ui(), cwd);
  h.frames(layout, 3);
  const ItemRecord* item = h.find(label);
  if (item == nullptr) return std::nullopt;
  return ImVec2((item->min.x + item->max.x) * 0.5f, (item->min.y + item->max.y) * 0.5f);
}

}  // namespace qf::testing
