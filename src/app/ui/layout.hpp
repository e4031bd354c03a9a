#pragma once

// The layout layer: panels at the window's edges (each takes its edge of what
// the earlier panels left), one floating window, and the central panel that
// takes the rest; and layouts of items inside them. Panel sizes live in
// ui.layout for the run and are never saved.

#include <string_view>

#include "app/ui/ui_context.hpp"

namespace qf::ui {

enum class Edge : std::uint8_t { Top, Bottom, Left, Right };

// Minimum width of resizable side panels, and of the details panel's height.
inline constexpr float kMinSidePanelWidth = 96.0f;

struct PanelOptions {
  Edge edge = Edge::Left;
  // Width of side panels, height of top and bottom panels; for a panel that is
  // not resizable and has default_size 0 the size follows its content.
  float default_size = 0.0f;
  bool resizable = false;
  float min_size = kMinSidePanelWidth;
};

// Every begin_* must be paired with its end_*, whatever begin returned.
void begin_panel(UiContext& ui, std::string_view id, PanelOptions options);
void end_panel(UiContext& ui);

// The panel's current size along its resizable direction (0 before its first frame).
[[nodiscard]] float panel_size(const UiContext& ui, std::string_view id);
// Sets a panel's size, as dragging its inner edge does (kept at least min_size).
void set_panel_size(UiContext& ui, std::string_view id, float size);

// A floating window with a title bar and a close button, not collapsible, not
// resizable, `default_width` wide and as tall as its content. `open` is set to
// false when the close button is pressed. True when the body should be drawn.
[[nodiscard]] bool begin_floating_window(UiContext& ui, std::string_view title, bool& open,
                                         float default_width);
void end_floating_window(UiContext& ui);

void begin_central_panel(UiContext& ui);
void end_central_panel(UiContext& ui);

// Layouts of items inside a panel, nested as needed. A row puts an item that
// does not fit on its line onto a further line (unless `wrap` is false: then
// texts are cut to what is left of the line).
void begin_horizontal(UiContext& ui, bool wrap = true);
void end_horizontal(UiContext& ui);
// Items placed from the right edge leftwards, the first at the right end; it
// takes the rest of the row it sits in. When the rest is narrower than its
// items (or than `min_width` points, for items that may be cut) it moves to a
// line of its own.
void begin_right_to_left(UiContext& ui, float min_width = -1.0f);
void end_right_to_left(UiContext& ui);
// Items one under another, each centred horizontally.
void begin_centered(UiContext& ui);
void end_centered(UiContext& ui);
// Items one under another at the left edge, the whole taking one item's place in the
// layout it sits in (a column inside a row).
void begin_top_down(UiContext& ui);
void end_top_down(UiContext& ui);

// The widest an item may be where it will be placed next: the whole line of a
// row (a wider item goes onto a line of its own), what is left of a
// right-to-left layout or of a line that does not wrap, or the available width.
[[nodiscard]] float item_room(const UiContext& ui);
// Lets the next item take at most `width` points (what item_room reports for it), so that
// what follows it on a line that does not wrap keeps its room.
void limit_next_item(UiContext& ui, float width);
// Positions the next item of `size` in the current layout and sets ImGui's
// cursor there; every widget calls it. `natural_width` is the width the item
// would have had before its text was cut to item_room (default: size.x).
void place_item(UiContext& ui, ImVec2 size, float natural_width = -1.0f);
// Call instead of place_item for an item left out for want of room, so layouts
// that place themselves by what their items want still count it.
void item_left_out(UiContext& ui, float natural_width);
// Call after an item placed with place_item has been submitted.
void item_placed(UiContext& ui, ImVec2 size);
// Whether the innermost layout runs horizontally (rows and right-to-left).
[[nodiscard]] bool in_row(const UiContext& ui);

}  // namespace qf::ui

namespace qf {

// Starts a frame of the layout and widget layers: call right after ImGui::NewFrame.
void begin_ui_frame(UiContext& ui);

}  // namespace qf
