#include "app/ui/key_queue.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/ui/layout.hpp"
#include "app/support/harness.hpp"
#include "app/ui/widgets.hpp"

namespace qf {
namespace {

using testing::Harness;

// The harness maps ImGui's keys onto themselves; the control keys get two indices of their own.
constexpr int kLeftCtrl = 400;
constexpr int kRightCtrl = 401;
const ModifierKeys kModifiers{.ctrl = {kLeftCtrl, kRightCtrl}};

void tap(KeyQueue& q, int key) {
  q.push_key(key, true);
  q.push_key(key, false);
}

void push_text(KeyQueue& q, std::string_view ascii) {
  for (char c : ascii) q.push_char(static_cast<ImWchar>(c));
}

TEST(KeyQueue, OneTransitionPerKeyPerFrameAndCharactersNeverAheadOfAPress) {
  ImGuiIO io;  // a bare io: hand_over only writes the keys, modifiers and characters
  KeyQueue q(kModifiers);
  // Ctrl+A, then "x" typed: the chord's keys are down together in one frame; the typed
  // character waits until the frame after its key's press, as a text field reads characters
  // before keys.
  q.push_key(kLeftCtrl, true);
  tap(q, ImGuiKey_A);
  q.push_key(kLeftCtrl, false);
  q.push_key(ImGuiKey_X, true);
  q.push_char('x');
  q.push_key(ImGuiKey_X, false);

  EXPECT_TRUE(q.hand_over(io));  // frame 1: Ctrl and A down; A's release waits
  EXPECT_TRUE(io.KeyCtrl);
  EXPECT_TRUE(io.KeysDown[ImGuiKey_A]);
  EXPECT_TRUE(q.hand_over(io));  // frame 2: A and Ctrl up, X down; 'x' waits behind X's press
  EXPECT_FALSE(io.KeysDown[ImGuiKey_A]);
  EXPECT_FALSE(io.KeyCtrl);
  EXPECT_TRUE(io.KeysDown[ImGuiKey_X]);
  EXPECT_EQ(io.InputQueueCharacters.Size, 0);
  EXPECT_FALSE(q.hand_over(io));  // frame 3: 'x', and X up
  ASSERT_EQ(io.InputQueueCharacters.Size, 1);
  EXPECT_EQ(io.InputQueueCharacters[0], 'x');
  EXPECT_FALSE(io.KeysDown[ImGuiKey_X]);
  EXPECT_TRUE(q.empty());

  // As xdotool sends Ctrl+A: Ctrl let go before A. The press is still read with Ctrl down.
  q.push_key(kLeftCtrl, true);
  q.push_key(ImGuiKey_A, true);
  q.push_key(kLeftCtrl, false);
  q.push_key(ImGuiKey_A, false);
  EXPECT_TRUE(q.hand_over(io));
  EXPECT_TRUE(io.KeyCtrl && io.KeysDown[ImGuiKey_A]);
  EXPECT_FALSE(q.hand_over(io));
  EXPECT_FALSE(io.KeyCtrl || io.KeysDown[ImGuiKey_A]);

  // Characters before a press go in the press's frame; a key index beyond the table is dropped.
  io.InputQueueCharacters.resize(0);
  push_text(q, "ab");
  q.push_key(ImGuiKey_Backspace, true);
  q.push_key(100000, true);
  EXPECT_FALSE(q.hand_over(io));
  EXPECT_EQ(io.InputQueueCharacters.Size, 2);
  EXPECT_TRUE(io.KeysDown[ImGuiKey_Backspace]);
}

// A text field fed by a queue the way the window feeds ImGui: hand over, then draw the frame.
class QueuedField : public ::testing::Test {
 protected:
  void SetUp() override {
    h.frame(draw);
    ASSERT_TRUE(h.click("field", draw));
  }
  // Frames until the queue is empty (bounded), then one more so the field shows the result.
  void run_queue() {
    for (int i = 0; i < 200 && !q.empty(); ++i) {
      (void)q.hand_over(ImGui::GetIO());
      h.frame(draw);
    }
    h.frame(draw);
  }
  Harness h;
  KeyQueue q{kModifiers};
  std::string text;
  Harness::Draw draw = [this](UiContext& ui) {
    ui::begin_central_panel(ui);
    (void)ui::text_field(ui, "field", text, "", 300.0f);
    ui::end_central_panel(ui);
  };
};

TEST_F(QueuedField, TenBackspaceTapsBetweenTwoFramesRemoveTenCharacters) {
  push_text(q, "abcdefghijkl");
  run_queue();
  ASSERT_EQ(text, "abcdefghijkl");
  for (int i = 0; i < 10; ++i) tap(q, ImGuiKey_Backspace);
  run_queue();
  EXPECT_EQ(text, "ab");
}

TEST_F(QueuedField, SelectAllBackspaceAndRetypeArrivingAtOnceReplaceTheText) {
  push_text(q, "ref0002");
  run_queue();
  // Ctrl let go before A, as xdotool does.
  q.push_key(kLeftCtrl, true);
  q.push_key(ImGuiKey_A, true);
  q.push_key(kLeftCtrl, false);
  q.push_key(ImGuiKey_A, false);
  tap(q, ImGuiKey_Backspace);
  push_text(q, "emo0001");
  run_queue();
  EXPECT_EQ(text, "emo0001");
}

}  // namespace
}  // namespace qf
