#include "app/ui/key_queue.hpp"

#include <bitset>

namespace qf {
namespace {

constexpr int kKeyCount = static_cast<int>(sizeof(ImGuiIO::KeysDown) / sizeof(bool));

// A modifier follows its keys; one whose keys are not known is left as it is.
void follow_keys(const ImGuiIO& io, const std::array<int, 2>& keys, bool& modifier) {
  bool known = false;
  bool down = false;
  for (int k : keys) {
    if (k < 0 || k >= kKeyCount) continue;
    known = true;
    down = down || io.KeysDown[k];
  }
  if (known) modifier = down;
}

}  // namespace

bool KeyQueue::is_modifier(int key) const {
  for (const std::array<int, 2>* keys :
       {&modifiers_.ctrl, &modifiers_.shift, &modifiers_.alt, &modifiers_.super})
    if ((*keys)[0] == key || (*keys)[1] == key) return true;
  return false;
}

void KeyQueue::push_key(int key, bool down) {
  if (key < 0 || key >= kKeyCount) return;
  events_.push_back({down ? Event::Kind::KeyDown : Event::Kind::KeyUp, key, 0});
}

void KeyQueue::push_char(ImWchar c) { events_.push_back({Event::Kind::Char, 0, c}); }

bool KeyQueue::hand_over(ImGuiIO& io) {
  std::bitset<kKeyCount> moved;
  bool pressed = false;
  while (!events_.empty()) {
    const Event& e = events_.front();
    if (e.kind == Event::Kind::Char) {
      // Characters after a press would reach a text field before that key does.
      if (pressed) break;
      io.AddInputCharacter(e.c);
    } else {
      if (moved[static_cast<std::size_t>(e.key)]) break;
      // A press is read with the modifiers as the frame leaves them: one let go after it
      // (xdotool releases Ctrl before the A of Ctrl+A) waits for the next frame.
      if (pressed && is_modifier(e.key)) break;
      moved[static_cast<std::size_t>(e.key)] = true;
      const bool down = e.kind == Event::Kind::KeyDown;
      pressed = pressed || down;
      io.KeysDown[e.key] = down;
    }
    events_.pop_front();
  }
  if (moved.none()) return !events_.empty();
  // As the GLFW backend does: modifiers follow their keys, which platforms report more reliably.
  follow_keys(io, modifiers_.ctrl, io.KeyCtrl);
  follow_keys(io, modifiers_.shift, io.KeyShift);
  follow_keys(io, modifiers_.alt, io.KeyAlt);
  follow_keys(io, modifiers_.super, io.KeySuper);
  return !events_.empty();
}

}  // namespace qf
