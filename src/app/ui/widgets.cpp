/*
 * Draws the window's widgets with Dear ImGui and logs drawn items in ui.items, where tests look
 * them up by label. A typical widget pushes its font, converts its text to display form and fits
 * it to the room on the line, then lets place_item move the cursor before it reads its position.
 * It then goes through ImGui's own sizing, clipping and press handling, draws itself, is recorded,
 * and reports its size with item_placed. Group frames, grids and scroll areas push a scope on
 * ui.layout.scopes when they begin and pop it when they end, so they must be closed in the reverse
 * order of opening. Much of the code reads ImGui's current window and last item, which makes the
 * order of calls within a widget matter.
 */
#include "app/ui/widgets.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/ui/layout.hpp"
#include "app/ui/text_layer.hpp"
#include "process.hpp"

namespace qf::ui {
namespace {

// The conversion multiplies in the style's current alpha, so a colour worked out between
// BeginDisabled and EndDisabled comes out dimmed.
ImU32 colour_u32(Rgba c) { return ImGui::GetColorU32(to_imvec4(c)); }

// An id from the text's bytes: ImGui's own string hashing treats "###" as an
// id reset, which video titles must not trigger.
ImGuiID bytes_id(std::string_view text) {
  // The hash is seeded with the top of the window's id stack. The same text under two IdScopes
  // gives two ids, but twice in one scope it gives one id, and the two items would then share
  // their presses and state.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiID id = ImHashData(text.data(), text.size(), window->IDStack.back());
  // As ImGui's own GetID does: a held item whose id is not kept alive loses its press after a frame.
  ImGui::KeepAliveID(id);
  return id;
}

// Pushes a font for the lifetime of the object. A null font pushes nothing, and the destructor
// must know that, or it would pop a font that somebody else pushed.
struct FontScope {
  explicit FontScope(ImFont* font) : pushed(font != nullptr) {
    if (pushed) ImGui::PushFont(font);
  }
  // A copy would pop the same font a second time.
  FontScope(const FontScope&) = delete;
  FontScope& operator=(const FontScope&) = delete;
  ~FontScope() {
    if (pushed) ImGui::PopFont();
  }
  bool pushed;
};

// The text colour of an interactive item in its state.
Rgba state_text(const Look& look, bool hovered, bool held) {
  // An override colour comes first, so with one set the text keeps its colour under the pointer
  // and while pressed.
  if (look.override_text) return *look.override_text;
  // An item still held after the pointer slid off it gets the resting colour: letting go there
  // does not count as a press.
  if (held && hovered) return look.active.text_stroke.colour;
  if (hovered) return look.hovered.text_stroke.colour;
  return look.inactive.text_stroke.colour;
}

// An item as drawn in the current window: where, in which panel, and what of it shows.
ItemRecord item_record(std::string_view label, ItemKind kind, const ImRect& bb) {
  // Position, panel name and visible area come from the current window, so this must run while the
  // item's own window is still the current one.
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  ItemRecord item;
  item.label = std::string(label);
  item.kind = kind;
  item.min = bb.Min;
  item.max = bb.Max;
  // Inside a child window, such as a scroll area, the root is the panel or popup around it, so
  // tests find the item under that name.
  item.panel = window->RootWindow->Name;
  item.view_min = window->InnerClipRect.Min;
  item.view_max = window->InnerClipRect.Max;
  return item;
}

// `selected` carries whatever "on" means for the kind: a ticked checkbox, an open header or list,
// a field being edited. Widgets that ImGui draws itself pass 0 as the text colour.
void record(UiContext& ui, std::string_view label, ItemKind kind, const ImRect& bb, bool enabled,
            bool selected, bool hovered, ImU32 text_colour, bool cut = false, ImU32 fill_colour = 0) {
  ItemRecord item = item_record(label, kind, bb);
  item.enabled = enabled;
  item.selected = selected;
  item.hovered = hovered;
  item.cut = cut;
  item.text_colour = text_colour;
  item.fill_colour = fill_colour;
  ui.items.push_back(std::move(item));
}

enum class ClickableStyle : std::uint8_t { Button, SmallButton, Selectable };

// ImGui's ItemAdd; an item it clips away entirely is kept in ui.hidden_items.
bool add_item(UiContext& ui, const ImRect& bb, ImGuiID id, std::string_view label, ItemKind kind) {
  // On false the caller must skip input and drawing but still report the item's size to the
  // layout, or the following items would move when this one scrolls out of view.
  if (ImGui::ItemAdd(bb, id)) return true;
  ui.hidden_items.push_back(item_record(label, kind, bb));
  return false;
}

// Entries of a drop-down list take its whole row, as a native list's do (0 elsewhere).
float list_entry_width();

ItemKind clickable_kind(ClickableStyle style) {
  switch (style) {
    case ClickableStyle::Button:
      return ItemKind::Button;
    case ClickableStyle::SmallButton:
      return ItemKind::SmallButton;
    case ClickableStyle::Selectable:
      break;
  }
  return ItemKind::Selectable;
}

constexpr std::string_view kEllipsis = "…";

// A display text as it fits into `room` points in the current font: whole, or
// cut at a grapheme cluster boundary with "…" at its end (for a right-to-left
// paragraph, its left: the display text is in visual order, so the text's end is there).
struct FittedText {
  // A cut with an empty text means that not even the ellipsis fitted, which left_out tests for.
  std::string text;
  ImVec2 size;
  // The width before any cut. The layout is told this as well as the drawn width, so it can know
  // how much the item would have liked.
  float natural_width = 0.0f;
  bool cut = false;
};

// Measures in the font that is current at the call, so the caller's FontScope must already be in
// force and must be the one the text is drawn with.
FittedText fit_text(std::string shown, float room) {
  ImFont* font = ImGui::GetFont();
  const float font_size = ImGui::GetFontSize();
  FittedText fitted;
  fitted.size = ImGui::CalcTextSize(shown.data(), shown.data() + shown.size());
  fitted.natural_width = fitted.size.x;
  // Half a point of tolerance keeps rounding in the layout from cutting a text that fits: in a
  // room of 100, a width of 100.4 stays whole.
  if (fitted.size.x <= room + 0.5f) {
    fitted.text = std::move(shown);
    return fitted;
  }
  const float ellipsis = ImGui::CalcTextSize(kEllipsis.data(), kEllipsis.data() + kEllipsis.size()).x;
  fitted.cut = true;
  // Only the width is set to 0 here. The natural width stays, so the caller can still report what
  // the text would have needed.
  if (room < ellipsis) {
    // Not even "…" fits: the item is left out.
    fitted.size.x = 0.0f;
    return fitted;
  }
  const std::string_view all(shown);
  // The ellipsis gets its share of the room first. With a room of 100 and an ellipsis of 10, the
  // text may keep 90.
  const float keep = std::max(0.0f, room - ellipsis);
  const char* rest = shown.data();
  if (all.starts_with(kRightToLeftMark)) {
    // Drops from the left everything up to where the rest fits.
    const float drop = fitted.size.x - keep;
    (void)font->CalcTextSizeA(font_size, drop, 0.0f, shown.data(), shown.data() + shown.size(), &rest);
    // `rest` now points at the first character that was not measured into the dropped part.
    std::size_t from = static_cast<std::size_t>(rest - shown.data());
    // The measuring stops before the character that would reach the limit, so the dropped part may
    // be too narrow. To drop 40 points of 7-point characters it stops after five (35), and the
    // sixth must go too, or what is kept would be 5 points too wide.
    if (ImGui::CalcTextSize(shown.data(), rest).x < drop && from < all.size()) {
      std::size_t next = from;
      (void)decode_lossy(all, next);
      from = next;
    }
    // Moves on to the next cluster boundary, not back to the previous one: going back would add
    // width to the part that is kept.
    std::string_view kept = all.substr(grapheme_ceil(all, from));
    while (!kept.empty() && kept.front() == ' ') kept.remove_prefix(1);
    // The part dropped from the left begins with the direction mark, so the mark is written again
    // in front of the ellipsis.
    fitted.text = std::string(kRightToLeftMark) + std::string(kEllipsis) + std::string(kept);
  } else {
    // Stops before the first character that would pass the limit, then at the cluster it is in.
    (void)font->CalcTextSizeA(font_size, keep, 0.0f, shown.data(), shown.data() + shown.size(), &rest);
    // Here the boundary is looked for backwards, since the kept part is the beginning and may only
    // become shorter.
    std::string_view kept = all.substr(0, grapheme_floor(all, static_cast<std::size_t>(rest - shown.data())));
    while (!kept.empty() && kept.back() == ' ') kept.remove_suffix(1);
    // Spaces at the cut have been removed, so "one two" cut after its space reads "one…" and not
    // "one …".
    fitted.text = std::string(kept) + std::string(kEllipsis);
  }
  // Measured again because whole clusters and spaces were dropped: the result is usually narrower
  // than the room.
  fitted.size.x = ImGui::CalcTextSize(fitted.text.data(), fitted.text.data() + fitted.text.size()).x;
  return fitted;
}

// The lines of a right-to-left paragraph that fit into `width` points in the
// current font, broken between words in logical order: ImGui's own wrapping
// breaks the visual order, which would put the paragraph's end first.
struct WrappedLine {
  // Kept beside the display text so that fit_text_lines can join the remaining lines again and
  // convert them as one text.
  std::string text;   // the line's own characters, in logical order
  std::string shown;  // its display text
  float width = 0.0f;
};

// Fills lines greedily. With a width of 100, words of 40 and a space of 10, two words make 90 and
// stay together, while a third would make 140 and starts the next line.
std::vector<WrappedLine> wrap_in_logical_order(std::string_view paragraph, float width) {
  std::vector<WrappedLine> lines;
  WrappedLine current;
  // The condition lets `at` equal the size, so an empty paragraph still goes through once and
  // yields one empty line. The break at the end of the loop stops it after the last word.
  for (std::size_t at = 0; at <= paragraph.size();) {
    const std::size_t end = std::min(paragraph.find(' ', at), paragraph.size());
    const std::string_view word = paragraph.substr(at, end - at);
    std::string candidate = current.text;
    if (!candidate.empty()) candidate.push_back(' ');
    candidate.append(word);
    // The whole candidate line is converted anew for each word, because the visual order of a line
    // depends on all of its text and cannot be built by appending.
    std::string shown = to_display_text(candidate);
    const float candidate_width = ImGui::CalcTextSize(shown.data(), shown.data() + shown.size()).x;
    // The first word of a line is taken whatever its width, so a word wider than the line stands
    // alone and is not broken.
    if (current.text.empty() || candidate_width <= width) {
      current = {std::move(candidate), std::move(shown), candidate_width};
    } else {
      // The space at the break belongs to neither line. The word that did not fit is converted on
      // its own, as the start of the new line.
      lines.push_back(std::move(current));
      std::string alone = to_display_text(word);
      const float alone_width = ImGui::CalcTextSize(alone.data(), alone.data() + alone.size()).x;
      current = {std::string(word), std::move(alone), alone_width};
    }
    if (end == paragraph.size()) break;
    at = end + 1;
  }
  // The last line is still open when the loop ends, so the result holds at least one line.
  lines.push_back(std::move(current));
  return lines;
}

// The text wrapped at word boundaries into at most `max_lines` lines of `room` points, the last
// line cut with "…" when the text goes on; a single line is fit_text itself. A right-to-left
// paragraph is broken in its logical order, so that its first words stand on the first line.
FittedText fit_text_lines(std::string_view text, float room, int max_lines) {
  std::string shown = to_display_text(text);
  // Zero and negative line counts are treated as one line.
  if (max_lines <= 1) return fit_text(std::move(shown), room);
  FittedText fitted;
  // Taken from the text before wrapping, so the layout learns the width that would make wrapping
  // unnecessary.
  fitted.natural_width = ImGui::CalcTextSize(shown.data(), shown.data() + shown.size()).x;
  if (shown.starts_with(kRightToLeftMark)) {
    const std::vector<WrappedLine> lines = wrap_in_logical_order(text, std::max(1.0f, room));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!fitted.text.empty()) fitted.text.push_back('\n');
      // This is the last line allowed and there is more to come. With five lines and max_lines 2,
      // the first line is kept as it is, and lines two to five are joined with spaces and cut by
      // fit_text, so that the ellipsis stands where the text breaks off.
      if (static_cast<int>(i) + 1 == max_lines && i + 1 < lines.size()) {
        std::string rest = lines[i].text;
        for (std::size_t j = i + 1; j < lines.size(); ++j) rest += " " + lines[j].text;
        fitted.text += fit_text(to_display_text(rest), room).text;
        fitted.cut = true;
        break;
      }
      fitted.text += lines[i].shown;
    }
    fitted.size = ImGui::CalcTextSize(fitted.text.data(), fitted.text.data() + fitted.text.size());
    return fitted;
  }
  ImFont* font = ImGui::GetFont();
  // The wrapping function wants a factor relative to the font's own size, not a size in points.
  const float scale = ImGui::GetFontSize() / font->FontSize;
  const char* start = shown.data();
  const char* const end = shown.data() + shown.size();
  for (int line = 1; start < end; ++line) {
    if (!fitted.text.empty()) fitted.text.push_back('\n');
    // A room of zero or less counts as 1 point, so the width given to the wrapping is positive.
    const char* next = font->CalcWordWrapPositionA(scale, start, end, std::max(1.0f, room));
    if (next == start) ++next;  // at least one byte per line, as ImGui's own wrapping does
    if (line == max_lines && next < end) {
      // Everything still left goes into fit_text, not just what would wrap onto this line, so the
      // line is filled up to the ellipsis.
      const FittedText last = fit_text(std::string(start, end), room);
      fitted.text += last.text;
      fitted.cut = true;
      break;
    }
    // Spaces around a break are dropped from both sides: the ones ending this line here, the ones
    // starting the next line after `start` has moved on.
    std::string_view part(start, static_cast<std::size_t>(next - start));
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    fitted.text += part;
    start = next;
    while (start < end && *start == ' ') ++start;
  }
  // Width of the widest line and height of all lines, as the caller needs them for the item's box.
  fitted.size = ImGui::CalcTextSize(fitted.text.data(), fitted.text.data() + fitted.text.size());
  return fitted;
}

// A text that ends in a tail of `tail_bytes` (for example a row's counts) as it fits into
// `room`: when it must be cut, the part before the tail gives way and the tail stays whole. The
// two are laid out apart, each in its own direction, so that a right-to-left name can neither
// carry the tail into its run nor be cut on the tail's side.
FittedText fit_text_keeping_tail(std::string_view text, std::size_t tail_bytes, float room) {
  // No tail, or a tail that is the whole text, leaves no head that could give way, so the text is
  // cut in the ordinary manner.
  if (tail_bytes == 0 || tail_bytes >= text.size()) return fit_text(to_display_text(text), room);
  const std::string head_shown = to_display_text(text.substr(0, text.size() - tail_bytes));
  const std::string tail = to_display_text(text.substr(text.size() - tail_bytes));
  // Tries the uncut text first. With a room of 100, a head of 90 and a tail of 30 it is cut, so
  // the head is fitted into the remaining 70 and the tail is put back whole.
  FittedText whole = fit_text(head_shown + tail, room);
  if (!whole.cut) return whole;
  const float tail_width = ImGui::CalcTextSize(tail.data(), tail.data() + tail.size()).x;
  FittedText head = fit_text(head_shown, room - tail_width);
  if (head.text.empty()) return whole;  // not even "…" and the tail fit: cut the whole text
  head.text += tail;
  head.size = ImGui::CalcTextSize(head.text.data(), head.text.data() + head.text.size());
  // The head's own natural width would leave out the tail, so the width of the two together is
  // reported.
  head.natural_width = whole.natural_width;
  head.cut = true;
  return head;
}

// Whether a text was cut away entirely (a line that does not wrap has no room left).
bool left_out(const FittedText& fitted) { return fitted.cut && fitted.text.empty(); }

// For the item just recorded, when its text was cut: the text it shows, and its whole text while
// the pointer rests on it.
void hover_whole_text(UiContext& ui, const FittedText& fitted, std::string_view whole) {
  // A text shown whole needs no hover text.
  if (!fitted.cut) return;
  // Takes the last record for the item at hand, so this must directly follow record(). hover_text
  // below likewise asks about ImGui's last item.
  ui.items.back().shown = from_display_text(fitted.text);
  hover_text(ui, whole);
}

// Draws at the font's own size and does no fitting, so the text must already be cut and wrapped
// for its place.
void add_text(ImFont* font, ImVec2 pos, ImU32 colour, const std::string& text) {
  ImGui::GetWindowDrawList()->AddText(font, font->FontSize, pos, colour, text.data(),
                                      text.data() + text.size());
}

// How a clickable's text gives way: over up to `max_lines` lines, or keeping its last
// `whole_tail` bytes whole.
struct TextFit {
  // Not used when whole_tail is above 0: such a text stays on one line.
  int max_lines = 1;
  std::size_t whole_tail = 0;
};

// The common body of buttons, small buttons and list entries. It returns true in the frame in
// which the press completes. A fixed colour replaces the state colours except where a press or a
// selection takes precedence.
bool clickable(UiContext& ui, std::string_view text, ClickableStyle style, bool enabled, bool selected,
               std::optional<TextColour> fixed_colour, TextFit fit = {}) {
  ImFont* font = font_for(ui, TextStyle::Body);
  FontScope font_scope(font);
  const ImGuiStyle& st = ImGui::GetStyle();
  const ImVec2 padding(st.FramePadding.x, style == ClickableStyle::SmallButton ? 0.0f : st.FramePadding.y);
  // The padding is taken off before the text is fitted and added again for the box, so the box as
  // a whole keeps to the room.
  const float text_room = item_room(ui) - padding.x * 2.0f;
  const FittedText fitted =
      fit.whole_tail > 0 ? fit_text_keeping_tail(text, fit.whole_tail, text_room)
                         : fit_text_lines(text, text_room, fit.max_lines);
  ImVec2 size(fitted.size.x + padding.x * 2.0f, fitted.size.y + padding.y * 2.0f);
  // Leaves before anything is placed or disabled, so nothing has to be undone. The width it would
  // have taken is still reported.
  if (left_out(fitted)) {
    item_left_out(ui, fitted.natural_width + padding.x * 2.0f);
    return false;
  }
  if (style == ClickableStyle::Selectable) size.x = std::max(size.x, list_entry_width());

  // May move the cursor to another place or line, so the position can only be read after it.
  place_item(ui, size, fitted.natural_width + padding.x * 2.0f);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  // The id comes from the whole text and not from the cut one. Otherwise a resize that moves the
  // cut would change the id, and a press under way would be lost.
  const ImGuiID id = bytes_id(text);
  // The vertical padding is passed as the baseline offset, so unframed text after it on the same
  // line stands level with this text.
  ImGui::ItemSize(size, padding.y);
  // Makes ButtonBehavior ignore the pointer and dims the colours fetched below. EndDisabled stands
  // outside the clipping test, because it is owed for a clipped item too.
  ImGui::BeginDisabled(!enabled);
  bool pressed = false;
  bool hovered = false;
  bool held = false;
  if (add_item(ui, bb, id, text, clickable_kind(style))) {
    pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);
    // Pressed looks need the pointer on the item, so sliding off while holding shows that letting
    // go will do nothing.
    const bool shown_active = held && hovered;
    // Stays 0 for an entry that is neither selected nor hovered: no background is drawn for it,
    // and its record says so.
    ImU32 fill = 0;
    if (style == ClickableStyle::Selectable) {
      if (selected || hovered) {
        const ImGuiCol bg = shown_active ? ImGuiCol_HeaderActive
                            : hovered    ? ImGuiCol_HeaderHovered
                                         : ImGuiCol_Header;
        fill = ImGui::GetColorU32(bg);
        ImGui::RenderFrame(bb.Min, bb.Max, fill, false, st.FrameRounding);
      }
    } else {
      const ImGuiCol bg = shown_active ? ImGuiCol_ButtonActive
                          : hovered    ? ImGuiCol_ButtonHovered
                                       : ImGuiCol_Button;
      fill = ImGui::GetColorU32(bg);
      ImGui::RenderFrame(bb.Min, bb.Max, fill, true, st.FrameRounding);
    }
    ImGui::RenderNavHighlight(bb, id);
    Rgba colour = state_text(ui.look, hovered, held);
    // A pressed item always shows the pressed text colour; a selected entry at rest the selection
    // colour (on the selection fill); otherwise a fixed colour wins.
    if (!shown_active) {
      if (selected && !hovered && style == ClickableStyle::Selectable)
        colour = ui.look.override_text.value_or(ui.look.selection.stroke.colour);
      else if (fixed_colour)
        colour = text_colour(ui, *fixed_colour);
    }
    const ImU32 text_u32 = colour_u32(colour);
    add_text(ImGui::GetFont(), ImVec2(pos.x + padding.x, pos.y + padding.y), text_u32, fitted.text);
    const ItemKind kind = clickable_kind(style);
    // ButtonBehavior reports no hover for a disabled item, so the record asks again with disabled
    // items allowed.
    const bool hover_any = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    record(ui, text, kind, bb, enabled, selected, hover_any, text_u32, fitted.cut, fill);
    hover_whole_text(ui, fitted, text);
  }
  ImGui::EndDisabled();
  // Runs for clipped items as well, so the layout advances by the same amount whether or not the
  // item is in view.
  item_placed(ui, size);
  // An entry picked in a drop-down list or menu closes it, as ImGui's own selectables do.
  if (pressed && enabled && style == ClickableStyle::Selectable &&
      (ImGui::GetCurrentWindow()->Flags & ImGuiWindowFlags_Popup) != 0)
    ImGui::CloseCurrentPopup();
  return pressed && enabled;
}

}  // namespace

// bytes_id has already mixed in the enclosing scope, so the value is pushed as it is and not
// hashed a second time.
IdScope::IdScope(std::string_view id) { ImGui::PushOverrideID(bytes_id(id)); }

IdScope::IdScope(std::size_t id) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Hashes the bytes of the number itself with the enclosing id as seed, so row 3 of one list
  // differs from row 3 of another.
  ImGui::PushOverrideID(ImHashData(&id, sizeof id, window->IDStack.back()));
}

// Pops from the id stack of the current window, so the scope must end in the same window in which
// it began.
IdScope::~IdScope() { ImGui::PopID(); }

std::string display_text(std::string_view text) { return to_display_text(text); }

ImFont* font_for(const UiContext& ui, TextStyle style) {
  ImFont* font = nullptr;
  switch (style) {
    case TextStyle::Small:
      font = ui.fonts.small;
      break;
    case TextStyle::Body:
      font = ui.fonts.body;
      break;
    case TextStyle::Monospace:
      font = ui.fonts.monospace;
      break;
    case TextStyle::Heading:
      font = ui.fonts.heading;
      break;
  }
  // The fallback is the font in force at the call, which within a FontScope is the font of that
  // scope.
  return font != nullptr ? font : ImGui::GetFont();
}

Rgba text_colour(const UiContext& ui, TextColour colour) {
  switch (colour) {
    case TextColour::Normal:
      return normal_text_colour(ui.look);
    case TextColour::Weak:
      return weak_text_colour(ui.look);
    case TextColour::Strong:
      return strong_text_colour(ui.look);
    case TextColour::Warning:
      return ui.look.warning;
    case TextColour::Error:
      return ui.look.error;
    case TextColour::Hyperlink:
      return ui.look.hyperlink;
  }
  return normal_text_colour(ui.look);
}

namespace {

// The common body of one-line labels and headings. It takes a finished colour, so that callers can
// use one from outside the look.
void fitted_label(UiContext& ui, std::string_view text, Rgba colour, TextStyle style, int max_lines) {
  ImFont* font = font_for(ui, style);
  FontScope font_scope(font);
  const FittedText fitted = fit_text_lines(text, item_room(ui), max_lines);
  // In rows, labels stand as tall as framed items so their text lines up with buttons.
  const float frame_h = ImGui::GetFrameHeight();
  const bool row = in_row(ui);
  // In a row, a text 14 points high beside frames of 20 gets a box of 20 and is drawn 3 points
  // lower, in its middle. Outside rows the box hugs the text.
  const ImVec2 size(fitted.size.x, row ? std::max(fitted.size.y, frame_h) : fitted.size.y);
  if (left_out(fitted)) {
    item_left_out(ui, fitted.natural_width);
    return;
  }
  place_item(ui, size, fitted.natural_width);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  ImGui::ItemSize(size);
  // The id is 0 because a label takes no input, so labels with the same text do not clash.
  if (add_item(ui, bb, 0, text, ItemKind::Label)) {
    const float dy = row ? (size.y - fitted.size.y) * 0.5f : 0.0f;
    add_text(ImGui::GetFont(), ImVec2(pos.x, pos.y + dy), colour_u32(colour), fitted.text);
    record(ui, text, ItemKind::Label, bb, true, false, false, colour_u32(colour), fitted.cut);
    hover_whole_text(ui, fitted, text);
  }
  item_placed(ui, size);
}

}  // namespace

void label_rgb(UiContext& ui, std::string_view text, Rgba colour, TextStyle style) {
  fitted_label(ui, text, colour, style, 1);
}

float text_width(UiContext& ui, std::string_view text, TextStyle style) {
  FontScope font_scope(font_for(ui, style));
  // With an unlimited room nothing is cut, so this is the full width in the given style.
  return fit_text(to_display_text(text), FLT_MAX).natural_width;
}

float button_width(UiContext& ui, std::string_view text) {
  // Must agree with how clickable() sizes a Button, as callers can use it to reserve room before
  // the button is drawn.
  return text_width(ui, text, TextStyle::Body) + ImGui::GetStyle().FramePadding.x * 2.0f;
}

void label(UiContext& ui, std::string_view text, TextStyle style, TextColour colour) {
  label_rgb(ui, text, text_colour(ui, colour), style);
}

namespace {

// The unformatted call draws a '%' in the text as it stands, where the formatting one would read
// it as a placeholder.
void text_line(std::string_view shown) { ImGui::TextUnformatted(shown.data(), shown.data() + shown.size()); }

// `text` wrapped at `width` points from the cursor, paragraph by paragraph: right-to-left ones
// broken in logical order and set at the right edge.
void draw_wrapped(std::string_view text, float width) {
  const std::string shown = to_display_text(text);
  // Wrap positions count from the window's left edge, as the cursor's x does, so the width is
  // added to it.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  if (shown.find(kRightToLeftMark) == std::string::npos) {
    text_line(shown);
  } else {
    // The group turns all paragraphs into a single last item, so wrapped_label can read one
    // rectangle around the whole text.
    ImGui::BeginGroup();
    for (std::size_t at = 0; at <= text.size();) {
      const std::size_t end = std::min(text.find('\n', at), text.size());
      const std::string_view paragraph = text.substr(at, end - at);
      const std::string paragraph_shown = to_display_text(paragraph);
      // Each paragraph is tested for itself: one without the mark is left to ImGui's wrapping,
      // even when its neighbours run right to left.
      if (!paragraph_shown.starts_with(kRightToLeftMark)) {
        text_line(paragraph_shown);
      } else {
        const float left = ImGui::GetCursorPosX();
        for (const WrappedLine& line : wrap_in_logical_order(paragraph, width)) {
          // A line of 220 in a width of 300 starts 80 points in and so ends at the right edge. A
          // single word wider than the line starts at the left edge instead of before it.
          ImGui::SetCursorPosX(left + std::max(0.0f, width - line.width));
          text_line(line.shown);
        }
      }
      if (end == text.size()) break;
      at = end + 1;
    }
    ImGui::EndGroup();
  }
  ImGui::PopTextWrapPos();
}

}  // namespace

void wrapped_label(UiContext& ui, std::string_view text, TextStyle style, TextColour colour) {
  FontScope font_scope(font_for(ui, style));
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(text_colour(ui, colour)));
  draw_wrapped(text, ImGui::GetContentRegionAvail().x);
  // The rectangle is that of the last ImGui item, so nothing may be drawn in between. The colour
  // is read back from the style, which is why the pop comes after it.
  record(ui, text, ItemKind::Label, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), true, false,
         false, ImGui::GetColorU32(ImGuiCol_Text));
  ImGui::PopStyleColor();
}

void heading(UiContext& ui, std::string_view text, int max_lines) {
  fitted_label(ui, text, text_colour(ui, TextColour::Strong), TextStyle::Heading, max_lines);
}

bool button(UiContext& ui, std::string_view text, bool enabled) {
  return clickable(ui, text, ClickableStyle::Button, enabled, false, std::nullopt);
}

bool small_button(UiContext& ui, std::string_view text, bool enabled) {
  return clickable(ui, text, ClickableStyle::SmallButton, enabled, false, std::nullopt);
}

bool selectable_label(UiContext& ui, bool selected, std::string_view text, TextColour colour, int max_lines) {
  // Normal is passed on as "no fixed colour", so such an entry follows the colours for hover,
  // press and selection.
  std::optional<TextColour> fixed;
  if (colour != TextColour::Normal) fixed = colour;
  return clickable(ui, text, ClickableStyle::Selectable, true, selected, fixed, {.max_lines = max_lines});
}

bool selectable_label_keeping(UiContext& ui, bool selected, std::string_view text, std::string_view whole_tail) {
  // A tail that the text does not end with counts as none, and the text is then cut at its end
  // like any other.
  const std::size_t tail = text.ends_with(whole_tail) ? whole_tail.size() : 0;
  return clickable(ui, text, ClickableStyle::Selectable, true, selected, std::nullopt, {.whole_tail = tail});
}

// Asks about ImGui's last item, so call it right after the widget it is meant for. Button 0 is the
// left one.
bool last_item_double_clicked() { return ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(0); }

void hyperlink(UiContext& ui, std::string_view text, const std::string& url) {
  const std::string shown = to_display_text(text);
  FontScope font_scope(font_for(ui, TextStyle::Body));
  // The text is not fitted to the room, so a link is drawn at its full width and its record is
  // never marked as cut.
  const ImVec2 text_size = ImGui::CalcTextSize(shown.data(), shown.data() + shown.size());
  const bool row = in_row(ui);
  const ImVec2 size(text_size.x, row ? std::max(text_size.y, ImGui::GetFrameHeight()) : text_size.y);
  place_item(ui, size);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  // The id comes from the text and not the address, so two links with the same text in one scope
  // need an IdScope each.
  const ImGuiID id = bytes_id(text);
  ImGui::ItemSize(size);
  if (add_item(ui, bb, id, text, ItemKind::Hyperlink)) {
    bool hovered = false;
    bool held = false;
    const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);
    const ImU32 colour = colour_u32(ui.look.hyperlink);
    const float dy = (size.y - text_size.y) * 0.5f;
    add_text(ImGui::GetFont(), ImVec2(pos.x, pos.y + dy), colour, shown);
    if (hovered) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      // The underline sits at the bottom of the text, which in a row is higher than the bottom of
      // the box.
      const float y = pos.y + dy + text_size.y;
      ImGui::GetWindowDrawList()->AddLine(ImVec2(pos.x, y), ImVec2(pos.x + text_size.x, y), colour, 1.0f);
    }
    record(ui, text, ItemKind::Hyperlink, bb, true, false, hovered, colour);
    if (pressed) {
      if (ui.open_url) {
        ui.open_url(url);
      } else {
        (void)spawn_detached("xdg-open", {url});
      }
    }
  }
  item_placed(ui, size);
}

namespace {

// Widths of drop-down lists and drag values, which ImGui would make a share of the window.
constexpr float kComboWidth = 160.0f;
// In points before the window's scale: at a scale of 1.5 the field is 120 wide.
constexpr float kDragWidth = 80.0f;

float list_entry_width() {
  // The 0 leaves a list entry outside popups at its text's width, since clickable() takes the
  // larger of the two.
  if ((ImGui::GetCurrentWindow()->Flags & ImGuiWindowFlags_Popup) == 0) return 0.0f;
  return ImGui::GetContentRegionAvail().x;
}

// Width of an item that takes `width` points (at most the whole line), or the rest of the line for <= 0.
float item_width(const UiContext& ui, float width) {
  // At a scale of 1.5, a width of 200 asks for 300 and gets 250 if the line has only 250 left.
  // Both branches give at least 1, because ImGui reads zero and negative item widths in ways of
  // its own.
  return width > 0.0f ? std::min(width * ui.scale, std::max(1.0f, item_room(ui)))
                      : std::max(1.0f, ImGui::GetContentRegionAvail().x);
}

}  // namespace

bool text_field(UiContext& ui, std::string_view id, std::string& text, std::string_view hint, float width) {
  FontScope font_scope(font_for(ui, TextStyle::Body));
  // Rest-of-line widths are measured after the item is placed on its line.
  place_item(
      ui, ImVec2(width > 0.0f ? std::min(width * ui.scale, item_room(ui)) : -1.0f, ImGui::GetFrameHeight()));
  const float w = item_width(ui, width);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::SetNextItemWidth(w);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, to_imvec4(ui.look.extreme_bg));
  // Text after "##" counts for the id but is not drawn. The tests look the field up by the plain
  // id.
  const std::string imgui_label = "##" + std::string(id);
  const std::string shown_hint = to_display_text(hint);
  // ImGui edits the display form (in logical order); the caller keeps the real text.
  std::string shown = to_editable_text(text);
  // Handed to the callback as its user data. It lives on the stack, so it starts afresh each
  // frame.
  FieldTyping typing;
  const bool changed = ImGui::InputTextWithHint(
      imgui_label.c_str(), shown_hint.c_str(), &shown,
      ImGuiInputTextFlags_CallbackCharFilter | ImGuiInputTextFlags_CallbackEdit, edit_by_cluster, &typing);
  // Written back only after an edit, so a field that is merely shown does not send the caller's
  // text through both conversions.
  if (changed) text = from_display_text(shown);
  ImGui::PopStyleColor();
  const ImRect bb(pos, ImVec2(pos.x + w, pos.y + ImGui::GetFrameHeight()));
  record(ui, id, ItemKind::TextField, bb, true, ImGui::IsItemActive(), ImGui::IsItemHovered(), 0);
  item_placed(ui, bb.GetSize());
  return changed;
}

bool checkbox(UiContext& ui, std::string_view text, bool& value) {
  FontScope font_scope(font_for(ui, TextStyle::Body));
  const std::string shown = to_display_text(text);
  const ImGuiStyle& st = ImGui::GetStyle();
  const ImVec2 text_size = ImGui::CalcTextSize(shown.data(), shown.data() + shown.size());
  const float box = ImGui::GetFrameHeight();
  // Without a text the gap beside the box goes too, and the checkbox is a plain square.
  const ImVec2 size(box + (text_size.x > 0 ? st.ItemInnerSpacing.x + text_size.x : 0.0f), box);
  place_item(ui, size);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  const ImGuiID id = bytes_id(text);
  ImGui::ItemSize(size, st.FramePadding.y);
  bool changed = false;
  if (add_item(ui, bb, id, text, ItemKind::Checkbox)) {
    bool hovered = false;
    bool held = false;
    if (ImGui::ButtonBehavior(bb, id, &hovered, &held)) {
      // Toggled before the box is drawn, so the tick already shows the new value in this frame.
      value = !value;
      changed = true;
      // Lets ImGui's queries about edited items work for this checkbox as they do for its built-in
      // ones.
      ImGui::MarkItemEdited(id);
    }
    const ImRect box_bb(pos, ImVec2(pos.x + box, pos.y + box));
    const ImGuiCol bg = (held && hovered) ? ImGuiCol_FrameBgActive
                        : hovered         ? ImGuiCol_FrameBgHovered
                                          : ImGuiCol_FrameBg;
    const ImU32 fill = ImGui::GetColorU32(bg);
    ImGui::RenderFrame(box_bb.Min, box_bb.Max, fill, true, st.FrameRounding);
    if (value) {
      // A box of 20 gives a border of 3 and a mark of 14. The border is whole points and at least
      // 1, so the mark stays clear of the frame.
      const float pad = std::max(1.0f, std::floor(box / 6.0f));
      ImGui::RenderCheckMark(ImGui::GetWindowDrawList(), ImVec2(pos.x + pad, pos.y + pad),
                             ImGui::GetColorU32(ImGuiCol_CheckMark), box - pad * 2.0f);
    }
    const ImU32 colour = colour_u32(state_text(ui.look, hovered, held));
    add_text(ImGui::GetFont(), ImVec2(pos.x + box + st.ItemInnerSpacing.x, pos.y + st.FramePadding.y), colour,
             shown);
    record(ui, text, ItemKind::Checkbox, bb, true, value, hovered, colour, false, fill);
  }
  item_placed(ui, size);
  return changed;
}

// On true the list is open: the caller draws its entries and must then call end_combo, which must
// not be called on false.
bool begin_combo(UiContext& ui, std::string_view id, std::string_view shown) {
  FontScope font_scope(font_for(ui, TextStyle::Body));
  const float w = item_width(ui, kComboWidth);
  const ImVec2 size(w, ImGui::GetFrameHeight());
  place_item(ui, size);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const std::string imgui_label = "##" + std::string(id);
  const ImGuiID popup_id = ImGui::GetID(imgui_label.c_str());
  const bool open_now = ImGui::IsPopupOpen(popup_id, ImGuiPopupFlags_None);
  if (open_now) {
    ImGui::PushStyleColor(ImGuiCol_FrameBg, to_imvec4(ui.look.open.fill));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, to_imvec4(ui.look.open.fill));
  }
  ImGui::SetNextItemWidth(w);
  const std::string preview = to_display_text(shown);
  // The list is as tall as its entries (ImGui's own limit counts text lines, not framed
  // entries) and at least as wide as the box, as ImGui's own constraint would make it.
  ImGui::SetNextWindowSizeConstraints(ImVec2(w, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
  const bool open = ImGui::BeginCombo(imgui_label.c_str(), preview.c_str());
  if (open_now) ImGui::PopStyleColor(2);
  record(ui, id, ItemKind::Combo, ImRect(pos, ImVec2(pos.x + w, pos.y + size.y)), true, open, false, 0);
  item_placed(ui, size);
  return open;
}

void end_combo() { ImGui::EndCombo(); }

namespace {

template <class T>
bool drag_whole(UiContext& ui, std::string_view id, T& value, T min, T max, float speed,
                std::string_view suffix, ImGuiDataType type) {
  FontScope font_scope(font_for(ui, TextStyle::Body));
  // The suffix becomes part of a printf format, so its percent signs are doubled: the suffix "%"
  // gives "%u%%", which shows 50 as "50%".
  std::string format = "%u";
  for (char c : suffix) {
    format.push_back(c);
    if (c == '%') format.push_back('%');
  }
  const float w = item_width(ui, kDragWidth);
  const ImVec2 size(w, ImGui::GetFrameHeight());
  place_item(ui, size);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const std::string imgui_label = "##" + std::string(id);
  ImGuiStorage* storage = ImGui::GetStateStorage();
  // The request to type has to outlast this frame, so it is kept in the window's storage under a
  // key derived from the field's own id.
  const ImGuiID typing_key = ImGui::GetID((imgui_label + "#typing").c_str());
  // A click without dragging switches the field to typing, as a focus request does.
  if (storage->GetBool(typing_key, false)) {
    // Cleared at once, so the focus is requested in one frame only and the user can leave the
    // field again.
    storage->SetBool(typing_key, false);
    // Applies to the next widget, so it has to come before the DragScalar call.
    ImGui::SetKeyboardFocusHere();
  }
  ImGui::SetNextItemWidth(w);
  // Both widths are edited through 32-bit copies, so one format and one data type serve them all.
  std::uint32_t v = value;
  std::uint32_t lo = min;
  std::uint32_t hi = max;
  const bool changed = ImGui::DragScalar(imgui_label.c_str(), ImGuiDataType_U32, &v, speed, &lo, &hi,
                                         format.c_str(), ImGuiSliderFlags_AlwaysClamp);
  (void)type;
  const float threshold = ImGui::GetIO().MouseDragThreshold;
  // Tells a plain click from a drag: the field was let go this frame by releasing the left button,
  // nothing was edited, and the pointer stayed within the drag threshold. The distance is squared,
  // so a threshold of 6 is compared as 36.
  if (ImGui::IsItemDeactivated() && !ImGui::IsItemDeactivatedAfterEdit() &&
      ImGui::GetIO().MouseDragMaxDistanceSqr[0] < threshold * threshold && ImGui::IsMouseReleased(0)) {
    storage->SetBool(typing_key, true);
    // The typing request is only read in the next frame, which might otherwise not come until some
    // other event.
    ui.request_repaint();
  }
  // Runs without an edit too, so a value that came in out of range is brought into it. The limits
  // are of type T, so the narrowing loses nothing. min must not exceed max.
  value = static_cast<T>(std::clamp(v, lo, hi));
  record(ui, id, ItemKind::Drag, ImRect(pos, ImVec2(pos.x + w, pos.y + size.y)), true, ImGui::IsItemActive(),
         ImGui::IsItemHovered(), 0);
  item_placed(ui, size);
  return changed;
}

}  // namespace

bool drag_u32(UiContext& ui, std::string_view id, std::uint32_t& value, std::uint32_t min, std::uint32_t max,
              float speed, std::string_view suffix) {
  return drag_whole(ui, id, value, min, max, speed, suffix, ImGuiDataType_U32);
}

bool drag_u16(UiContext& ui, std::string_view id, std::uint16_t& value, std::uint16_t min, std::uint16_t max,
              float speed, std::string_view suffix) {
  return drag_whole(ui, id, value, min, max, speed, suffix, ImGuiDataType_U16);
}

float snap_to_step(double value, double min, double max, double step) {
  // Clamping would let a NaN through, since every comparison with it is false.
  if (std::isnan(value)) value = min;
  value = std::clamp(value, min, max);
  if (step > 0.0) {
    // Steps are counted from min and not from zero: with min 1 and step 4 the stops are 1, 5 and
    // 9, and a value of 8 goes to 9.
    const double k = std::round((value - min) / step);
    // Rounding can step past the end: from 0 to 10 in steps of 4, a value of 10 is 2.5 steps,
    // rounds to 3 and would give 12, so it is clamped to 10.
    value = std::clamp(min + k * step, min, max);
  }
  return static_cast<float>(value);
}

bool slider_stepped(UiContext& ui, std::string_view id, float& value, float min, float max, float step,
                    float width) {
  FontScope font_scope(font_for(ui, TextStyle::Body));
  // A width of zero or less takes ImGui's default item width. A given width is scaled but not
  // limited to the room on the line.
  const float w = width > 0.0f ? width * ui.scale : ImGui::CalcItemWidth();
  const ImVec2 size(w, ImGui::GetFrameHeight());
  place_item(ui, size);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::SetNextItemWidth(w);
  const std::string imgui_label = "##" + std::string(id);
  float v = value;
  // The empty format draws no number on the slider, and NoInput rules out typing a value in its
  // place.
  bool changed = ImGui::SliderFloat(imgui_label.c_str(), &v, min, max, "",
                                    ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput);
  if (changed) {
    const float snapped = snap_to_step(v, min, max, step);
    // Movement within a step is not reported. In steps of 5 from 0, dragging from 50 to 51.9 snaps
    // back to 50 and returns false. A value that lies between steps is left alone until the slider
    // is moved.
    changed = snapped != value;
    value = snapped;
  }
  record(ui, id, ItemKind::Slider, ImRect(pos, ImVec2(pos.x + w, pos.y + size.y)), true,
         ImGui::IsItemActive(), ImGui::IsItemHovered(), 0);
  item_placed(ui, size);
  return changed;
}

void progress_bar(UiContext& ui, float fraction) {
  FontScope font_scope(font_for(ui, TextStyle::Body));
  // A NaN, such as 0 divided by 0 before a total is known, shows as an empty bar.
  const float f = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
  place_item(ui, ImVec2(-1.0f, ImGui::GetFrameHeight()));
  // The percentage is cut and not rounded, so 0.999 reads "99%" and "100%" is kept for a full bar.
  const std::string text = std::to_string(static_cast<int>(f * 100.0f)) + "%";
  // The tiny negative width is ImGui's way to say "up to the right edge", and a height of 0 takes
  // the frame height announced to place_item.
  ImGui::ProgressBar(f, ImVec2(-FLT_MIN, 0.0f), text.c_str());
  item_placed(ui, ImGui::GetItemRectSize());
}

bool collapsing(UiContext& ui, std::string_view header, bool default_open) {
  FontScope font_scope(font_for(ui, TextStyle::Body));
  const ImGuiStyle& st = ImGui::GetStyle();
  const float arrow = ImGui::GetFontSize() + st.ItemInnerSpacing.x;
  const float width = std::min(item_room(ui), ImGui::GetContentRegionAvail().x);
  // A text with no room at all comes back empty, but the header is still drawn with its arrow, so
  // the section can be opened in a narrow panel.
  const FittedText fitted = fit_text(to_display_text(header), width - st.FramePadding.x * 2.0f - arrow);
  // The header spans the width it is given and no more, so frames around it enclose it.
  const ImVec2 size(width, ImGui::GetFrameHeight());
  place_item(ui, size);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  const ImGuiID id = bytes_id(header);
  ImGuiStorage* storage = ImGui::GetStateStorage();
  // The open state lives in the window's storage under the header's id. default_open counts only
  // until the first click stores a state, and changing the header text starts over with the
  // default.
  bool open = storage->GetInt(id, default_open ? 1 : 0) != 0;
  ImGui::ItemSize(size, st.FramePadding.y);
  if (add_item(ui, bb, id, header, ItemKind::Collapsing)) {
    bool hovered = false;
    bool held = false;
    if (ImGui::ButtonBehavior(bb, id, &hovered, &held)) {
      // Flipped before the arrow is drawn and before the return, so the caller shows or hides the
      // content in the same frame. A clipped header skips this and returns its stored state.
      open = !open;
      storage->SetInt(id, open ? 1 : 0);
    }
    const ImGuiCol bg = (held && hovered) ? ImGuiCol_HeaderActive
                        : hovered         ? ImGuiCol_HeaderHovered
                                          : ImGuiCol_Header;
    const ImU32 fill = ImGui::GetColorU32(bg);
    ImGui::RenderFrame(bb.Min, bb.Max, fill, true, st.FrameRounding);
    ImGui::RenderNavHighlight(bb, id);
    const ImU32 colour = colour_u32(state_text(ui.look, hovered, held));
    ImGui::RenderArrow(ImGui::GetWindowDrawList(),
                       ImVec2(pos.x + st.FramePadding.x, pos.y + st.FramePadding.y), colour,
                       open ? ImGuiDir_Down : ImGuiDir_Right, 1.0f);
    add_text(ImGui::GetFont(), ImVec2(pos.x + st.FramePadding.x + arrow, pos.y + st.FramePadding.y), colour,
             fitted.text);
    record(ui, header, ItemKind::Collapsing, bb, true, open, hovered, colour, fitted.cut, fill);
    hover_whole_text(ui, fitted, header);
  }
  item_placed(ui, size);
  return open;
}

bool begin_context_menu(std::string_view id) {
  const std::string key(id);
  // Belongs to the last item drawn, so call it right after that item. Only on true may the caller
  // draw entries, and it must then call end_context_menu.
  return ImGui::BeginPopupContextItem(key.c_str());
}

void end_context_menu() { ImGui::EndPopup(); }

void close_menu() { ImGui::CloseCurrentPopup(); }

namespace {
// Distance between the frame's line and its content, before scaling.
constexpr float kGroupMargin = 6.0f;
}

// Opens two nested ImGui groups: the inner one measures the content, the outer one the content
// with its margins. end_group_frame closes both and must be called in the same window.
void begin_group_frame(UiContext& ui) {
  place_item(ui, ImVec2(-1.0f, 0.0f));
  const float margin = kGroupMargin * ui.scale;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  LayoutState::Scope scope;
  scope.flow = LayoutState::Flow::Vertical;
  // In this scope, left and y hold the frame's top left corner for drawing the outline at the end.
  scope.left = start.x;
  scope.y = start.y;
  // The exact limits are saved, not recomputed by adding the margin back later.
  scope.saved_work_max = window->WorkRect.Max.x;
  scope.saved_content_max = window->ContentRegionRect.Max.x;
  ui.layout.scopes.push_back(scope);
  ImGui::BeginGroup();
  ImGui::SetCursorScreenPos(ImVec2(start.x + margin, start.y + margin));
  ImGui::BeginGroup();
  // Content that fills the width stops at the frame's inner margin.
  window->WorkRect.Max.x -= margin;
  window->ContentRegionRect.Max.x -= margin;
}

void end_group_frame(UiContext& ui) {
  if (ui.layout.scopes.empty()) return;
  // Copied before the pop, since a reference into the vector would dangle.
  const LayoutState::Scope scope = ui.layout.scopes.back();
  ui.layout.scopes.pop_back();
  const float margin = kGroupMargin * ui.scale;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImGui::EndGroup();
  window->WorkRect.Max.x = scope.saved_work_max;
  window->ContentRegionRect.Max.x = scope.saved_content_max;
  // Read right after the inner group has closed, while that group is still ImGui's last item.
  const ImVec2 inner_max = ImGui::GetItemRectMax();
  ImGui::SetCursorScreenPos(ImVec2(scope.left, inner_max.y));
  // An invisible item stretches the outer group by the right and bottom margins. With left at 100,
  // content up to 240 and a margin of 6, it is 146 wide and ends at 246.
  ImGui::Dummy(ImVec2(inner_max.x + margin - scope.left, margin));
  ImGui::EndGroup();
  const ImVec2 min(scope.left, scope.y);
  const ImVec2 max = ImGui::GetItemRectMax();
  const Stroke& stroke = ui.look.noninteractive.outline_stroke;
  // The size is known only now, so the outline is drawn after the content and therefore on top of
  // it.
  ImGui::GetWindowDrawList()->AddRect(min, max, colour_u32(stroke.colour), 4.0f * ui.scale, 0,
                                      std::max(1.0f, stroke.width));
  record(ui, "group frame", ItemKind::Frame, ImRect(min, max), true, false, false, 0);
  item_placed(ui, ImVec2(max.x - min.x, max.y - min.y));
}

void separator(UiContext& ui) {
  if (!in_row(ui)) {
    ImGui::Separator();
    // ImGui gives the line no height, so an area ending in it would clip the line away: its
    // content reaches one pixel past the line.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, ImGui::GetItemRectMin().y + 1.0f);
    return;
  }
  // Within a row the separator is an upright line, 1 point wide and as tall as a framed item. It
  // is not recorded.
  const float h = ImGui::GetFrameHeight();
  const ImVec2 size(1.0f, h);
  place_item(ui, size);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::ItemSize(size);
  const ImRect bb(pos, ImVec2(pos.x + 1.0f, pos.y + h));
  if (ImGui::ItemAdd(bb, 0)) {
    ImGui::GetWindowDrawList()->AddLine(ImVec2(pos.x, pos.y), ImVec2(pos.x, pos.y + h),
                                        ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
  }
  item_placed(ui, size);
}

void space(UiContext& ui, float points) {
  const float p = points * ui.scale;
  if (in_row(ui)) {
    const ImVec2 size(p, 0.0f);
    place_item(ui, size);
    ImGui::Dummy(size);
    item_placed(ui, size);
  } else {
    // ImGui adds its item spacing after the dummy, so that is taken off first: 10 points with a
    // spacing of 4 need a dummy of 6. Asking for less than the spacing still yields the spacing.
    ImGui::Dummy(ImVec2(0.0f, std::max(0.0f, p - ImGui::GetStyle().ItemSpacing.y)));
  }
}

bool begin_grid(UiContext& ui, std::string_view id, int columns, float column_spacing, float row_spacing,
                bool striped) {
  // The padding applies on both sides of a cell, so half of the spacing on each side adds up to
  // the whole between two cells.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding,
                      ImVec2(column_spacing * ui.scale * 0.5f, row_spacing * ui.scale * 0.5f));
  ImGuiTableFlags flags = ImGuiTableFlags_SizingFixedFit;
  if (striped) flags |= ImGuiTableFlags_RowBg;
  const std::string key(id);
  const bool open = ImGui::BeginTable(key.c_str(), columns, flags);
  ImGui::PopStyleVar();
  if (open) {
    // The row is only marked as due, and the first cell opens it. Ending the last row therefore
    // leaves no empty row behind.
    ui.layout.grid_row_pending = true;
    // This scope stands for the current cell. It is pushed only for an open grid, so end_grid may
    // be called only when begin_grid returned true.
    ui.layout.scopes.push_back(LayoutState::Scope{});
  }
  return open;
}

void grid_next_cell(UiContext& ui) {
  if (ui.layout.grid_row_pending) {
    ImGui::TableNextRow();
    ui.layout.grid_row_pending = false;
  }
  ImGui::TableNextColumn();
  // Each cell starts with a fresh vertical layout instead of continuing the previous cell's.
  // Layouts opened within a cell must be closed by now, or one of them would be overwritten in
  // place of the cell's scope.
  if (!ui.layout.scopes.empty()) ui.layout.scopes.back() = LayoutState::Scope{};
}

void grid_end_row(UiContext& ui) { ui.layout.grid_row_pending = true; }

void end_grid(UiContext& ui) {
  if (!ui.layout.scopes.empty()) ui.layout.scopes.pop_back();
  ImGui::EndTable();
}

// The content is drawn whether or not the area is visible, so end_scroll_area has to follow every
// call.
void begin_scroll_area(UiContext& ui, std::string_view id, ScrollOptions options) {
  place_item(ui, ImVec2(-1.0f, 0.0f));
  const std::string key(id);
  const ImGuiID child_id = ImGui::GetID(key.c_str());
  // Inside another scroll area the room below is unbounded: the outer area scrolls.
  bool nested = false;
  // Only scroll areas set scroll_id, so any scope with a nonzero one means that this area lies
  // inside another.
  for (const LayoutState::Scope& s : ui.layout.scopes) nested = nested || s.scroll_id != 0;
  const float max_height = options.max_height > 0.0f ? options.max_height * ui.scale : 0.0f;
  const auto known = ui.layout.scroll_content_heights.find(child_id);
  // The height of the content is known only once it is drawn, so last frame's is used. A new area
  // starts with its maximum height, or with one line if it has none.
  const float content = known != ui.layout.scroll_content_heights.end() ? known->second
                        : max_height > 0.0f                             ? max_height
                                                                        : ImGui::GetFrameHeightWithSpacing();
  float height = 0.0f;
  if (nested) {
    height = content;
  } else {
    const float avail = std::max(1.0f, ImGui::GetContentRegionAvail().y);
    // With 400 available, a shrinking area with 250 of content takes 250. One that does not shrink
    // and leaves 30 below takes 370.
    height = options.shrink ? std::min(content, avail) : avail - options.leave_below;
  }
  if (max_height > 0.0f) height = std::min(height, max_height);
  // Width 0 means all that is left. The height is kept at 1 or more, because ImGui would read 0
  // and negative values as "the rest of the window".
  ImGui::BeginChild(child_id, ImVec2(0.0f, std::max(1.0f, height)), false);
  LayoutState::Scope scope;
  // Scroll values of the child as last frame left them.
  scope.stick_to_bottom = options.stick_to_bottom && ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f;
  scope.scroll_id = child_id;
  ui.layout.scopes.push_back(scope);
}

void end_scroll_area(UiContext& ui) {
  if (!ui.layout.scopes.empty()) {
    const LayoutState::Scope scope = ui.layout.scopes.back();
    ui.layout.scopes.pop_back();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // From the content's first line to the lowest point reached, plus the padding above and below,
    // which the child's height has to include. Measured before EndChild, while the child is still
    // the current window.
    const float content =
        window->DC.CursorMaxPos.y - window->DC.CursorStartPos.y + window->WindowPadding.y * 2.0f;
    // An area seen for the first time gets an entry of 0 here, so its real height counts as a
    // change and a second frame is drawn with it.
    float& stored = ui.layout.scroll_content_heights[scope.scroll_id];
    // A shrinking area takes its height from the last frame: draw again when the content changed.
    if (stored != content) ui.request_repaint();
    stored = content;
    // The cursor stands below the last item, and 1.0 aligns that spot with the bottom of the view.
    if (scope.stick_to_bottom) ImGui::SetScrollHereY(1.0f);
  }
  ImGui::EndChild();
  item_placed(ui, ImGui::GetItemRectSize());
}

void hover_text(UiContext& ui, std::string_view text) {
  // Refers to ImGui's last item, so it must directly follow the item. Disabled items count too, so
  // a greyed button can explain itself.
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  FontScope font_scope(font_for(ui, TextStyle::Body));
  ImGui::BeginTooltip();
  // Long texts wrap: at most about 40 em wide, and never wider than the window holds.
  const float window_width = ImGui::GetMainViewport()->WorkSize.x;
  // With a 16-point font the 40 em make 640. In a window 500 wide with a padding of 8, the text
  // wraps at 468 instead. In a tiny window the width does not fall below one font size.
  const float wrap = std::max(
      ImGui::GetFontSize(),
      std::min(kHoverTextEms * ImGui::GetFontSize(), window_width - ImGui::GetStyle().WindowPadding.x * 4.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(normal_text_colour(ui.look)));
  draw_wrapped(text, wrap);
  ImGui::PopStyleColor();
  // Taken before EndTooltip, while the tooltip is the current window and its rectangle can be
  // read.
  ItemRecord box = item_record(text, ItemKind::Label, ImGui::GetCurrentWindow()->Rect());
  // The box counts as its own visible area, so a test sees it as fully in view.
  box.view_min = box.min;
  box.view_max = box.max;
  ImGui::EndTooltip();
  // Kept apart from ui.items, so the last entry there is still the hovered item itself.
  ui.hover_boxes.push_back(std::move(box));
}

// For items drawn with ImGui directly instead of through the widgets here. Call it right after
// such an item; it is noted as enabled and not selected, with no colours.
void record_last_item(UiContext& ui, std::string_view label, ItemKind kind) {
  record(ui, label, kind, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), true, false,
         ImGui::IsItemHovered(), 0);
}

}  // namespace qf::ui
