#pragma once

#include <imgui.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/notifications.hpp"
#include "app/ui/texture.hpp"
#include "app/ui/themes.hpp"

namespace qf {

// The four text styles of the window; null members fall back to ImGui's current font.
struct UiFonts {
  ImFont* small = nullptr;
  ImFont* body = nullptr;
  ImFont* monospace = nullptr;
  ImFont* heading = nullptr;
};

enum class ItemKind : std::uint8_t {
  Button,
  SmallButton,
  Selectable,
  Hyperlink,
  TextField,
  Checkbox,
  Combo,
  Drag,
  Slider,
  Collapsing,
  Clickable,
  Label,  // plain text, recorded so tests can read what a panel shows
  Frame   // a group frame: it holds other items
};

// One interactive item drawn in the current frame, as tests look it up.
struct ItemRecord {
  std::string label;  // the text shown (or the id given for fields, combos, drags and sliders)
  ItemKind kind = ItemKind::Button;
  ImVec2 min;
  ImVec2 max;
  bool enabled = true;
  bool selected = false;
  bool hovered = false;
  bool cut = false;       // the text was cut with "…" to fit; its hover text shows it whole
  std::string shown;      // the text as drawn when it was cut (lines joined by '\n')
  ImU32 text_colour = 0;  // the colour the label was drawn in
  ImU32 fill_colour = 0;  // the background drawn behind it (0: none)
  std::string panel;      // the ImGui name of the panel, window or popup it was drawn in
  ImVec2 view_min;        // the visible part of the (scroll) area it was drawn in
  ImVec2 view_max;
};

// State of the layout layer: the part of the window not yet taken by panels,
// the panels' sizes (kept for the run, never saved) and the open layouts.
struct LayoutState {
  enum class Flow : std::uint8_t { Vertical, Horizontal, RightToLeft, Centered };
  struct Scope {
    Flow flow = Flow::Vertical;
    bool first = true;
    float y = 0.0f;            // RightToLeft: the current line's top
    float top = 0.0f;          // RightToLeft: the layout's top
    float line_height = 0.0f;  // RightToLeft: tallest item of the current line
    float lowest = 0.0f;       // RightToLeft: the bottom of its first (lowest) line
    float first_line_height = 0.0f;
    float left = 0.0f;            // RightToLeft: the row's left end; Centered: the column's left
    float right = 0.0f;           // RightToLeft: the next item's right edge; Centered: the column's right
    float max_height = 0.0f;      // RightToLeft: the height of all its lines so far
    float wanted = 0.0f;          // RightToLeft: width its items asked for, before any was cut
    ImGuiID key = 0;              // RightToLeft: where its width is kept between frames
    bool wrap = true;             // Horizontal: items that do not fit go on a further line
    float saved_work_max = 0.0f;  // group frames: the window's width limits to restore
    float saved_content_max = 0.0f;
    bool stick_to_bottom = false;  // scroll areas
    ImGuiID scroll_id = 0;
  };
  ImVec2 free_min;
  ImVec2 free_max;
  std::map<std::string, float, std::less<>> panel_sizes;
  std::vector<Scope> scopes;
  bool grid_row_pending = false;
  std::map<ImGuiID, float> scroll_content_heights;  // last frame's content height of each scroll area
  // What each right-to-left layout measured in the last frame.
  struct RightToLeftSize {
    float wanted = 0.0f;  // the width its items asked for
    float height = 0.0f;  // all its lines
    float first_line_height = 0.0f;
    bool operator==(const RightToLeftSize&) const = default;
  };
  std::map<ImGuiID, RightToLeftSize> right_to_left_sizes;
  std::map<ImGuiID, int> right_to_left_seen;  // right-to-left layouts begun this frame, per id
  float next_item_room = -1.0f;               // the most the next item may take (< 0: no limit)
};

// What a frame needs from the window shell: textures, the monotonic clock,
// fonts, the look in force, and the repaint requests it hands back. The
// headless harness fills in fakes.
struct UiContext {
  ImGuiContext* imgui = nullptr;
  TextureFactory* textures = nullptr;
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
  // Opens an address in the web browser; the window runs xdg-open.
  std::function<void(const std::string&)> open_url;
  // Shows a desktop notification; empty means send_notification (libnotify).
  std::function<void(const Notification&)> notify;

  float scale = 1.0f;  // the window's content scale, applied to every size of the look
  UiFonts fonts;
  Look look;

  std::vector<ItemRecord> items;         // this frame's interactive items
  std::vector<ItemRecord> hidden_items;  // items placed where they are clipped away entirely
  std::vector<ItemRecord> hover_boxes;   // this frame's hover texts, each where its tooltip was drawn
  LayoutState layout;

  bool repaint_now = false;
  std::optional<std::chrono::milliseconds> repaint_after;

  void request_repaint() { repaint_now = true; }
  void request_repaint_after(std::chrono::milliseconds delay) {
    if (!repaint_after || delay < *repaint_after) repaint_after = delay;
  }
};

}  // namespace qf

