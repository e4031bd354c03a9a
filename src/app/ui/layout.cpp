#include "app/ui/layout.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <string>

#include "app/ui/text_layer.hpp"

namespace qf {

void begin_ui_frame(UiContext& ui) {
  ui.items.clear();
  ui.hidden_items.clear();
  ui.hover_boxes.clear();
  ui.layout.scopes.clear();
  ui.layout.right_to_left_seen.clear();
  ui.layout.grid_row_pending = false;
  ui.layout.next_item_room = -1.0f;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ui.layout.free_min = viewport->WorkPos;
  ui.layout.free_max =
      ImVec2(viewport->WorkPos.x + viewport->WorkSize.x, viewport->WorkPos.y + viewport->WorkSize.y);
  ui.repaint_now = false;
  ui.repaint_after.reset();
}

}  // namespace qf

namespace qf::ui {
namespace {

// Panels scroll only when the window is too small for their content.
constexpr ImGuiWindowFlags kPanelFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
constexpr ImGuiWindowFlags kNoScrolling = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
constexpr float kResizeHandle = 5.0f;

LayoutState::Scope* innermost(UiContext& ui) {
  return ui.layout.scopes.empty() ? nullptr : &ui.layout.scopes.back();
}

bool horizontal_edge(Edge edge) { return edge == Edge::Top || edge == Edge::Bottom; }

// Lets the user drag the panel's inner edge; changes the stored size for the next frame.
void resize_handle(UiContext& ui, float& size, Edge edge, float min_size, float max_size) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImRect r = window->Rect();
  ImRect handle;
  switch (edge) {
    case Edge::Left:
      handle = ImRect(r.Max.x - kResizeHandle, r.Min.y, r.Max.x, r.Max.y);
      break;
    case Edge::Right:
      handle = ImRect(r.Min.x, r.Min.y, r.Min.x + kResizeHandle, r.Max.y);
      break;
    case Edge::Top:
      handle = ImRect(r.Min.x, r.Max.y - kResizeHandle, r.Max.x, r.Max.y);
      break;
    case Edge::Bottom:
      handle = ImRect(r.Min.x, r.Min.y, r.Max.x, r.Min.y + kResizeHandle);
      break;
  }
  const ImGuiID id = window->GetID("#panel_resize");
  ImGui::PushClipRect(r.Min, r.Max, false);
  bool hovered = false;
  bool held = false;
  if (ImGui::ItemAdd(handle, id)) {
    ImGui::ButtonBehavior(handle, id, &hovered, &held, ImGuiButtonFlags_PressedOnClick);
    if (held) {
      const ImVec2 mouse = ImGui::GetIO().MousePos;
      float wanted = size;
      switch (edge) {
        case Edge::Left:
          wanted = mouse.x - r.Min.x;
          break;
        case Edge::Right:
          wanted = r.Max.x - mouse.x;
          break;
        case Edge::Top:
          wanted = mouse.y - r.Min.y;
          break;
        case Edge::Bottom:
          wanted = r.Max.y - mouse.y;
          break;
      }
      size = std::clamp(wanted, min_size, std::max(min_size, max_size));
      ui.request_repaint();
    }
    if (hovered || held) {
      ImGui::SetMouseCursor(horizontal_edge(edge) ? ImGuiMouseCursor_ResizeNS : ImGuiMouseCursor_ResizeEW);
      ImGui::GetWindowDrawList()->AddRectFilled(
          handle.Min, handle.Max,
          ImGui::GetColorU32(held ? ImGuiCol_SeparatorActive : ImGuiCol_SeparatorHovered));
    }
  }
  ImGui::PopClipRect();
}

// The right end of the current line: the content region, a grid cell or a group frame's inside.
float line_right() { return ImGui::GetContentRegionMaxAbs().x; }

// Where ImGui::SameLine would put the next item.
float same_line_x() {
  return ImGui::GetCurrentWindow()->DC.CursorPosPrevLine.x + ImGui::GetStyle().ItemSpacing.x;
}

bool fits_on_line(float width) { return same_line_x() + width <= line_right() + 0.5f; }

}  // namespace

bool in_row(const UiContext& ui) {
  if (ui.layout.scopes.empty()) return false;
  const auto flow = ui.layout.scopes.back().flow;
  return flow == LayoutState::Flow::Horizontal || flow == LayoutState::Flow::RightToLeft;
}

float item_room(const UiContext& ui) {
  // Grid columns, menus, drop-down lists and windows of no panel take the width of their
  // content: cutting it would shrink them frame by frame.
  constexpr ImGuiWindowFlags kFitsContent = ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip;
  if (ImGui::GetCurrentTable() != nullptr || ui.layout.scopes.empty() ||
      (ImGui::GetCurrentWindow()->Flags & kFitsContent) != 0)
    return FLT_MAX;
  float room = ImGui::GetContentRegionAvail().x;
  if (!ui.layout.scopes.empty()) {
    const LayoutState::Scope& scope = ui.layout.scopes.back();
    switch (scope.flow) {
      case LayoutState::Flow::Vertical:
        break;
      case LayoutState::Flow::Horizontal:
        if (scope.first) break;
        room = scope.wrap ? line_right() - scope.left : line_right() - same_line_x();
        break;
      case LayoutState::Flow::RightToLeft:
        // An item that does not fit what is left of the line starts a further line.
        room = scope.first ? scope.right - scope.left : scope.saved_work_max - scope.left;
        break;
      case LayoutState::Flow::Centered:
        room = scope.right - scope.left;
        break;
    }
  }
  if (ui.layout.next_item_room >= 0.0f) room = std::min(room, ui.layout.next_item_room);
  return std::max(0.0f, room);
}

void limit_next_item(UiContext& ui, float width) { ui.layout.next_item_room = std::max(0.0f, width); }

void place_item(UiContext& ui, ImVec2 size, float natural_width) {
  ui.layout.next_item_room = -1.0f;
  LayoutState::Scope* scope = innermost(ui);
  if (scope == nullptr) return;
  switch (scope->flow) {
    case LayoutState::Flow::Vertical:
      break;
    case LayoutState::Flow::Horizontal:
      // Not staying on the line leaves the cursor at the start of the next one.
      if (!scope->first && (size.x < 0.0f || !scope->wrap || fits_on_line(size.x))) ImGui::SameLine();
      break;
    case LayoutState::Flow::RightToLeft:
      // Further lines go above, so that read top to bottom the items keep their order.
      if (!scope->first && scope->right - std::max(0.0f, size.x) < scope->left - 0.5f) {
        scope->y -= ImGui::GetStyle().ItemSpacing.y + std::max(0.0f, size.y);
        scope->right = scope->saved_work_max;
        scope->line_height = 0.0f;
      }
      ImGui::SetCursorScreenPos(ImVec2(scope->right - std::max(0.0f, size.x), scope->y));
      item_left_out(ui, natural_width >= 0.0f ? natural_width : size.x);
      break;
    case LayoutState::Flow::Centered: {
      const float x =
          scope->left + std::max(0.0f, (scope->right - scope->left - std::max(0.0f, size.x)) * 0.5f);
      ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
      break;
    }
  }
  scope->first = false;
}

void item_left_out(UiContext& ui, float natural_width) {
  ui.layout.next_item_room = -1.0f;
  LayoutState::Scope* scope = innermost(ui);
  if (scope == nullptr || scope->flow != LayoutState::Flow::RightToLeft) return;
  scope->wanted +=
      std::max(0.0f, natural_width) + (scope->wanted > 0.0f ? ImGui::GetStyle().ItemSpacing.x : 0.0f);
}

void item_placed(UiContext& ui, ImVec2 size) {
  LayoutState::Scope* scope = innermost(ui);
  if (scope == nullptr || scope->flow != LayoutState::Flow::RightToLeft) return;
  scope->right -= std::max(0.0f, size.x) + ImGui::GetStyle().ItemSpacing.x;
  scope->line_height = std::max(scope->line_height, size.y);
  if (scope->first_line_height == 0.0f || scope->y + scope->line_height > scope->lowest) {
    scope->first_line_height = scope->line_height;
    scope->lowest = scope->y + scope->line_height;
  }
  scope->max_height = std::max(scope->max_height, scope->lowest - scope->y);
}

void begin_horizontal(UiContext& ui, bool wrap) {
  place_item(ui, ImVec2(-1.0f, 0.0f));
  ImGui::BeginGroup();
  LayoutState::Scope scope;
  scope.flow = LayoutState::Flow::Horizontal;
  scope.left = ImGui::GetCursorScreenPos().x;
  scope.wrap = wrap;
  ui.layout.scopes.push_back(scope);
}

void end_horizontal(UiContext& ui) {
  if (!ui.layout.scopes.empty()) ui.layout.scopes.pop_back();
  ImGui::EndGroup();
  item_placed(ui, ImGui::GetItemRectSize());
}

void begin_right_to_left(UiContext& ui, float min_width) {
  // Layouts of one id scope are told apart by their order in the frame.
  const ImGuiID base = ImGui::GetID("#right_to_left");
  const int nth = ui.layout.right_to_left_seen[base]++;
  const ImGuiID key = ImHashData(&nth, sizeof nth, base);
  const auto known = ui.layout.right_to_left_sizes.find(key);
  const LayoutState::RightToLeftSize last =
      known != ui.layout.right_to_left_sizes.end() ? known->second : LayoutState::RightToLeftSize{};
  const float needed = min_width >= 0.0f ? std::min(last.wanted, min_width * ui.scale) : last.wanted;
  LayoutState::Scope* parent = innermost(ui);
  if (parent != nullptr && parent->flow == LayoutState::Flow::Horizontal && !parent->first &&
      fits_on_line(needed))
    ImGui::SameLine();
  if (parent != nullptr) parent->first = false;
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  LayoutState::Scope scope;
  scope.flow = LayoutState::Flow::RightToLeft;
  scope.left = pos.x;
  // Its first items go on its lowest line: as many lines above it as it had in the last frame.
  scope.y = pos.y + std::max(0.0f, last.height - last.first_line_height);
  scope.top = pos.y;
  scope.right = pos.x + ImGui::GetContentRegionAvail().x;
  scope.saved_work_max = scope.right;
  scope.key = key;
  ui.layout.scopes.push_back(scope);
}

void end_right_to_left(UiContext& ui) {
  if (ui.layout.scopes.empty()) return;
  const LayoutState::Scope scope = ui.layout.scopes.back();
  ui.layout.scopes.pop_back();
  LayoutState::RightToLeftSize& stored = ui.layout.right_to_left_sizes[scope.key];
  const LayoutState::RightToLeftSize measured{scope.wanted, scope.max_height, scope.first_line_height};
  // Where the layout goes is decided from the last frame's sizes: draw again when they changed.
  if (!(stored == measured)) ui.request_repaint();
  stored = measured;
  // The layout takes the rest of its row, as tall as its lines.
  ImGui::SetCursorScreenPos(ImVec2(scope.left, scope.top));
  ImGui::Dummy(ImVec2(std::max(0.0f, scope.saved_work_max - scope.left),
                      std::max(scope.max_height, scope.lowest - scope.top)));
}

void begin_centered(UiContext& ui) {
  place_item(ui, ImVec2(-1.0f, 0.0f));
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  LayoutState::Scope scope;
  scope.flow = LayoutState::Flow::Centered;
  scope.left = pos.x;
  scope.right = pos.x + ImGui::GetContentRegionAvail().x;
  ImGui::BeginGroup();
  ui.layout.scopes.push_back(scope);
}

void end_centered(UiContext& ui) {
  if (!ui.layout.scopes.empty()) ui.layout.scopes.pop_back();
  ImGui::EndGroup();
}

void begin_top_down(UiContext& ui) {
  place_item(ui, ImVec2(-1.0f, 0.0f));
  ImGui::BeginGroup();
  ui.layout.scopes.push_back(LayoutState::Scope{});
}

void end_top_down(UiContext& ui) {
  if (!ui.layout.scopes.empty()) ui.layout.scopes.pop_back();
  ImGui::EndGroup();
  item_placed(ui, ImGui::GetItemRectSize());
}

float panel_size(const UiContext& ui, std::string_view id) {
  const auto it = ui.layout.panel_sizes.find(id);
  return it == ui.layout.panel_sizes.end() ? 0.0f : it->second;
}

void set_panel_size(UiContext& ui, std::string_view id, float size) {
  ui.layout.panel_sizes.insert_or_assign(std::string(id), size);
}

void begin_panel(UiContext& ui, std::string_view id, PanelOptions options) {
  const std::string name(id);
  const bool auto_size = !options.resizable && options.default_size <= 0.0f;
  auto [it, inserted] = ui.layout.panel_sizes.try_emplace(name, options.default_size * ui.scale);
  float& size = it->second;
  const ImVec2 fmin = ui.layout.free_min;
  const ImVec2 fmax = ui.layout.free_max;
  const float free_w = std::max(0.0f, fmax.x - fmin.x);
  const float free_h = std::max(0.0f, fmax.y - fmin.y);
  const float extent = horizontal_edge(options.edge) ? free_h : free_w;
  const float min_size = options.resizable ? options.min_size * ui.scale : 0.0f;
  if (!auto_size) size = std::clamp(size, min_size, std::max(min_size, extent));

  ImGuiWindowFlags flags = kPanelFlags;
  if (auto_size) {
    flags |= ImGuiWindowFlags_AlwaysAutoResize | kNoScrolling;
    if (horizontal_edge(options.edge)) {
      ImGui::SetNextWindowSizeConstraints(ImVec2(free_w, 0.0f), ImVec2(free_w, free_h));
    } else {
      ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, free_h), ImVec2(free_w, free_h));
    }
  }
  switch (options.edge) {
    case Edge::Left:
      ImGui::SetNextWindowPos(fmin);
      break;
    case Edge::Top:
      ImGui::SetNextWindowPos(fmin);
      break;
    case Edge::Right:
      ImGui::SetNextWindowPos(ImVec2(fmax.x, fmin.y), ImGuiCond_Always, ImVec2(1.0f, 0.0f));
      break;
    case Edge::Bottom:
      ImGui::SetNextWindowPos(ImVec2(fmin.x, fmax.y), ImGuiCond_Always, ImVec2(0.0f, 1.0f));
      break;
  }
  if (!auto_size) {
    ImGui::SetNextWindowSize(horizontal_edge(options.edge) ? ImVec2(free_w, size) : ImVec2(size, free_h));
  }
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::Begin(name.c_str(), nullptr, flags);
  ImGui::PopStyleVar();
  const ImVec2 actual = ImGui::GetWindowSize();
  const float taken = horizontal_edge(options.edge) ? actual.y : actual.x;
  if (auto_size) size = taken;
  switch (options.edge) {
    case Edge::Left:
      ui.layout.free_min.x = std::min(fmax.x, fmin.x + taken);
      break;
    case Edge::Right:
      ui.layout.free_max.x = std::max(fmin.x, fmax.x - taken);
      break;
    case Edge::Top:
      ui.layout.free_min.y = std::min(fmax.y, fmin.y + taken);
      break;
    case Edge::Bottom:
      ui.layout.free_max.y = std::max(fmin.y, fmax.y - taken);
      break;
  }
  if (options.resizable) resize_handle(ui, size, options.edge, min_size, extent);
  ui.layout.scopes.push_back(LayoutState::Scope{});
}

void end_panel(UiContext& ui) {
  ui.layout.scopes.clear();
  ImGui::End();
}

bool begin_floating_window(UiContext& ui, std::string_view title, bool& open, float default_width) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const float width = default_width * ui.scale;
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f), ImVec2(width, FLT_MAX));
  // Opaque, so nothing of the panels beneath shows through the window's items.
  Rgba fill = ui.look.window_fill;
  fill.a = 255;
  ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imvec4(fill));
  ImGui::PushStyleColor(ImGuiCol_Border, to_imvec4(ui.look.window_stroke.colour));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, ui.look.window_stroke.width * ui.scale);
  const std::string shown = to_display_text(title);
  const bool visible = ImGui::Begin(shown.c_str(), &open,
                                    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(2);
  ui.layout.scopes.clear();
  ui.layout.scopes.push_back(LayoutState::Scope{});
  return visible;
}

void end_floating_window(UiContext& ui) {
  ui.layout.scopes.clear();
  ImGui::End();
}

void begin_central_panel(UiContext& ui) {
  const ImVec2 fmin = ui.layout.free_min;
  const ImVec2 fmax = ui.layout.free_max;
  ImGui::SetNextWindowPos(fmin);
  ImGui::SetNextWindowSize(ImVec2(std::max(1.0f, fmax.x - fmin.x), std::max(1.0f, fmax.y - fmin.y)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::Begin("central", nullptr, kPanelFlags);
  ImGui::PopStyleVar();
  ui.layout.scopes.clear();
  ui.layout.scopes.push_back(LayoutState::Scope{});
}

void end_central_panel(UiContext& ui) {
  ui.layout.scopes.clear();
  ImGui::End();
}

}  // namespace qf::ui
