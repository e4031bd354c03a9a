/*
 * Checks where panels, rows, windows and items end up by drawing real ImGui frames and then
 * reading back window rectangles and the recorded items. The first tests draw small hand-made
 * screens; those built on CrowdedWindow run the whole LibraryApp over a library with overlong
 * names at two window sizes. Both groups share layout_faults, which turns a frame's item records
 * into one text for each broken rule. Tests draw two or more frames before they measure, because
 * sizes and input take effect from one frame to the next.
 */
#include "app/ui/layout.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <functional>
#include <map>

#include "app/library_app.hpp"
#include "app/support/harness.hpp"
#include "app/support/panel_fixture.hpp"
#include "app/ui/widgets.hpp"

namespace qf {
namespace {

using testing::Harness;

// A name without a window yields the all-zero rectangle, so an expected width such as 230 fails as
// an ordinary check instead of a null pointer being read.
ImRect window_rect(const char* name) {
  ImGuiWindow* w = ImGui::FindWindowByName(name);
  return w != nullptr ? w->Rect() : ImRect();
}

// Top bar, resizable left and right panels, a bottom panel and the centre, as the frame lays them out.
void draw_shell(UiContext& ui) {
  // The size of 0 leaves the top bar as tall as its content; the panel test accepts a height
  // between 10 and 80.
  ui::begin_panel(ui, "top", {ui::Edge::Top, 0.0f, false, 0.0f});
  ui::label(ui, "top bar");
  ui::end_panel(ui);
  // The order of the calls decides the shape. Left and right come before the bottom panel, so they
  // reach down to the window's lower edge and the bottom panel lies between them. The centre comes
  // last and takes what is left: 1280 - 230 - 380 = 670 wide.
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

// Declared ahead of its definition because the row-wrapping test uses it before the definition
// further down.
std::vector<std::string> layout_faults(const std::vector<ItemRecord>& items);

// Each step gets a frame of its own, since ImGui works out hovering, pressing and dragging once
// per frame. Pressing in the same frame as the move could miss the edge. The second frame after
// the release draws the panels at their final size before anything is measured.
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
  // The top bar's height follows from its content, which is known only once it has been drawn, so
  // the panels below it need further frames to settle.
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
  // The left panel's inner edge is at x = 230, so 228 grabs it from just inside. Ending at 300
  // gives 300 or 302, depending on whether the grab offset is kept, hence the tolerance of 3.
  drag(h, ImVec2(228, 400), ImVec2(300, 400));
  EXPECT_NEAR(ui::panel_size(h.ui(), "left"), 300.0f, 3.0f);
  EXPECT_NEAR(window_rect("left").GetWidth(), 300.0f, 3.0f);
  // The pointer goes far beyond the minimum on purpose. The size must stop at 96 exactly, so no
  // tolerance is used here or for the right panel.
  drag(h, ImVec2(window_rect("left").Max.x - 2, 400), ImVec2(10, 400));
  EXPECT_EQ(ui::panel_size(h.ui(), "left"), 96.0f);
  drag(h, ImVec2(window_rect("right").Min.x + 2, 400), ImVec2(1270, 400));
  EXPECT_EQ(ui::panel_size(h.ui(), "right"), 96.0f);
  // Following the pointer to y = 815 would leave 5 pixels of the 820; the 80 given in draw_shell
  // must win.
  drag(h, ImVec2(640, window_rect("bottom").Min.y + 2), ImVec2(640, 815));
  EXPECT_EQ(ui::panel_size(h.ui(), "bottom"), 80.0f);
  EXPECT_EQ(window_rect("bottom").GetHeight(), 80.0f);
  // Grows again after having been held at its minimum: 820 - 500 = 320.
  drag(h, ImVec2(640, window_rect("bottom").Min.y + 2), ImVec2(640, 500));
  EXPECT_NEAR(ui::panel_size(h.ui(), "bottom"), 320.0f, 3.0f);
  EXPECT_EQ(window_rect("top").Max.y, top);  // the top bar never moves
}

TEST(Layout, FloatingWindowHasItsWidthAndCloseButton) {
  Harness h;
  // Shared with the drawing lambda by reference: the close button clears it through
  // begin_floating_window, and from then on the window is no longer drawn.
  bool open = true;
  const auto draw = [&open](UiContext& ui) {
    ui::begin_central_panel(ui);
    ui::end_central_panel(ui);
    if (open) {
      if (ui::begin_floating_window(ui, "⚙ Settings", open, 480.0f)) ui::label(ui, "body");
      // Called whatever begin_floating_window returned, as with ImGui's own Begin and End; only
      // the body depends on the result.
      ui::end_floating_window(ui);
    }
  };
  for (int i = 0; i < 3; ++i) h.frame(draw);
  ImGuiWindow* w = ImGui::FindWindowByName("⚙ Settings");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Size.x, 480.0f);
  // The close button sits at the right end of the title bar.
  const float title_h = w->TitleBarHeight();
  // Half a title bar's height in from the right and down from the top: with a bar 20 high, that is
  // 10 pixels each way from the corner.
  h.move_mouse(ImVec2(w->Pos.x + w->Size.x - title_h * 0.5f, w->Pos.y + title_h * 0.5f));
  h.frame(draw);
  h.mouse_button(0, true);
  h.frame(draw);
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
  // The expected places rest on the harness's default width of 1280. With no side panels the
  // centre spans all of it, which also puts the centred button's middle at 640.
  const float right_edge = 1280.0f - ImGui::GetStyle().WindowPadding.x;
  EXPECT_NEAR(first->max.x, right_edge, 1.0f);
  // The second item goes to the left of the first, yet must stay clear of the button placed from
  // the left before the right-to-left part began.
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
  // The column counts as a single item of the row: it starts level with its neighbours, "after"
  // returns to the row's first line beyond the wider of the two buttons, and the next row starts
  // below the column's lowest button.
  EXPECT_GT(upper->min.x, before->max.x);
  EXPECT_EQ(upper->min.y, before->min.y);
  EXPECT_EQ(lower->min.x, upper->min.x);
  EXPECT_GT(lower->min.y, upper->max.y);
  EXPECT_GT(after->min.x, std::max(upper->max.x, lower->max.x));
  EXPECT_EQ(after->min.y, before->min.y);
  EXPECT_GT(next->min.y, lower->max.y);
}

TEST(Layout, RowsWrapAndRightToLeftMovesBelowWhenItDoesNotFit) {
  Harness h(ImVec2(800, 500));
  // With 300 characters the heading cannot fit on a line of an 800 pixel window in any usual font
  // size, so the cut and the move to the next line are both forced.
  const std::string long_text(300, 'w');
  const auto draw = [&](UiContext& ui) {
    ui::begin_central_panel(ui);
    ui::begin_horizontal(ui);
    for (int i = 0; i < 12; ++i) (void)ui::button(ui, "Button " + std::to_string(i));
    ui::end_horizontal(ui);
    ui::begin_horizontal(ui);
    ui::heading(ui, long_text);
    ui::begin_right_to_left(ui);
    (void)ui::button(ui, "✖ close");
    ui::label(ui, "id: abc");
    ui::end_right_to_left(ui);
    ui::end_horizontal(ui);
    ui::begin_horizontal(ui);
    ui::begin_right_to_left(ui);
    // Each label has 60 dots added, so the five cannot share one line. "Largest" is submitted
    // first and "Sort:" last; filled from the right, the last item is the first one read, so
    // "Sort:" must end up on a line above "Largest".
    for (const char* v : {"Largest", "Smallest", "Longest", "Shortest", "Title"})
      (void)ui::selectable_label(ui, false, std::string(v) + std::string(60, '.'));
    ui::label(ui, "Sort:");
    ui::end_right_to_left(ui);
    ui::end_horizontal(ui);
    ui::end_central_panel(ui);
  };
  for (int i = 0; i < 3; ++i) h.frame(draw);
  const float right = 800.0f - ImGui::GetStyle().WindowPadding.x;
  const ItemRecord* first = h.find("Button 0");
  const ItemRecord* last = h.find("Button 11");
  ASSERT_TRUE(first && last);
  EXPECT_GT(last->min.y, first->max.y);  // on a further line
  EXPECT_LE(last->max.x, right + 0.5f);
  // A heading too long for the line is cut to it (whole on hover); the header moves below it.
  const ItemRecord* text = testing::find_kind(h, long_text, ItemKind::Label);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->cut);
  const ItemRecord* close = h.find("✖ close");
  ASSERT_NE(close, nullptr);
  EXPECT_GE(close->min.y, text->max.y);
  EXPECT_NEAR(close->max.x, right, 1.0f);
  EXPECT_LT(testing::find_kind(h, "id: abc", ItemKind::Label)->max.x, close->min.x);
  EXPECT_LE(text->max.x, right + 0.5f);
  h.move_mouse(ImVec2((text->min.x + text->max.x) / 2, (text->min.y + text->max.y) / 2));
  for (int i = 0; i < 2; ++i) h.frame(draw);
  EXPECT_TRUE(h.hover_text_shown(long_text));
  // Right to left over several lines: read top to bottom, the items keep their order.
  const ItemRecord* sort = h.find("Sort:");
  const ItemRecord* largest = h.find("Largest" + std::string(60, '.'));
  ASSERT_TRUE(sort && largest);
  EXPECT_LT(sort->max.y, largest->min.y);
  EXPECT_GT(sort->min.y, close->max.y);
  for (const std::string& fault : layout_faults(h.ui().items)) ADD_FAILURE() << fault;
}

// A library whose titles, channel names and log lines are all longer than any panel is wide.
class CrowdedWindow : public ::testing::Test {
 protected:
  static constexpr const char* kLongTitle =
      "I Bought 100 Broken Game Boys and Tried to Fix Every Single One of Them Over One Very Long Weekend";
  static constexpr const char* kLongChannel =
      "The Extraordinarily Long-Winded Retro Hardware Restoration Channel";
  // Three of the four videos belong to the long channel, which gives the "3" in the sidebar counts
  // expected later. The durations give the card facts: 3725 seconds is 1:02:05 and 42 seconds is
  // 0:42. The video without media gives "no video file".
  void SetUp() override {
    fixture.add_video(kLongChannel, {.title = kLongTitle,
                                     .id = "trPOuYMR-M8",
                                     .duration = 3725.0,
                                     .channel_url = "https://www.youtube.com/@retro",
                                     .description = "desc"});
    fixture.add_video(kLongChannel, {.title = std::string(kLongTitle) + " (part two)",
                                     .id = "part2part2x",
                                     .playlist = "A Playlist Whose Name Also Goes On And On And On"});
    fixture.add_video("Short", {.title = "Ice Cream", .id = "icecream001", .duration = 61.0});
    fixture.add_video(kLongChannel,
                      {.title = "Only an info file", .id = "infoonly001", .media = false, .duration = 42.0});
    fixture.write_config();
  }

  // The window in one combination of panels: a video playing and selected, downloads with
  // one running and one finished job whose logs are open, the settings window.
  void open(LibraryApp& app, Harness& h, bool details, bool downloads, bool settings) {
    app.status = "Playing I Bought 100 Broken Game Boys [trPOuYMR-M8].mp4";
    app.now_playing_id = "trPOuYMR-M8";
    // A stored position for the selected video goes with the "✖ clear position" button that the
    // panel test looks for when the details are open.
    app.positions["trPOuYMR-M8"] = 1200.0;
    if (details) app.selected_id = "trPOuYMR-M8";
    app.show_settings = settings;
    app.show_downloads = downloads;
    if (downloads) {
      app.download_url =
          "https://www.youtube.com/@TheExtraordinarilyLongWindedRetroHardwareRestorationChannel";
      // One finished and one running job, so that both ways of showing a job are laid out in the
      // same frame.
      for (JobState state : {JobState::Done, JobState::Running}) {
        auto [sender, receiver] = make_channel<JobEvent>();
        senders.push_back(std::move(sender));
        DownloadJob job{std::move(receiver),
                        app.download_url,
                        fmt::format("channels/{}/", kLongChannel),
                        {},
                        0.4f,
                        state};
        // The lines run from f137 with ETA 00:00 to f141 with ETA 00:04. The hover test looks up
        // the first of them word for word, so a change to this format has to be made there as
        // well.
        for (int i = 0; i < 5; ++i)
          job.log.push_back(
              fmt::format("[download] Destination: {}/{} [trPOuYMR-M8].f{}.mp4 at 2.5MiB/s ETA 00:0{}",
                          kLongChannel, kLongTitle, 137 + i, i));
        app.downloader.jobs.push_back(std::move(job));
      }
    }
    h.frames(app, 4);
    // Opens one closed log per pass, two passes for two jobs. Opening a log can push the other
    // header down, so the headers are looked up again instead of clicking at an old place. A
    // header already marked selected is open, and a click would close it.
    for (int i = 0; i < 2 && downloads; ++i) {
      const auto headers = h.find_all("output log");
      for (const ItemRecord& header : headers) {
        if (!header.selected) {
          testing::click_item(h, header, app);
          break;
        }
      }
    }
    h.frames(app, 4);
  }

  // The window at its smallest and at its default size, every panel open but settings.
  void every_panel_at_each_size(const std::function<void(Harness&, LibraryApp&, ImVec2)>& check) {
    for (const ImVec2 size : {ImVec2(800, 500), ImVec2(1280, 820)}) {
      SCOPED_TRACE(fmt::format("{}x{}", size.x, size.y));
      // Each size gets a fresh harness and app, so no scroll position or panel size carries over.
      // The app is built on the harness's ui, so it is declared second and destroyed first.
      Harness h(size);
      LibraryApp app = new_library_app_in(h.ui(), fixture.base());
      open(app, h, true, true, false);
      // A failed ASSERT inside the check returns from the check only, so the other window size
      // still runs.
      check(h, app, size);
    }
  }

  testing::FixtureLibrary fixture;
  // Keeps the sending ends of the jobs' channels alive after open() returns; each job holds only
  // the receiving end. They pile up over the sizes and combinations of a test and go when the
  // fixture does.
  std::vector<Sender<JobEvent>> senders;
};

// The part of an item that shows in its view. An item from y = 90 to 130 in a view ending at 100
// becomes 90 to 100. ClipWithFull keeps both corners within the view, so an item wholly outside
// collapses to an empty rectangle instead of an inverted one.
ImRect clipped(const ItemRecord& item) {
  ImRect r(item.min, item.max);
  r.ClipWithFull(ImRect(item.view_min, item.view_max));
  return r;
}

// Every failure of the rule "no two items of a panel overlap, each lies inside its panel, and
// each group frame encloses what is drawn in it", one text per failure.
std::vector<std::string> layout_faults(const std::vector<ItemRecord>& items) {
  std::vector<std::string> faults;
  std::map<std::string, std::vector<const ItemRecord*>> panels;
  // Grouped by panel because only items of the same panel are compared: a floating window may well
  // cover items of the centre.
  for (const ItemRecord& item : items) panels[item.panel].push_back(&item);
  for (const auto& [name, list] : panels) {
    ImGuiWindow* window = ImGui::FindWindowByName(name.c_str());
    if (window == nullptr) continue;
    const ImRect panel = window->Rect();
    for (std::size_t i = 0; i < list.size(); ++i) {
      const ItemRecord& a = *list[i];
      // Used for the vertical check and for overlaps, so a half-scrolled row is no fault. The half
      // pixel of slack in the comparisons allows for rounding.
      const ImRect ra = clipped(a);
      // Across, an item must fit whole (nothing scrolls sideways); down, what shows of it.
      if (a.min.x < panel.Min.x - 0.5f || a.max.x > panel.Max.x + 0.5f || ra.Min.y < panel.Min.y - 0.5f ||
          ra.Max.y > panel.Max.y + 0.5f)
        faults.push_back(fmt::format("{}: \"{}\" [{},{} {},{}] leaves the panel [{},{} {},{}]", name, a.label,
                                     a.min.x, a.min.y, a.max.x, a.max.y, panel.Min.x, panel.Min.y,
                                     panel.Max.x, panel.Max.y));
      // Starts after i, so each pair is looked at once and an overlap is reported once.
      for (std::size_t j = i + 1; j < list.size(); ++j) {
        const ItemRecord& b = *list[j];
        ImRect rb = clipped(b);
        const bool frames = a.kind == ItemKind::Frame || b.kind == ItemKind::Frame;
        // An item is meant to lie on top of its frame, so such pairs skip the overlap rule and are
        // checked for enclosure instead.
        if (frames) {
          const ItemRecord& frame = a.kind == ItemKind::Frame ? a : b;
          const ItemRecord& inner = a.kind == ItemKind::Frame ? b : a;
          const ImVec2 c((inner.min.x + inner.max.x) / 2, (inner.min.y + inner.max.y) / 2);
          const ImRect fr(frame.min, frame.max);
          // The centre decides whether an item belongs to the frame. With a frame from 0 to 100,
          // an item from 80 to 110 has its centre at 95 and is reported, while one from 95 to 125
          // has its centre at 110 and counts as a neighbour.
          if (fr.Contains(c) && !fr.Contains(ImRect(inner.min, inner.max)))
            faults.push_back(fmt::format("{}: \"{}\" sticks out of its frame", name, inner.label));
          continue;
        }
        // Shrinks rb to what the two have in common. Items that merely touch, such as 0 to 50 and
        // 50 to 90, leave a width of 0 and pass; both width and height must exceed half a pixel to
        // count.
        rb.ClipWithFull(ra);
        if (rb.GetWidth() > 0.5f && rb.GetHeight() > 0.5f)
          faults.push_back(fmt::format("{}: \"{}\" overlaps \"{}\"", name, a.label, b.label));
      }
    }
  }
  return faults;
}

// Items clipped away entirely: below or above the visible part of a scroll area is fine,
// beside the panel is not (nothing scrolls sideways).
std::vector<std::string> hidden_faults(const std::vector<ItemRecord>& hidden) {
  std::vector<std::string> faults;
  for (const ItemRecord& item : hidden) {
    ImGuiWindow* window = ImGui::FindWindowByName(item.panel.c_str());
    if (window == nullptr) continue;
    const ImRect panel = window->Rect();
    if (item.min.x < panel.Min.x - 0.5f || item.max.x > panel.Max.x + 0.5f)
      faults.push_back(fmt::format("{}: \"{}\" [{},{} {},{}] is placed beside the panel [{},{} {},{}]",
                                   item.panel, item.label, item.min.x, item.min.y, item.max.x, item.max.y,
                                   panel.Min.x, panel.Min.y, panel.Max.x, panel.Max.y));
  }
  return faults;
}

TEST_F(CrowdedWindow, NoItemsOverlapOrLeaveTheirPanelAtAnySizeAndPanelCombination) {
  for (const ImVec2 size : {ImVec2(800, 500), ImVec2(1280, 820)}) {
    // Each bit switches one option, so 16 values cover all combinations: 5, with bits 1 and 4 set,
    // opens the details and the settings.
    for (int combination = 0; combination < 16; ++combination) {
      const bool details = (combination & 1) != 0;
      const bool downloads = (combination & 2) != 0;
      const bool settings = (combination & 4) != 0;
      const bool narrowest = (combination & 8) != 0;  // the panels dragged to their minimum sizes
      SCOPED_TRACE(fmt::format("{}x{} details {} downloads {} settings {} narrowest {}", size.x, size.y,
                               details, downloads, settings, narrowest));
      Harness h(size);
      LibraryApp app = new_library_app_in(h.ui(), fixture.base());
      if (narrowest) {
        // Set before open() draws its frames, so the app is laid out at these widths from the
        // start.
        ui::set_panel_size(h.ui(), "channels", ui::kMinSidePanelWidth);
        ui::set_panel_size(h.ui(), "downloads", ui::kMinSidePanelWidth);
        ui::set_panel_size(h.ui(), "detail", 80.0f);
      }
      open(app, h, details, downloads, settings);
      // The fault lists say nothing about a panel that was not drawn, so these checks make sure
      // that each requested panel and the main controls are really there.
      if (details) {
        EXPECT_TRUE(h.has_item("✖ clear position"));
        EXPECT_TRUE(h.has_item("✖ close"));
      }
      if (downloads) {
        ASSERT_FALSE(h.find_all("output log").empty());
      }
      for (const char* control : {"filter", "card_scale", "⟳ Rescan", "⚙ Settings"})
        EXPECT_TRUE(h.has_item(control)) << control;
      for (const std::string& fault : layout_faults(h.ui().items)) ADD_FAILURE() << fault;
      for (const std::string& fault : hidden_faults(h.ui().hidden_items)) ADD_FAILURE() << fault;
    }
  }
}

// Every item drawn in the last frame, in sight or clipped away.
std::vector<ItemRecord> all_items(Harness& h) {
  // Visible items come first and clipped ones after them, whatever their place on the screen;
  // callers that read the result as an order depend on this.
  std::vector<ItemRecord> all = h.ui().items;
  all.insert(all.end(), h.ui().hidden_items.begin(), h.ui().hidden_items.end());
  return all;
}

// Uses the unclipped extents, so an item that is partly cut off at the side fails even though its
// visible part is inside.
bool inside_across(const ItemRecord& item) {
  const ImRect panel = window_rect(item.panel.c_str());
  return item.min.x >= panel.Min.x - 0.5f && item.max.x <= panel.Max.x + 0.5f;
}

TEST_F(CrowdedWindow, FactsStayWholeWhileNamesGiveWay) {
  every_panel_at_each_size([&](Harness& h, LibraryApp&, ImVec2) {
    const std::vector<ItemRecord> items = all_items(h);
    // The facts of the cards in sight: whole, and across inside the list.
    int facts = 0;
    // Goes through the visible items only. A fact may stand alone or follow a separator, so both
    // "0:42" and "· 0:42" count.
    for (const ItemRecord& item : h.ui().items) {
      if (item.panel != "central" || item.kind != ItemKind::Label) continue;
      for (const char* fact : {"trPOuYMR-M8", "infoonly001", "1:02:05", "0:42", "0 KB", "no video file"}) {
        if (item.label != fact && item.label != fmt::format("· {}", fact)) continue;
        ++facts;
        EXPECT_FALSE(item.cut) << item.label << " drawn as " << item.shown;
        EXPECT_TRUE(inside_across(item)) << item.label;
      }
      if (item.label == kLongChannel) {
        EXPECT_TRUE(item.cut);
        EXPECT_TRUE(item.shown.ends_with("…")) << item.shown;
        EXPECT_TRUE(inside_across(item));
      }
    }
    EXPECT_GE(facts, 3);  // at least the first card's id, duration and size
    // The sidebar row keeps its counts whole and cuts the name.
    const auto row = std::ranges::find_if(items, [](const ItemRecord& i) {
      return i.panel == "channels" && i.label.starts_with(kLongChannel);
    });
    ASSERT_NE(row, items.end());
    // Searches from the end, so brackets within a channel name would not be taken for the counts.
    // A label without the two spaces and bracket makes substr throw, which fails the test.
    const std::string counts = row->label.substr(row->label.rfind("  ("));
    EXPECT_EQ(counts, "  (3 · 0 KB)");
    EXPECT_TRUE(row->cut);
    EXPECT_TRUE(row->shown.ends_with("…" + counts)) << row->shown;
    EXPECT_TRUE(inside_across(*row));
  });
}

TEST_F(CrowdedWindow, HoverTextsWrapInsideTheWindow) {
  every_panel_at_each_size([&](Harness& h, LibraryApp& app, ImVec2 size) {
    // A job's log line is cut at both sizes, the card's title in the narrow window.
    int cut = 0;
    for (const std::string& text :
         {std::string(kLongTitle), fmt::format("[download] Destination: {}/{} [trPOuYMR-M8].f137.mp4 at "
                                               "2.5MiB/s ETA 00:00",
                                               kLongChannel, kLongTitle)}) {
      SCOPED_TRACE(text);
      const ItemRecord* item = h.find(text);
      ASSERT_NE(item, nullptr);
      if (!item->cut) continue;  // a title that fits its two lines has no hover text
      ++cut;
      h.move_mouse(ImVec2((item->min.x + item->max.x) / 2, (item->min.y + item->max.y) / 2));
      h.frames(app, 3);
      // Compares with the full text, so a hover box that repeated the shortened form would not be
      // found.
      const auto box =
          std::ranges::find_if(h.ui().hover_boxes, [&](const ItemRecord& b) { return b.label == text; });
      ASSERT_NE(box, h.ui().hover_boxes.end());
      EXPECT_GE(box->min.x, 0.0f);
      EXPECT_GE(box->min.y, 0.0f);
      EXPECT_LE(box->max.x, size.x);
      EXPECT_LE(box->max.y, size.y);
      // Wrapped, not one long line: at most about 40 em wide, and more than one line tall.
      const float em = ui::font_for(h.ui(), ui::TextStyle::Body)->FontSize;
      EXPECT_LE(box->max.x - box->min.x,
                ui::kHoverTextEms * em + 2.0f * ImGui::GetStyle().WindowPadding.x + 1.0f);
      EXPECT_GT(box->max.y - box->min.y, 2.0f * em);
    }
    // Keeps the test from passing on nothing, since the loop skips texts that are not cut: at 800
    // wide both must have been checked, at 1280 at least one.
    EXPECT_GE(cut, size.x < 1000 ? 2 : 1);
  });
}

TEST_F(CrowdedWindow, CardsStayPutWhenSelectModeStartsAndTheFirstBoxIsTicked) {
  every_panel_at_each_size([&](Harness& h, LibraryApp& app, ImVec2) {
    // Where the titles of the cards drawn lie, by card.
    const auto cards = [&] {
      // Keyed by the full title, which differs between the two long-titled videos by " (part
      // two)". The exact top and bottom are kept, so even a small shift shows up.
      std::map<std::string, std::pair<float, float>> places;
      for (const ItemRecord& item : all_items(h))
        if (item.panel == "central" && item.kind == ItemKind::Selectable &&
            item.label.starts_with("I Bought"))
          places.emplace(item.label, std::pair(item.min.y, item.max.y));
      return places;
    };
    // The bar under the list may cover the lowest card; no card drawn may have moved.
    const auto stayed = [&](const auto& before) {
      // Walks the cards drawn now, not those from before, so a card may drop out while a new or
      // moved one fails. An empty list counts as failure, since otherwise losing every card would
      // pass.
      const auto now = cards();
      if (now.empty()) return false;
      for (const auto& [label, place] : now)
        if (!before.contains(label) || before.at(label) != place) return false;
      return true;
    };
    // Taken once, before select mode. Both later checks compare with this same state, so a shift
    // in the second step cannot be hidden by a newer starting point.
    const auto before = cards();
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(h.click("☑ Select", app));
    h.frames(app, 3);
    EXPECT_TRUE(stayed(before)) << "entering select mode";
    const auto boxes = h.find_all("☐");
    ASSERT_FALSE(boxes.empty());
    testing::click_item(h, boxes.front(), app);
    h.frames(app, 3);
    EXPECT_EQ(app.checked.size(), 1u);
    EXPECT_TRUE(testing::has_label(h, "1 selected"));
    EXPECT_TRUE(stayed(before)) << "ticking the first box";
    for (const std::string& fault : layout_faults(h.ui().items)) ADD_FAILURE() << fault;
  });
}

TEST_F(CrowdedWindow, EveryCardKeepsItsActionsAndTwoTitleLines) {
  every_panel_at_each_size([&](Harness& h, LibraryApp&, ImVec2) {
    const std::vector<ItemRecord> items = all_items(h);
    // Points into the local copy made above, which must stay unchanged while these pointers are in
    // use.
    std::vector<const ItemRecord*> titles;
    for (const ItemRecord& item : items)
      if (item.panel == "central" && item.kind == ItemKind::Selectable && item.label.starts_with("I Bought"))
        titles.push_back(&item);
    ASSERT_FALSE(titles.empty());
    const float line = ui::font_for(h.ui(), ui::TextStyle::Body)->FontSize;
    for (std::size_t c = 0; c < titles.size(); ++c) {
      const ItemRecord& title = *titles[c];
      SCOPED_TRACE(title.label);
      EXPECT_GE(title.max.y - title.min.y, 2.0f * line);
      // The next title bounds the card from below; the last card has none, so any place beneath
      // its title is accepted. This needs the titles in order from top to bottom, which holds
      // while the clipped cards are the lower ones.
      const float bottom = c + 1 < titles.size() ? titles[c + 1]->min.y : FLT_MAX;
      // The card's buttons, full or short, lie below its title and above the next card.
      const auto button = [&](std::initializer_list<std::string_view> labels) -> const ItemRecord* {
        // The limits above and below tie a button to its own card. Without them a card that had
        // lost its buttons would be credited with those of the next one.
        for (const ItemRecord& item : items)
          if (item.kind == ItemKind::Button && item.min.y >= title.max.y && item.max.y <= bottom &&
              std::ranges::find(labels, item.label) != labels.end())
            return &item;
        return nullptr;
      };
      // Each list names one action in the forms it may take, and one of them is enough, so a
      // narrow card may show "▶" where a wide one shows "▶ Play".
      for (const auto labels : {std::initializer_list<std::string_view>{"▶ Play", "▶"},
                                std::initializer_list<std::string_view>{"Details", "ℹ"},
                                std::initializer_list<std::string_view>{"○", "✓"}}) {
        const ItemRecord* b = button(labels);
        ASSERT_NE(b, nullptr) << *labels.begin();
        EXPECT_TRUE(b->enabled);
        EXPECT_FALSE(b->cut) << b->shown;
        EXPECT_TRUE(inside_across(*b)) << b->label;
      }
    }
  });
}

}  // namespace
}  // namespace qf
