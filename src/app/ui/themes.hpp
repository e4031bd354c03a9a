#pragma once

// Colour themes: a Look is the full set of visual roles the window is drawn
// with; apply_theme builds one from a theme key and installs it.
//
// How a Look reaches the screen (the one mapping, done by style_for_look, whose
// style apply_theme installs, and by the widget and layout layers):
//   ImGuiStyle                     <- Look role
//   Text                           <- override_text, else noninteractive.text_stroke
//   TextDisabled                   <- weak text colour (see weak_text_colour)
//   WindowBg                       <- panel_fill (every panel is an ImGui window)
//   PopupBg                        <- window_fill
//   Border, Separator              <- noninteractive.outline_stroke
//   FrameBg / Hovered / Active     <- inactive / hovered / active .fill
//   Button / Hovered / Active      <- inactive / hovered / active .weak_fill
//   Header                         <- selection.fill
//   HeaderHovered / HeaderActive   <- hovered / active .weak_fill
//   CheckMark, SliderGrab          <- inactive.text_stroke; SliderGrabActive <- active.text_stroke
//   ScrollbarGrab / Hovered / Active, ResizeGrip* , SeparatorHovered/Active
//                                  <- inactive / hovered / active .fill
//   TextSelectedBg, PlotHistogram  <- selection.fill; NavHighlight <- selection.stroke
//   TableRowBgAlt                  <- faint_bg
//   widget layer: per-state text colour of buttons, selectables, links and
//   checkboxes (inactive / hovered / active text_stroke, or override_text);
//   text of selected selectables <- selection.stroke; text fields' background
//   <- extreme_bg; an open combo's frame <- open.fill; hyperlinks <- hyperlink;
//   warning / error labels <- warning / error; group frames
//   <- noninteractive.outline_stroke with its width.
//   layout layer: floating windows' background <- window_fill, their border
//   <- window_stroke (colour and width).
//   headings and strong words <- override_text, else strong_text, else active.text_stroke.
//   code_bg and the text-stroke widths are kept in the Look but ImGui has no
//   place for them (it draws all text at one weight and has no code widget).

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qf {

// 8-bit colour with straight alpha.
struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;
  bool operator==(const Rgba&) const = default;
};

[[nodiscard]] ImVec4 to_imvec4(Rgba colour);
[[nodiscard]] Rgba from_imvec4(const ImVec4& colour);

struct Stroke {
  float width = 0.0f;
  Rgba colour;
  bool operator==(const Stroke&) const = default;
};

// Visuals of widgets in one interaction state.
struct WidgetVisuals {
  Rgba fill;
  Rgba weak_fill;
  Stroke outline_stroke;
  Stroke text_stroke;
  bool operator==(const WidgetVisuals&) const = default;
};

struct SelectionVisuals {
  Rgba fill;
  Stroke stroke;
  bool operator==(const SelectionVisuals&) const = default;
};

struct Look {
  bool dark = true;
  WidgetVisuals noninteractive;
  WidgetVisuals inactive;
  WidgetVisuals hovered;
  WidgetVisuals active;
  WidgetVisuals open;
  SelectionVisuals selection;
  Rgba hyperlink;
  Rgba faint_bg;
  Rgba extreme_bg;
  Rgba code_bg;
  Rgba warning;
  Rgba error;
  Rgba window_fill;
  Stroke window_stroke;
  Rgba panel_fill;
  std::optional<Rgba> override_text;
  // Headings and strong words where the active text colour would not stand out from the
  // panels; unset: the active text colour.
  std::optional<Rgba> strong_text;
  // The ImGuiStyle this look was derived from: sizes, radii and every colour
  // the roles above do not write.
  ImGuiStyle base_style;
};

// ImGui's own dark and light styles as looks; the roles ImGui lacks are
// derived here and nowhere else.
[[nodiscard]] Look standard_dark_look();
[[nodiscard]] Look standard_light_look();

// A theme's key in config.toml and the label the settings window shows for it.
struct ThemeName {
  std::string_view key;
  std::string_view label;
};

// Every theme, in the order the settings window lists them.
[[nodiscard]] std::span<const ThemeName> theme_names();

// The look for a theme key, compared byte for byte: any other text (another letter
// case, a trailing blank) gives the standard dark look.
[[nodiscard]] Look look_for_theme(std::string_view key);

// The ImGuiStyle a look maps onto (see the table above).
[[nodiscard]] ImGuiStyle style_for_look(const Look& look);

// Text colours of the theme in force.
[[nodiscard]] Rgba normal_text_colour(const Look& look);
[[nodiscard]] Rgba strong_text_colour(const Look& look);
[[nodiscard]] Rgba weak_text_colour(const Look& look);

struct UiContext;

// Builds the look for `key` from a fresh base look and installs it in the
// ImGui context of `ui` and in its widget layer.
void apply_theme(UiContext& ui, std::string_view key);

}  // namespace qf
