/*
 * Drives the ui widget functions through frames of a test harness and checks the locals bound to
 * them and the item records the frames leave behind. The drawing tests build one callback with
 * in_centre that captures locals by reference, then replay it for every frame, so a click shows up
 * as a changed local. A frame has to be drawn before the first click or find, because items are
 * looked up by label among those that were drawn. Records that must survive later frames are
 * copied out of the pointer h.find returns. The snapping and text colour tests call their
 * functions directly and draw nothing.
 */
#include "app/ui/widgets.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/ui/layout.hpp"
#include "app/ui/text_layer.hpp"
#include "text.hpp"
#include "app/support/harness.hpp"

namespace qf {
namespace {

using testing::Harness;

// Draws `body` inside the central panel.
Harness::Draw in_centre(std::function<void(UiContext&)> body) {
  // The body is moved into the returned closure, which may therefore outlive the argument. What
  // the body itself captured by reference must still live as long as frames are drawn with it.
  return [body = std::move(body)](UiContext& ui) {
    ui::begin_central_panel(ui);
    body(ui);
    ui::end_central_panel(ui);
  };
}

TEST(SnapToStep, KeepsInRangeOnTheGridHalvesAwayFromZero) {
  // Measured from the minimum, 1.05 lies (1.05 - 0.5) / 0.1 = 5.5 steps up and goes to step 6,
  // which is 1.1, while 1.04 lies 5.4 steps up and goes to step 5, which is 1.0. Values outside
  // the range end on the nearer bound: -7 gives 0.5 and 3 gives 2.
  const struct {
    double value;
    float snapped;
  } cases[] = {{0.5, 0.5f},  {2.0, 2.0f}, {0.0, 0.5f},   {3.0, 2.0f},  {1.05, 1.1f},
               {1.04, 1.0f}, {1.0, 1.0f}, {0.549, 0.5f}, {1.96, 2.0f}, {-7.0, 0.5f}};
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(ui::snap_to_step(c.value, 0.5, 2.0, 0.1), c.snapped) << c.value;
  }
}

TEST(Widgets, ButtonClicksOnceAndDisabledButtonsNeverButShowHoverText) {
  Harness h;
  int clicks = 0;
  int disabled_clicks = 0;
  const auto draw = in_centre([&](UiContext& ui) {
    if (ui::button(ui, "Go")) ++clicks;
    if (ui::button(ui, "Locked", false)) ++disabled_clicks;
    // Applies to the widget drawn just before it, so it has to follow the disabled button
    // directly.
    ui::hover_text(ui, "why it is locked");
  });
  h.frame(draw);
  ASSERT_TRUE(h.click("Go", draw));
  EXPECT_EQ(clicks, 1);
  // A further frame without input: the button reports its click in one frame and must not repeat
  // it while the mouse rests on it.
  h.frame(draw);
  EXPECT_EQ(clicks, 1);
  ASSERT_TRUE(h.click("Locked", draw));
  EXPECT_EQ(disabled_clicks, 0);
  EXPECT_FALSE(h.find("Locked")->enabled);
  // The click on the disabled button left the mouse over it, so its hover text is up without
  // another move.
  EXPECT_TRUE(h.hover_text_shown("why it is locked"));
}

// ImGui by itself hides what follows "##" in a label and takes "###" as the start of the item's
// identity. Titles come from outside and may contain either, so the widgets must show them
// unchanged and tests must find them by the full text.
TEST(Widgets, LabelsAreShownAndFoundExactlyAsWritten) {
  Harness h;
  std::vector<std::string> clicked;
  const std::vector<std::string> titles = {"C## tips", "a ### b", "Same", "Same"};
  const auto draw = in_centre([&](UiContext& ui) {
    for (std::size_t i = 0; i < titles.size(); ++i) {
      // The index keeps the two entries called "Same" apart; with equal text and no scope they
      // would share one ImGui ID.
      ui::IdScope id(i);
      if (ui::selectable_label(ui, false, titles[i])) clicked.push_back(titles[i] + "#" + std::to_string(i));
    }
  });
  h.frame(draw);
  ASSERT_TRUE(h.click("C## tips", draw));
  ASSERT_TRUE(h.click("a ### b", draw));
  EXPECT_EQ(h.find_all("Same").size(), 2u);
  EXPECT_EQ(clicked, (std::vector<std::string>{"C## tips#0", "a ### b#1"}));
  // The whole text is measured, "##" included.
  const ItemRecord* tips = h.find("C## tips");
  // Passing false makes CalcTextSize measure past the "##". Had the label been cut there, the item
  // would be narrower than this width.
  EXPECT_GT(tips->max.x - tips->min.x, ImGui::CalcTextSize("C## tips", nullptr, false).x);
}

TEST(Widgets, HyperlinkOpensItsAddress) {
  Harness h;
  const auto draw =
      in_centre([](UiContext& ui) { ui::hyperlink(ui, "Open on YouTube", "https://www.youtube.com/@x"); });
  h.frame(draw);
  ASSERT_TRUE(h.click("Open on YouTube", draw));
  // The harness collects the addresses, and comparing the whole list also shows that one click
  // opens the page once.
  EXPECT_EQ(h.opened_urls, (std::vector<std::string>{"https://www.youtube.com/@x"}));
}

TEST(Widgets, TextFieldTakesTypedText) {
  Harness h;
  std::string text;
  const auto draw = in_centre([&](UiContext& ui) { ui::text_field(ui, "filter", text, "hint", 200.0f); });
  h.frame(draw);
  const ItemRecord* field = h.find("filter");
  ASSERT_NE(field, nullptr);
  EXPECT_FLOAT_EQ(field->max.x - field->min.x, 200.0f);
  // The click gives the field the keyboard focus; text typed before that would go nowhere.
  ASSERT_TRUE(h.click("filter", draw));
  h.type_text("Ab 💬");
  h.frame(draw);
  EXPECT_EQ(text, "Ab 💬");  // through a stand-in: ImGui here keeps 16-bit characters
}

TEST(Widgets, SliderWritesOnlyGridValues) {
  Harness h;
  float value = 1.0f;
  const auto draw =
      in_centre([&](UiContext& ui) { ui::slider_stepped(ui, "scale", value, 0.5f, 2.0f, 0.1f, 300.0f); });
  h.frame(draw);
  // A copy, since drag_to reads the position again after many more frames have been drawn.
  const ItemRecord slider = *h.find("scale");
  // Presses in the middle of the slider and releases at x. The press has to land on the slider for
  // ImGui to make it active; after that the drag may leave it. Every change of the mouse gets a
  // frame of its own, so that move, press, drag and release are seen one after the other.
  const auto drag_to = [&](float x) {
    const float y = (slider.min.y + slider.max.y) / 2;
    h.move_mouse(ImVec2((slider.min.x + slider.max.x) / 2, y));
    h.frame(draw);
    h.mouse_button(0, true);
    h.frame(draw);
    h.move_mouse(ImVec2(x, y));
    h.frame(draw);
    h.mouse_button(0, false);
    h.frame(draw);
  };
  // Dragging past either end must stop at the bound rather than run on.
  drag_to(slider.min.x - 50);
  EXPECT_FLOAT_EQ(value, 0.5f);
  drag_to(slider.max.x + 50);
  EXPECT_FLOAT_EQ(value, 2.0f);
  // Strides of 37 points bring the mouse to places that do not match the grid, so unrounded values
  // would show up here.
  for (float x = slider.min.x; x <= slider.max.x; x += 37.0f) {
    drag_to(x);
    // A value on the grid is a whole number of steps from the minimum: 1.3 gives k = 8. The
    // tolerance covers the float's rounding error, as 1.3f is not exactly 1.3.
    const double k = (value - 0.5) / 0.1;
    EXPECT_NEAR(k, std::round(k), 1e-4) << value;
  }
}

TEST(Widgets, DragValueStaysInRangeAndCanBeTypedAfterAClick) {
  Harness h;
  std::uint32_t hours = 24;
  const auto draw =
      in_centre([&](UiContext& ui) { ui::drag_u32(ui, "interval", hours, 1, 168, 0.25f, "h"); });
  h.frame(draw);
  ASSERT_TRUE(h.click("interval", draw));
  h.frame(draw);  // the click switches the field to typing
  // Four presses are more than the two digits of "24" need, so nothing of the old number is left
  // in front of the new one. ImGui may spread queued key events over several frames, hence two
  // frames per press.
  for (int i = 0; i < 4; ++i) {
    h.press_key(ImGuiKey_Backspace);
    h.frame(draw);
    h.frame(draw);
  }
  h.type_text("500");
  h.frame(draw);
  // Enter ends the typing, and the value is checked after that.
  h.press_key(ImGuiKey_Enter);
  h.frame(draw);
  h.frame(draw);
  EXPECT_EQ(hours, 168u);  // typed beyond the range, kept within it
}

TEST(Widgets, CheckboxAndComboAndCollapsing) {
  Harness h;
  bool enabled = false;
  std::string chosen = "dark";
  bool section_open = false;
  const auto draw = in_centre([&](UiContext& ui) {
    ui::checkbox(ui, "enabled", enabled);
    if (ui::begin_combo(ui, "theme_combo", chosen)) {
      for (const char* key : {"dark", "light"}) {
        // True in the frame of the click; the choice then shows as selected from the next frame
        // on.
        if (ui::selectable_label(ui, chosen == key, key)) chosen = key;
      }
      ui::end_combo();
    }
    // Gives the open state of the section in this frame, so section_open mirrors the last frame
    // drawn.
    section_open = ui::collapsing(ui, "output log");
    if (section_open) ui::label(ui, "inside");
  });
  h.frame(draw);
  ASSERT_TRUE(h.click("enabled", draw));
  EXPECT_TRUE(enabled);
  // The click on the checkbox must not have reached the section below it.
  EXPECT_FALSE(section_open);
  ASSERT_TRUE(h.click("output log", draw));
  EXPECT_TRUE(section_open);
  ASSERT_TRUE(h.click("theme_combo", draw));
  // The click opened the list; this frame draws its entries, so that "light" can be found and
  // clicked.
  h.frame(draw);
  ASSERT_TRUE(h.click("light", draw));
  EXPECT_EQ(chosen, "light");
}

TEST(Widgets, HeldItemsAreDrawnInTheActiveColoursForAsLongAsTheyAreHeld) {
  Harness h;
  apply_theme(h.ui(), "emo-scene-queen");
  bool ticked = false;
  const auto draw = in_centre([&](UiContext& ui) {
    (void)ui::button(ui, "Button");
    (void)ui::small_button(ui, "Small");
    (void)ui::selectable_label(ui, true, "Selected", ui::TextColour::Weak);
    (void)ui::selectable_label(ui, false, "Plain");
    ui::checkbox(ui, "Box", ticked);
    (void)ui::collapsing(ui, "Section");
  });
  h.frame(draw);
  // The expected colours go through the same ImGui packing into 32 bits as drawn colours, so they
  // can be compared for equality.
  const ImU32 pressed_text = ImGui::GetColorU32(to_imvec4(Rgba{8, 8, 24, 255}));
  const ImU32 weak_fill = ImGui::GetColorU32(to_imvec4(Rgba{42, 204, 16, 255}));
  const ImU32 fill = ImGui::GetColorU32(to_imvec4(Rgba{57, 255, 20, 255}));
  // "Selected" asks for weak text and must still turn to the pressed text colour while held. The
  // checkbox is the one case that expects the stronger fill.
  const struct {
    const char* label;
    ImU32 fill;
  } cases[] = {{"Button", weak_fill}, {"Small", weak_fill}, {"Selected", weak_fill},
               {"Plain", weak_fill},  {"Box", fill},        {"Section", weak_fill}};
  for (const auto& c : cases) {
    const ItemRecord item = *h.find(c.label);
    h.move_mouse(ImVec2((item.min.x + item.max.x) / 2, (item.min.y + item.max.y) / 2));
    h.frame(draw);
    // Hovering alone must not bring the pressed colours, otherwise the checks below would prove
    // nothing about the press.
    EXPECT_NE(h.find(c.label)->text_colour, pressed_text) << c.label;
    h.mouse_button(0, true);
    for (int frame = 0; frame < 5; ++frame) {  // a press held over many frames, not just the first two
      h.frame(draw);
      EXPECT_EQ(h.find(c.label)->text_colour, pressed_text) << c.label << " frame " << frame;
      EXPECT_EQ(h.find(c.label)->fill_colour, c.fill) << c.label << " frame " << frame;
    }
    // Released before the next case, so that its hover check starts with no item held.
    h.mouse_button(0, false);
    h.frame(draw);
    EXPECT_NE(h.find(c.label)->text_colour, pressed_text) << c.label;
  }
}

TEST(Widgets, DropDownListShowsEveryEntryAndClosesOnAPick) {
  Harness h(ImVec2(800, 500));
  std::string chosen = "Entry 1";
  const auto draw = in_centre([&](UiContext& ui) {
    if (ui::begin_combo(ui, "list", chosen)) {
      for (int i = 1; i <= 7; ++i) {
        const std::string entry = "Entry " + std::to_string(i);
        if (ui::selectable_label(ui, chosen == entry, entry)) chosen = entry;
      }
      ui::end_combo();
    }
  });
  h.frame(draw);
  ASSERT_TRUE(h.click("list", draw));
  h.frame(draw);
  // Copies, because the click further down draws more frames.
  std::vector<ItemRecord> entries;
  for (int i = 1; i <= 7; ++i) {
    const ItemRecord* entry = h.find("Entry " + std::to_string(i));
    ASSERT_NE(entry, nullptr) << i;
    entries.push_back(*entry);
  }
  // The record names the window its item was drawn in; for an entry of the open list that is the
  // popup, whose scroll range and clip rectangle ImGui keeps.
  ImGuiWindow* popup = ImGui::FindWindowByName(entries.back().panel.c_str());
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->ScrollMax.y, 0.0f);  // nothing to scroll
  for (const ItemRecord& entry : entries) {
    // The whole rectangle must lie inside, so an entry cut off at the edge fails as well.
    EXPECT_TRUE(popup->InnerClipRect.Contains(ImRect(entry.min, entry.max))) << entry.label;
  }
  ASSERT_TRUE(h.click("Entry 7", draw));
  EXPECT_EQ(chosen, "Entry 7");
  // The popup may still be drawn in the frame of the pick, so its absence is checked one frame
  // later.
  h.frame(draw);
  EXPECT_FALSE(h.has_item("Entry 1"));  // closed: the next click lands on what lies beneath
}

TEST(Widgets, TextColoursFollowTheLook) {
  Harness h;
  apply_theme(h.ui(), "trans");
  // Refers to the harness's own context, so the lookups after the second apply_theme see the new
  // theme.
  const UiContext& ui = h.ui();
  EXPECT_EQ(ui::text_colour(ui, ui::TextColour::Normal), (Rgba{204, 0, 102, 255}));  // the override
  EXPECT_EQ(ui::text_colour(ui, ui::TextColour::Strong), (Rgba{204, 0, 102, 255}));
  EXPECT_EQ(ui::text_colour(ui, ui::TextColour::Hyperlink), (Rgba{0, 85, 170, 255}));
  apply_theme(h.ui(), "emo-scene-queen");
  EXPECT_EQ(ui::text_colour(ui, ui::TextColour::Normal), (Rgba{200, 200, 255, 255}));
  // Not the active text colour, which is the panel fill itself in this theme.
  EXPECT_EQ(ui::text_colour(ui, ui::TextColour::Strong), (Rgba{42, 204, 16, 255}));
  EXPECT_EQ(ui::text_colour(ui, ui::TextColour::Error), (Rgba{255, 68, 68, 255}));
  EXPECT_NE(ui::text_colour(ui, ui::TextColour::Weak), ui::text_colour(ui, ui::TextColour::Normal));
}

// Texts in a 300-point window: wrapped over their lines, cut at the end of the last, or cut
// before a tail that stays whole.
TEST(Widgets, TextsGiveWayAsTold) {
  const std::string words = "The quick brown fox jumps over the lazy dog and keeps on running far away";
  const std::string word(120, 'x');
  const std::string counts = "  (12 · 1.5 GB)";
  const std::string channel = "Café Müller – Kochstudio und noch viel mehr über gutes Essen" + counts;
  // `lines` is the number expected, not the limit: the words may take three lines and fit on two.
  const struct {
    const char* name;
    std::string text;
    int max_lines;
    std::size_t lines;  // drawn
    bool cut;
  } cases[] = {
      {"short, one line", "Ice Cream", 2, 1, false},
      {"words over two lines, cut", words + " " + words, 2, 2, true},
      {"words over three lines", words, 3, 2, false},
      {"one long word breaks inside it", word, 2, 2, true},
      {"one line", "Once more: " + words, 1, 1, true},
  };
  Harness h(ImVec2(300, 300));
  const auto draw = in_centre([&](UiContext& ui) {
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      ui::IdScope id(i);
      (void)ui::selectable_label(ui, false, cases[i].text, ui::TextColour::Normal, cases[i].max_lines);
    }
    (void)ui::selectable_label_keeping(ui, false, channel, counts);
    ui::begin_horizontal(ui, false);
    // The limit holds for one item: the first label gives way at 60 points and the second must
    // stay whole.
    ui::limit_next_item(ui, 60.0f);
    ui::label(ui, "Limited: " + words);
    ui::label(ui, "whole after");
    ui::end_horizontal(ui);
  });
  // ImGui takes some sizes from the frame before, so the checks look at the second frame.
  for (int i = 0; i < 2; ++i) h.frame(draw);
  // The right edge of the content, 300 less the window padding, with half a point for rounding.
  const float right = 300.0f - ImGui::GetStyle().WindowPadding.x + 0.5f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ItemRecord* item = h.find(c.text);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->cut, c.cut);
    EXPECT_LE(item->max.x, right);
    if (c.cut) {
      // Lines are separated by newlines in `shown`, so one newline means two lines.
      EXPECT_EQ(static_cast<std::size_t>(std::ranges::count(item->shown, '\n')) + 1, c.lines) << item->shown;
      EXPECT_TRUE(item->shown.ends_with("…")) << item->shown;
    }
    const float line = ImGui::GetFontSize();
    // Without the padding above and below, the height is the number of lines times the font size.
    // This also covers the uncut texts, whose `shown` is not looked at.
    EXPECT_NEAR(item->max.y - item->min.y - ImGui::GetStyle().FramePadding.y * 2.0f,
                line * static_cast<float>(c.lines), 1.0f);
  }
  const ItemRecord* row = h.find(channel);
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->cut);
  EXPECT_TRUE(row->shown.ends_with("…" + counts)) << row->shown;
  EXPECT_LE(row->max.x, right);
  const ItemRecord* limited = h.find("Limited: " + words);
  const ItemRecord* after = h.find("whole after");
  ASSERT_TRUE(limited && after);
  EXPECT_TRUE(limited->cut);
  EXPECT_LE(limited->max.x - limited->min.x, 60.5f);
  EXPECT_FALSE(after->cut);
  // A cut text shows whole on hover, and the hover text wraps inside the window.
  h.move_mouse(ImVec2((row->min.x + row->max.x) / 2, (row->min.y + row->max.y) / 2));
  // Several frames with the mouse at rest, so that the hover text has appeared and has its final
  // size.
  for (int i = 0; i < 3; ++i) h.frame(draw);
  ASSERT_TRUE(h.hover_text_shown(channel));
  const ItemRecord& box = h.ui().hover_boxes.back();
  EXPECT_GE(box.min.x, 0.0f);
  EXPECT_LE(box.max.x, 300.0f);
  // Taller than two lines of text, so the channel name was wrapped rather than run out of the
  // window.
  EXPECT_GT(box.max.y - box.min.y, 2.0f * ImGui::GetFontSize());
}

TEST(Widgets, RightToLeftTextsGiveWayOnTheirOwnSide) {
  Harness h(ImVec2(300, 300));
  // The harness must have its fonts, as the Hebrew texts are measured and cut by their width.
  ASSERT_TRUE(h.fonts().has_value());
  const std::string counts = "  (11 · 3 MB)";
  const std::string channel = "המטבח של שרה עם מתכונים טעימים לכל המשפחה ולכל השבוע" + counts;
  // The first and the last word occur once and the middle repeats one word, so finding either of
  // them on a line tells which end of the title stands there.
  const std::string title =
      "אחד שתיים שלוש ארבע חמש שש שבע שמונה תשע עשר ועוד ועוד ועוד ועוד ועוד ועוד ועוד ועוד ועוד ועוד ועוד "
      "ועוד ועוד ועוד ועוד עד שנים";
  const auto draw = in_centre([&](UiContext& ui) {
    (void)ui::selectable_label_keeping(ui, false, channel, counts);
    (void)ui::selectable_label(ui, false, title, ui::TextColour::Normal, 2);
  });
  for (int i = 0; i < 2; ++i) h.frame(draw);
  const ItemRecord* row = h.find(channel);
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->cut);
  // The counts stay whole after the name, which gives way on its own left.
  EXPECT_TRUE(row->shown.ends_with(counts)) << row->shown;
  EXPECT_NE(row->shown.find("…"), std::string::npos) << row->shown;
  // Hebrew letters take two bytes in UTF-8; a cut between them would leave an invalid text.
  EXPECT_TRUE(is_valid_utf8(row->shown));
  const ItemRecord* heading = h.find(title);
  ASSERT_NE(heading, nullptr);
  EXPECT_TRUE(heading->cut);
  // Broken in reading order: the first line holds the first words, not the last.
  const auto drawn = [](std::string_view word) { return to_display_text(word).substr(kRightToLeftMark.size()); };
  // `shown` holds the text in the order it is drawn, so the words looked for are converted the
  // same way. The mark that conversion puts in front is taken off, because a word inside a line
  // does not carry it.
  const std::string first_line = heading->shown.substr(0, heading->shown.find('\n'));
  EXPECT_NE(first_line.find(drawn("אחד")), std::string::npos) << heading->shown;
  EXPECT_EQ(first_line.find(drawn("שנים")), std::string::npos) << heading->shown;
}

}  // namespace
}  // namespace qf
