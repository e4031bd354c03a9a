#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "app/texture.hpp"

namespace qf {

// What a frame needs from the window shell: textures, the monotonic clock,
// and the repaint requests it hands back. The headless harness fills in fakes.
struct UiContext {
  TextureFactory* textures = nullptr;
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };

  bool repaint_now = false;
  std::optional<std::chrono::milliseconds> repaint_after;

  void request_repaint() { repaint_now = true; }
  void request_repaint_after(std::chrono::milliseconds delay) {
    if (!repaint_after || delay < *repaint_after) repaint_after = delay;
  }
};

}  // namespace qf
