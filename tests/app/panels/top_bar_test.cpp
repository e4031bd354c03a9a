/*
 * Checks the bar at the top of the window: the filter field with its clear button, the card size
 * slider, the panel switches, the rescan button and the status text. Input goes through a Harness
 * as mouse and key events, and results are read from the LibraryApp fields that the controls
 * change or from the items recorded in the last frame. Layout is tested by comparing item
 * rectangles, so those checks depend on the window size given to the Harness.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/library_app.hpp"
#include "app/support/harness.hpp"
#include "app/support/panel_fixture.hpp"

namespace qf {
namespace {

using testing::Harness;
using testing::make_app;
using testing::make_channel;
using testing::make_video;

class TopBarTest : public ::testing::Test {
 protected:
  // The default window is 1280 wide, which the position check in RescanAndStatus relies on.
  Harness h;
};

TEST_F(TopBarTest, ClearButtonFollowsTheFilter) {
  LibraryApp app = make_app({make_channel("News", {make_video("Alpha", "a1")})});
  h.frames(app, 2);
  EXPECT_FALSE(h.has_item("✖"));
  // The click gives the field keyboard focus, so that the typed text reaches it.
  ASSERT_TRUE(h.click("filter", app));
  h.type_text("x");
  h.frame(app);
  h.frame(app);
  EXPECT_EQ(app.filter, "x");
  ASSERT_TRUE(h.has_item("✖"));
  ASSERT_TRUE(h.hover("✖", app));
  EXPECT_TRUE(h.hover_text_shown("clear"));
  ASSERT_TRUE(h.click("✖", app));
  EXPECT_TRUE(app.filter.empty());
  h.frame(app);
  EXPECT_FALSE(h.has_item("✖"));
}

TEST_F(TopBarTest, SliderKeepsToTheTenthsGrid) {
  LibraryApp app = make_app({});
  h.frames(app, 2);
  const ItemRecord* slider = h.find("card_scale");
  ASSERT_NE(slider, nullptr);
  const float y = (slider->min.y + slider->max.y) * 0.5f;
  const float left = slider->min.x;
  const float right = slider->max.x;
  // Press in the middle and drag across the rail, ending beyond each end.
  h.move_mouse(ImVec2((left + right) * 0.5f, y));
  h.frame(app);
  h.mouse_button(0, true);
  h.frame(app);
  // Takes 41 mouse positions: i = 0 gives left - 30, i = 20 the middle of the rail and i = 40
  // right + 30.
  for (int i = 0; i <= 40; ++i) {
    h.move_mouse(ImVec2(left - 30.0f + (right - left + 60.0f) * static_cast<float>(i) / 40.0f, y));
    h.frame(app);
    // A scale on the grid gives a whole number, such as (1.3 - 0.5) / 0.1 = 8; the tolerance takes
    // up float rounding.
    const double k = (static_cast<double>(app.card_scale) - 0.5) / 0.1;
    EXPECT_NEAR(k, std::round(k), 1e-4) << app.card_scale;
    EXPECT_GE(app.card_scale, 0.5f);
    EXPECT_LE(app.card_scale, 2.0f);
  }
  EXPECT_EQ(app.card_scale, 2.0f);
  // The button is still held, so the jump past the left end belongs to the same drag and stops at
  // the smallest scale.
  h.move_mouse(ImVec2(left - 50.0f, y));
  h.frame(app);
  EXPECT_EQ(app.card_scale, 0.5f);
  h.mouse_button(0, false);
  h.frame(app);
}

TEST_F(TopBarTest, PanelSwitches) {
  LibraryApp app = make_app({});
  app.library_root = "/lib/root";
  h.frames(app, 2);
  ASSERT_TRUE(h.click("⬇ Downloads", app));
  EXPECT_TRUE(app.show_downloads);
  h.frame(app);
  // An open panel adds "▸" to the label, so the button must now be looked up by its new text.
  EXPECT_FALSE(h.has_item("⬇ Downloads"));
  ASSERT_TRUE(h.has_item("⬇ Downloads ▸"));
  EXPECT_TRUE(h.find("⬇ Downloads ▸")->selected);
  ASSERT_TRUE(h.click("⬇ Downloads ▸", app));
  EXPECT_FALSE(app.show_downloads);

  // Opening the settings refills the directory field; closing keeps the edit.
  app.settings_dir_text = "edited";
  ASSERT_TRUE(h.click("⚙ Settings", app));
  EXPECT_TRUE(app.show_settings);
  EXPECT_EQ(app.settings_dir_text, "/lib/root");
  // This edit is made while the window is open: closing leaves it alone, the next opening
  // overwrites it.
  app.settings_dir_text = "edited again";
  h.frame(app);
  ASSERT_TRUE(h.click("⚙ Settings", app));
  EXPECT_FALSE(app.show_settings);
  EXPECT_EQ(app.settings_dir_text, "edited again");
  ASSERT_TRUE(h.click("⚙ Settings", app));
  EXPECT_EQ(app.settings_dir_text, "/lib/root");
}

TEST_F(TopBarTest, RescanAndStatus) {
  testing::FixtureLibrary fixture;
  fixture.add_video("News", {.title = "Clip", .id = "c1"});
  LibraryApp app = make_app({});
  app.library_root = fixture.root();
  // View and selection are set so that the rescan has something to reset. "c1" is among the videos
  // it finds, and the selection is dropped even so.
  app.view = {LibraryView::Channel{3}};
  app.selected_id = "c1";
  app.status = "a long status line that stands at the right end of the bar";
  h.frames(app, 2);
  const ItemRecord* status = testing::find_kind(h, app.status, ItemKind::Label);
  ASSERT_NE(status, nullptr);
  EXPECT_NEAR(status->max.x, 1280.0f, 12.0f);
  EXPECT_LT(h.find("⚙ Settings")->max.x, status->min.x);
  ASSERT_TRUE(h.click("⟳ Rescan", app));
  EXPECT_EQ(app.status, "Rescanned: 1 channels, 1 videos");
  EXPECT_EQ(app.view, LibraryView{});
  EXPECT_FALSE(app.selected_id);
}

// The status keeps to the right edge and yields: whole when it fits, cut with "…" (whole on
// hover) when it does not, and never over a control.
TEST(TopBarStatus, YieldsToTheControls) {
  const std::string playing = "Playing I Bought 100 Broken Game Boys [trPOuYMR-M8].mp4";
  // One unbroken word, wider than either window, so it can't be shown whole.
  const std::string endless(400, 'x');
  const struct {
    ImVec2 window;
    std::string status;
    bool cut;
  } cases[] = {{ImVec2(1280, 820), playing, false},
               {ImVec2(1280, 820), endless, true},
               {ImVec2(800, 500), playing, false},
               {ImVec2(800, 500), endless, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.window.x)) + " " + c.status.substr(0, 20));
    Harness h(c.window);
    LibraryApp app = make_app({});
    // An open panel gives the longer "⬇ Downloads ▸" label, which leaves the status less room.
    app.show_downloads = true;
    app.status = c.status;
    h.frames(app, 3);
    const ItemRecord* status = testing::find_kind(h, c.status, ItemKind::Label);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->cut, c.cut);
    EXPECT_NEAR(status->max.x, c.window.x - ImGui::GetStyle().WindowPadding.x, 1.0f);
    for (const char* control :
         {"quillfern", "filter", "Size:", "card_scale", "⟳ Rescan", "⬇ Downloads ▸", "⚙ Settings"}) {
      const ItemRecord* item = h.find(control);
      ASSERT_NE(item, nullptr) << control;
      EXPECT_LE(item->max.x, c.window.x) << control;
      // A control is clear of the status if it ends to the left of it or above it, which also
      // allows for a status on a lower row.
      const bool apart = item->max.x <= status->min.x || item->max.y <= status->min.y;
      EXPECT_TRUE(apart) << control;
    }
    if (c.cut) {
      ASSERT_TRUE(h.hover(c.status, app));
      EXPECT_TRUE(h.hover_text_shown(c.status));
    }
  }
}

}  // namespace
}  // namespace qf
