/*
 * Draws panels, a floating window and rows of buttons through the harness, then compares window
 * rectangles and recorded items with the expected pixel positions. The panel tests share one shell
 * and look its windows up by name. Input is simulated as mouse events with frames drawn in
 * between, and positions are read after several frames, once the layout has settled.
 */
#include "app/layout.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>

#include "app/support/harness.hpp"
#include "app/widgets.hpp"

namespace qf {
namespace {

using testing::Harness;

// An unknown name gives an all-zero rectangle, so a size check fails instead of the test crashing
// on null.
ImRect window_rect(const char* name) {
  ImGuiWindow* w = ImGui::FindWindowByName(name);
  return w != nullptr ? w->Rect() : ImRect();
}

// Top bar, resizable left and right panels, a bottom panel and the centre, as the frame lays them out.
void draw_shell(UiContext& ui) {
  // The order of the panels decides who gets the corners, as each takes its edge from the space
  // still left. The top bar spans all 1280 pixels; the bottom panel comes after both sides and
  // gets 1280 - 230 - 380 = 670. The size 0 makes the top bar as tall as its content.
  ui::begin_panel(ui, "top", {ui::Edge::Top, 0.0f, false, 0.0f});
  ui::label(ui, "top bar");
  ui::end_panel(ui);
  ui::begin_panel(ui, "left", {ui::Edge::Left, 230.0f, true, ui::kMinSidePanelWidth});
  (void)ui::button(ui, "in left");
  ui::end_panel(ui);
  ui::begin_panel(ui, "right", {ui::Edge::Right, 380.0f, true, ui::kMinSidePanelWidth});
  ui::end_panel(ui);
  ui::begin_panel(ui, "bottom", {ui::Edge::Bottom, 220.0f, true, 80.0f});
  ui::end_panel(ui);
  ui::begin_central_panel(ui);
  (void)ui::button(ui, "in centre");
  ui::end_central_panel(ui);
}

// The frame before the press lets the panel edge become hovered, so that the press grabs it. The
// second frame after the release lays the windows out with the final size before a test reads
// them.
void drag(Harness& h, ImVec2 from, ImVec2 to) {
  h.move_mouse(from);
  h.frame(draw_shell);
  h.mouse_button(0, true);
  h.frame(draw_shell);
  h.move_mouse(to);
  h.frame(draw_shell);
  h.mouse_button(0, false);
  h.frame(draw_shell);
  h.frame(draw_shell);
}

TEST(Layout, PanelsTakeTheEdgesInOrderAndTheCentreTheRest) {
  Harness h(ImVec2(1280, 820));
  // ImGui fits a window to the content measured in the frame before, so the top bar's height can't
  // be read after a single frame.
  for (int i = 0; i < 3; ++i) h.frame(draw_shell);
  const ImRect top = window_rect("top");
  const ImRect left = window_rect("left");
  const ImRect right = window_rect("right");
  const ImRect bottom = window_rect("bottom");
  const ImRect centre = window_rect("central");
  EXPECT_EQ(top.Min.y, 0.0f);
  EXPECT_EQ(top.GetWidth(), 1280.0f);
  EXPECT_GT(top.GetHeight(), 10.0f);
  EXPECT_LT(top.GetHeight(), 80.0f);  // as tall as its content
  EXPECT_EQ(left.Min.y, top.Max.y);
  EXPECT_EQ(left.GetWidth(), 230.0f);
  EXPECT_EQ(left.Max.y, 820.0f);
  EXPECT_EQ(right.GetWidth(), 380.0f);
  EXPECT_EQ(right.Max.x, 1280.0f);
  EXPECT_EQ(bottom.Min.x, left.Max.x);  // between the side panels
  EXPECT_EQ(bottom.Max.x, right.Min.x);
  EXPECT_EQ(bottom.GetHeight(), 220.0f);
  EXPECT_EQ(centre.Min.x, left.Max.x);
  EXPECT_EQ(centre.Min.y, top.Max.y);
  EXPECT_EQ(centre.Max.x, right.Min.x);
  EXPECT_EQ(centre.Max.y, bottom.Min.y);
  EXPECT_TRUE(h.has_item("in centre"));
}

TEST(Layout, DraggingInnerEdgesResizesDownToTheMinimums) {
  Harness h(ImVec2(1280, 820));
  for (int i = 0; i < 3; ++i) h.frame(draw_shell);
  const float top = window_rect("top").Max.y;
  // The press lands 2 pixels inside the left panel's edge at 230. The pointer then travels 72
  // pixels to 300, and the tolerance of 3 covers the grab offset.
  drag(h, ImVec2(228, 400), ImVec2(300, 400));
  EXPECT_NEAR(ui::panel_size(h.ui(), "left"), 300.0f, 3.0f);
  EXPECT_NEAR(window_rect("left").GetWidth(), 300.0f, 3.0f);
  // The edge has moved, so its place is read again. The target x = 10 asks for far less than the
  // minimum width, and the size has to stop at exactly 96.
  drag(h, ImVec2(window_rect("left").Max.x - 2, 400), ImVec2(10, 400));
  EXPECT_EQ(ui::panel_size(h.ui(), "left"), 96.0f);
  drag(h, ImVec2(window_rect("right").Min.x + 2, 400), ImVec2(1270, 400));
  EXPECT_EQ(ui::panel_size(h.ui(), "right"), 96.0f);
  // Releasing at y = 815 would leave 820 - 815 = 5 pixels, so the panel stops at its minimum of
  // 80.
  drag(h, ImVec2(640, window_rect("bottom").Min.y + 2), ImVec2(640, 815));
  EXPECT_EQ(ui::panel_size(h.ui(), "bottom"), 80.0f);
  EXPECT_EQ(window_rect("bottom").GetHeight(), 80.0f);
  // Growing again from the minimum shows that the edge can still be grabbed: 820 - 500 = 320.
  drag(h, ImVec2(640, window_rect("bottom").Min.y + 2), ImVec2(640, 500));
  EXPECT_NEAR(ui::panel_size(h.ui(), "bottom"), 320.0f, 3.0f);
  EXPECT_EQ(window_rect("top").Max.y, top);  // the top bar never moves
}

TEST(Layout, FloatingWindowHasItsWidthAndCloseButton) {
  Harness h;
  bool open = true;
  // The window gets open by reference and clears it when closed. The end call stands outside the
  // inner if, so it runs even when the begin call returns false.
  const auto draw = [&open](UiContext& ui) {
    ui::begin_central_panel(ui);
    ui::end_central_panel(ui);
    if (open) {
      if (ui::begin_floating_window(ui, "⚙ Settings", open, 480.0f)) ui::label(ui, "body");
      ui::end_floating_window(ui);
    }
  };
  for (int i = 0; i < 3; ++i) h.frame(draw);
  ImGuiWindow* w = ImGui::FindWindowByName("⚙ Settings");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Size.x, 480.0f);
  // The close button sits at the right end of the title bar.
  const float title_h = w->TitleBarHeight();
  // Half a title bar height in from the right and down from the top is the middle of the square
  // button.
  h.move_mouse(ImVec2(w->Pos.x + w->Size.x - title_h * 0.5f, w->Pos.y + title_h * 0.5f));
  h.frame(draw);
  h.mouse_button(0, true);
  h.frame(draw);
  // An ImGui button acts on the release, so open changes in the frame drawn after this.
  h.mouse_button(0, false);
  h.frame(draw);
  EXPECT_FALSE(open);
}

TEST(Layout, RightToLeftPlacesTheFirstItemAtTheRightEnd) {
  Harness h;
  const auto draw = [](UiContext& ui) {
    ui::begin_central_panel(ui);
    ui::begin_horizontal(ui);
    (void)ui::button(ui, "left one");
    // From here the items fill the row from its right end: "first" touches the edge and "second"
    // goes to its left.
    ui::begin_right_to_left(ui);
    (void)ui::button(ui, "first");
    (void)ui::button(ui, "second");
    ui::end_right_to_left(ui);
    ui::end_horizontal(ui);
    (void)ui::button(ui, "below");
    ui::begin_centered(ui);
    (void)ui::button(ui, "centred");
    ui::end_centered(ui);
    ui::end_central_panel(ui);
  };
  h.frame(draw);
  h.frame(draw);
  const ItemRecord* left = h.find("left one");
  const ItemRecord* first = h.find("first");
  const ItemRecord* second = h.find("second");
  const ItemRecord* below = h.find("below");
  const ItemRecord* centred = h.find("centred");
  ASSERT_TRUE(left && first && second && below && centred);
  // The row ends one window padding before the display width of 1280; the centred button is
  // checked against half that width, 640.
  const float right_edge = 1280.0f - ImGui::GetStyle().WindowPadding.x;
  EXPECT_NEAR(first->max.x, right_edge, 1.0f);
  EXPECT_LT(second->max.x, first->min.x);
  EXPECT_GT(second->min.x, left->max.x);
  EXPECT_EQ(first->min.y, left->min.y);
  EXPECT_GT(below->min.y, left->max.y);
  EXPECT_NEAR((centred->min.x + centred->max.x) / 2, 640.0f, 1.0f);
}

TEST(Layout, TopDownColumnTakesOnePlaceInItsRow) {
  Harness h;
  const auto draw = [](UiContext& ui) {
    ui::begin_central_panel(ui);
    ui::begin_horizontal(ui);
    (void)ui::button(ui, "before");
    // The column counts as a single item of the row: "lower" goes under "upper", and "after"
    // returns to the top of the row.
    ui::begin_top_down(ui);
    (void)ui::button(ui, "upper");
    (void)ui::button(ui, "lower");
    ui::end_top_down(ui);
    (void)ui::button(ui, "after");
    ui::end_horizontal(ui);
    (void)ui::button(ui, "next row");
    ui::end_central_panel(ui);
  };
  h.frame(draw);
  h.frame(draw);
  const ItemRecord* before = h.find("before");
  const ItemRecord* upper = h.find("upper");
  const ItemRecord* lower = h.find("lower");
  const ItemRecord* after = h.find("after");
  const ItemRecord* next = h.find("next row");
  ASSERT_TRUE(before && upper && lower && after && next);
  EXPECT_GT(upper->min.x, before->max.x);
  EXPECT_EQ(upper->min.y, before->min.y);
  EXPECT_EQ(lower->min.x, upper->min.x);
  EXPECT_GT(lower->min.y, upper->max.y);
  // The column is as wide as its widest button, so "after" has to clear both of them.
  EXPECT_GT(after->min.x, std::max(upper->max.x, lower->max.x));
  EXPECT_EQ(after->min.y, before->min.y);
  // The row is as tall as the column, so the next row starts below "lower", not below "before".
  EXPECT_GT(next->min.y, lower->max.y);
}

}  // namespace
}  // namespace qf
