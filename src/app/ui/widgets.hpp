#pragma once

// The widget layer every panel draws with. Each call lays its item out in the
// current layout (see layout.hpp: vertical by default, or a horizontal,
// right-to-left or centred layout), draws its text through the text layer (so
// characters above U+FFFF show), colours text by the look in force (the
// per-state text colours of inactive, hovered and pressed items, or the
// look's override colour), and records every interactive item's label and
// rectangle in `ui.items` for the frame so tests can find and click it.
//
// Texts are shown exactly as given: "##" and "###" in a label are plain text.
// Items of equal label inside one window need distinct ids: wrap them in an
// IdScope (for example one per video row).

#include <cstdint>
#include <string>
#include <string_view>

#include "app/ui/themes.hpp"
#include "app/ui/ui_context.hpp"

namespace qf::ui {

enum class TextStyle : std::uint8_t { Small, Body, Monospace, Heading };
enum class TextColour : std::uint8_t { Normal, Weak, Strong, Warning, Error, Hyperlink };

// Pushes an id made from the text's bytes (or a number) for items drawn while it lives.
class IdScope {
 public:
  explicit IdScope(std::string_view id);
  explicit IdScope(std::size_t id);
  IdScope(const IdScope&) = delete;
  IdScope& operator=(const IdScope&) = delete;
  ~IdScope();
};

// The colour of a text colour name under `ui.look`.
[[nodiscard]] Rgba text_colour(const UiContext& ui, TextColour colour);

// A label that does not wrap.
void label(UiContext& ui, std::string_view text, TextStyle style = TextStyle::Body,
           TextColour colour = TextColour::Normal);
// A label in an explicit colour (for fixed colours such as "no video file").
void label_rgb(UiContext& ui, std::string_view text, Rgba colour, TextStyle style = TextStyle::Body);
// A label that wraps at the available width (vertical layouts).
void wrapped_label(UiContext& ui, std::string_view text, TextStyle style = TextStyle::Body,
                   TextColour colour = TextColour::Normal);
// The heading text style in the strong colour, wrapped over up to `max_lines` lines (the
// last cut with "…").
void heading(UiContext& ui, std::string_view text, int max_lines = 1);

// The width of a text in a style, and of a framed button with that text, as the widgets
// would draw them uncut.
[[nodiscard]] float text_width(UiContext& ui, std::string_view text, TextStyle style = TextStyle::Body);
[[nodiscard]] float button_width(UiContext& ui, std::string_view text);

// A framed button; true in the frame it is clicked. Disabled buttons are drawn
// faded and never report a click (their hover text still shows).
[[nodiscard]] bool button(UiContext& ui, std::string_view text, bool enabled = true);
// The compact button: body text, no vertical inner margin.
[[nodiscard]] bool small_button(UiContext& ui, std::string_view text, bool enabled = true);
// A text-sized label that highlights when `selected`; true when clicked. With
// `colour` the resting text takes that colour (e.g. weak for watched titles).
// Its text wraps over up to `max_lines` lines (the last cut with "…").
[[nodiscard]] bool selectable_label(UiContext& ui, bool selected, std::string_view text,
                                    TextColour colour = TextColour::Normal, int max_lines = 1);
// A selectable label whose text ends in `whole_tail`: when the text must be cut, the part
// before the tail gives way and the tail stays whole.
[[nodiscard]] bool selectable_label_keeping(UiContext& ui, bool selected, std::string_view text,
                                            std::string_view whole_tail);
// Whether the last item was clicked twice (a double click) in this frame.
[[nodiscard]] bool last_item_double_clicked();

// Link text in the hyperlink colour; a click opens `url` through ui.open_url.
void hyperlink(UiContext& ui, std::string_view text, const std::string& url);

// A single-line text field; `id` names it (not shown), `hint` shows while it is
// empty; width <= 0 takes the rest of the line. True when the text changed.
bool text_field(UiContext& ui, std::string_view id, std::string& text, std::string_view hint, float width);

bool checkbox(UiContext& ui, std::string_view text, bool& value);

// A drop-down list with the toolkit's default width. Draw its entries (with
// selectable_label) only when begin_combo returns true, then call end_combo.
[[nodiscard]] bool begin_combo(UiContext& ui, std::string_view id, std::string_view shown);
void end_combo();

// Drag values of whole numbers within [min, max]; `speed` per point dragged;
// a click lets the value be typed. True when the value changed.
bool drag_u32(UiContext& ui, std::string_view id, std::uint32_t& value, std::uint32_t min, std::uint32_t max,
              float speed, std::string_view suffix = {});
bool drag_u16(UiContext& ui, std::string_view id, std::uint16_t& value, std::uint16_t min, std::uint16_t max,
              float speed, std::string_view suffix = {});

// A horizontal slider without a value text; every value written is kept in
// range and snapped to min + k * step (64-bit arithmetic, halves away from zero).
bool slider_stepped(UiContext& ui, std::string_view id, float& value, float min, float max, float step,
                    float width = 0.0f);
// The snapping rule of slider_stepped, on its own.
[[nodiscard]] float snap_to_step(double value, double min, double max, double step);

// A progress bar across the available width showing the percentage.
void progress_bar(UiContext& ui, float fraction);

// A collapsing section header; true while open (draw the body then, nothing to close).
[[nodiscard]] bool collapsing(UiContext& ui, std::string_view header, bool default_open = false);

// The context menu of the last item, opened by a secondary click on it.
// When begin returns true draw the menu's items, then call end_context_menu.
[[nodiscard]] bool begin_context_menu(std::string_view id);
void end_context_menu();
void close_menu();

// A thin rounded outline around what is drawn between begin and end, with an inner margin.
void begin_group_frame(UiContext& ui);
void end_group_frame(UiContext& ui);

// A line across a vertical layout, or a vertical line inside a horizontal one.
void separator(UiContext& ui);
// Empty space along the layout's direction.
void space(UiContext& ui, float points);

// A striped grid of `columns` columns; call grid_next_cell before each cell
// and grid_end_row after each row's last cell; end_grid only when begin_grid
// returned true.
[[nodiscard]] bool begin_grid(UiContext& ui, std::string_view id, int columns, float column_spacing,
                              float row_spacing, bool striped);
void grid_next_cell(UiContext& ui);
void grid_end_row(UiContext& ui);
void end_grid(UiContext& ui);

// Vertical scroll areas. shrink: the area is only as tall as its content (up to
// max_height, or the space left); otherwise it takes all the space left.
struct ScrollOptions {
  bool shrink = true;
  float max_height = 0.0f;  // 0: no limit
  bool stick_to_bottom = false;
  float leave_below = 0.0f;  // pixels a non-shrinking area leaves free under it
};
void begin_scroll_area(UiContext& ui, std::string_view id, ScrollOptions options = {});
void end_scroll_area(UiContext& ui);

// Hover texts wrap at this many times the text size, or at the window's width when narrower.
inline constexpr float kHoverTextEms = 40.0f;

// Hover text for the last item; it shows also when the item is disabled.
void hover_text(UiContext& ui, std::string_view text);

// Records an item drawn directly with ImGui (e.g. a thumbnail drawn with an
// invisible button) under `label`, so tests can find it.
void record_last_item(UiContext& ui, std::string_view label, ItemKind kind = ItemKind::Clickable);

// Text through the text layer, for direct ImGui drawing (draw-list text).
[[nodiscard]] std::string display_text(std::string_view text);
[[nodiscard]] ImFont* font_for(const UiContext& ui, TextStyle style);

}  // namespace qf::ui
