#pragma once

// End-to-end tests of the real binary under an Xvfb of its own: skipped when Xvfb does not
// start, the binary stopped at the end.

#include <gtest/gtest.h>
#include <imgui.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/support/child.hpp"

namespace qf::testing {

class DesktopSession : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the binary in `cwd` (whose backup folder is `root`) and waits, bounded, for its window,
  // its database and a window at rest; the window's id, empty when it never showed.
  std::string start_at_rest(const std::filesystem::path& cwd, const std::filesystem::path& root);
  // xdotool on this display.
  void xdotool(std::vector<std::string> args) const;
  // Points at `at` in the window and clicks the first button there.
  void click_at(const ImVec2& at) const;

  Xvfb xvfb;
  pid_t pid = -1;
  std::string window;
};

// The centre of the item labelled `label` as the window lays out its first frames in `cwd`
// (the headless harness lays out the same panels with the same fonts); none when not drawn.
[[nodiscard]] std::optional<ImVec2> centre_at_start(const std::filesystem::path& cwd, std::string_view label);

}  // namespace qf::testing
