/*
 * Draws the settings grid and the button that saves it. Most widgets edit `app.config` in place,
 * while the backup directory is typed into `app.settings_dir_text` and reaches the config only in
 * apply_and_save. That function writes the config first and then, if the directory really differs,
 * moves the library root, the downloader, the scan and the watch-state database over to it. Path
 * comparison and combo texts are plain functions of their arguments.
 */
#include "app/panels/settings_window.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/actions.hpp"
#include "app/ui/layout.hpp"
#include "app/ui/themes.hpp"
#include "app/ui/widgets.hpp"
#include "library/scanner.hpp"
#include "text.hpp"

namespace qf {

namespace {

// `key` is what the config stores and compares; `label` is only shown.
struct Choice {
  std::string_view key;
  std::string_view label;
};

constexpr Choice kBrowsers[] = {
    {"firefox", "Firefox"}, {"chromium", "Chromium"}, {"chrome", "Chrome"},          {"opera", "Opera"},
    {"brave", "Brave"},     {"vivaldi", "Vivaldi"},   {"none", "None (no cookies)"},
};

// The label of `key` among choices of a key and a label (browsers, themes), or none.
template <class Choices>
std::optional<std::string_view> label_for(const Choices& choices, std::string_view key) {
  // The result views text owned by the matching entry, so the table must outlive it; the callers
  // here copy it into a string at once.
  for (const auto& c : choices)
    if (key == c.key) return c.label;
  return std::nullopt;
}

// The parts are views into the path's own text, so the path must outlive them. "/a//b/./c/" gives
// "/", "a", "b", "c", while "./a" keeps its dot and so differs from "a".
std::vector<std::string_view> components(const std::filesystem::path& path) {
  std::vector<std::string_view> out;
  const std::string_view text = path.native();
  if (text.starts_with('/')) out.push_back("/");
  std::size_t i = 0;
  // Reaching i == size() is allowed: substr then gives an empty part, which is skipped, and the
  // next step ends the loop. This is how a trailing separator or an empty path comes out.
  while (i <= text.size()) {
    std::size_t end = text.find('/', i);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(i, end - i);
    // Only a leading "." of a relative path counts.
    if (!part.empty() && !(part == "." && !(out.empty() && i == 0))) out.push_back(part);
    i = end + 1;
  }
  return out;
}

void draw_browser_combo_items(LibraryApp& app, UiContext& ui) {
  for (const Choice& c : kBrowsers) {
    if (ui::selectable_label(ui, app.config.player.browser == c.key, c.label)) {
      app.config.player.browser = std::string(c.key);
      // The downloader has its own copy of the browser, so both must be set together.
      app.downloader.cookie_browser = std::string(c.key);
    }
  }
}

void draw_theme_combo_items(LibraryApp& app, UiContext& ui) {
  for (const ThemeName& t : theme_names()) {
    if (ui::selectable_label(ui, app.config.ui.theme == t.key, t.label)) {
      app.config.ui.theme = std::string(t.key);
      apply_theme(ui, t.key);
    }
  }
}

// Leaves the second cell open for the caller's widget, and the caller closes the row with
// grid_end_row.
void grid_row(UiContext& ui, std::string_view label) {
  ui::grid_next_cell(ui);
  ui::label(ui, label);
  ui::grid_next_cell(ui);
}

void draw_settings_grid(LibraryApp& app, UiContext& ui) {
  grid_row(ui, "Backup directory:");
  ui::text_field(ui, "backup_directory", app.settings_dir_text, "/path/to/channels", 300.0f);
  ui::grid_end_row(ui);

  grid_row(ui, "Player command:");
  ui::text_field(ui, "player_command", app.config.player.command, "mpv", 300.0f);
  ui::grid_end_row(ui);

  grid_row(ui, "Cookie browser:");
  if (ui::begin_combo(ui, "browser_combo", browser_combo_text(app.config.player.browser))) {
    draw_browser_combo_items(app, ui);
    ui::end_combo();
  }
  ui::grid_end_row(ui);

  grid_row(ui, "Theme:");
  if (ui::begin_combo(ui, "theme_combo", theme_combo_text(app.config.ui.theme))) {
    draw_theme_combo_items(app, ui);
    ui::end_combo();
  }
  ui::grid_end_row(ui);

  grid_row(ui, "Auto-check channels:");
  ui::checkbox(ui, "enabled", app.config.scheduler.enabled);
  ui::grid_end_row(ui);

  grid_row(ui, "Check interval (hours):");
  // The range runs from one hour to 168, which is seven days.
  ui::drag_u32(ui, "interval_hours", app.config.scheduler.interval_hours, 1, 168, 0.25f, "h");
  ui::grid_end_row(ui);

  grid_row(ui, "Web UI port:");
  ui::drag_u16(ui, "web_port", app.config.web.port, 1024, 65535, 0.25f);
  ui::grid_end_row(ui);
}

void apply_and_save(LibraryApp& app) {
  const std::filesystem::path directory(app.settings_dir_text);
  // Has to be worked out before the next line overwrites the old directory. A new spelling such as
  // "/a/" for "/a" is still saved but counts as unchanged, so it causes no rescan.
  const bool unchanged = same_path_components(directory, app.config.backup.directory);
  app.config.backup.directory = directory;
  if (auto saved = save_config(app.config, app.config_path); !saved)
    app.status = fmt::format("Error saving config: {}", saved.error().text);
  else
    app.status = "Settings saved.";
  if (unchanged) return;
  // A new directory is taken into use even when it could not be saved.
  app.library_root = directory;
  app.downloader.root = directory;
  // Comes before the rescan, so that a directory that does not exist yet can be made before it is
  // scanned.
  create_library_root(directory);
  rescan_library(app);
  // Marks go to the database of the folder in use, which is the one read at the next start.
  if (auto switched = switch_database(app, directory); !switched)
    // What the user must know comes first: a long status is cut at its end.
    app.status = fmt::format(
        "Marks still go to the database in use: couldn't open the watch-state database in {}: {}",
        path_text(directory), switched.error().text);
}

void draw_settings_buttons(LibraryApp& app, UiContext& ui) {
  ui::begin_horizontal(ui);
  const bool apply = ui::button(ui, "Apply & Save");
  ui::label(ui, "Theme previews immediately; other changes apply on save.", ui::TextStyle::Small,
            ui::TextColour::Weak);
  ui::end_horizontal(ui);
  // Waits until the row is closed, so saving, scanning and switching do not run in the middle of
  // its layout.
  if (apply) apply_and_save(app);
}

}  // namespace

std::string browser_combo_text(std::string_view key) {
  return std::string(label_for(kBrowsers, key).value_or(key));
}

std::string theme_combo_text(std::string_view key) {
  // The fallback is whichever theme stands first, so theme_names() must not be empty and its order
  // matters here.
  return std::string(label_for(theme_names(), key).value_or(theme_names().front().label));
}

bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Compares text only and never looks at the disk: links are not followed and ".." is not
  // resolved, so "/a/b/../c" differs from "/a/c".
  return components(a) == components(b);
}

void draw_settings_window(LibraryApp& app, UiContext& ui) {
  if (ui::begin_grid(ui, "settings_grid", 2, 12.0f, 8.0f, true)) {
    draw_settings_grid(app, ui);
    ui::end_grid(ui);
  }
  ui::space(ui, 8.0f);
  ui::separator(ui);
  ui::space(ui, 4.0f);
  draw_settings_buttons(app, ui);
}

}  // namespace qf
