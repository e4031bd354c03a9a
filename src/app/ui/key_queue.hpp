#pragma once

// Keyboard input as the window's callbacks report it, handed to ImGui frame by
// frame. ImGui 1.86 keeps only each key's state per frame, so a press and its
// release between two frames (a fast tap, xdotool, a loaded machine) would never
// be seen: the queue hands over at most one transition per key per frame, and
// holds typed characters and modifier changes back behind a key press of the same
// frame, because a text field takes the frame's characters before its keys and
// reads a press with the modifiers as the frame leaves them.

#include <imgui.h>

#include <array>
#include <deque>

namespace qf {

// The native key indices (into io.KeysDown) of the modifier keys, two of each.
struct ModifierKeys {
  std::array<int, 2> ctrl{-1, -1};
  std::array<int, 2> shift{-1, -1};
  std::array<int, 2> alt{-1, -1};
  std::array<int, 2> super{-1, -1};
};

class KeyQueue {
 public:
  explicit KeyQueue(ModifierKeys modifiers = {}) : modifiers_(modifiers) {}

  // A key went down or up; indices outside io.KeysDown are dropped.
  void push_key(int key, bool down);
  // A character typed, already in the form ImGui is given.
  void push_char(ImWchar c);

  // Hands this frame's share of the waiting input to `io` (call before ImGui::NewFrame);
  // true when more waits for the following frames.
  bool hand_over(ImGuiIO& io);
  [[nodiscard]] bool empty() const { return events_.empty(); }

 private:
  [[nodiscard]] bool is_modifier(int key) const;

  struct Event {
    enum class Kind : unsigned char { KeyDown, KeyUp, Char } kind;
    int key = 0;
    ImWchar c = 0;
  };
  ModifierKeys modifiers_;
  std::deque<Event> events_;
};

}  // namespace qf
