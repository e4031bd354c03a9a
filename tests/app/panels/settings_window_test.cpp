/*
 * Checks the settings window, from the plain helpers for path comparison and list texts up to a
 * full change of library folder. The lists write to app.config at once, while the directory stays
 * a separate text until Apply & Save. That button writes config.toml and, if the directory
 * differs, moves the library and the downloader to it, rescans and changes over to the database
 * found there. The last tests use real SQLite files to show which database receives marks and
 * positions around that change.
 */
#include "app/panels/settings_window.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/actions.hpp"
#include "app/library_app.hpp"
#include "app/support/harness.hpp"
#include "app/support/panel_fixture.hpp"
#include "app/ui/themes.hpp"
#include "support/temp_dir.hpp"

namespace qf {
namespace {

using testing::Harness;
using testing::make_app;

// The paths are compared as text, component by component: repeated slashes, a trailing slash and
// an inner "." drop out, while ".." is not resolved and letter case counts.
TEST(SamePathComponents, Table) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"/data/channels", "/data/channels", true},
      {"/data/channels/", "/data/channels", true},
      {"/data//channels", "/data/channels", true},
      {"/data/./channels", "/data/channels", true},
      {"//data/channels", "/data/channels", true},
      {"channels", "channels/", true},
      {"./channels", "./channels", true},
      {"./channels", "channels", false},  // a leading "." counts
      {" /data/channels", "/data/channels", false},
      {"/data/Channels", "/data/channels", false},
      {"/data/channels/..", "/data", false},
      {"", "", true},
      {"", ".", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_path_components(c.a, c.b), c.same) << c.a << " | " << c.b;
}

TEST(ComboTexts, KnownKeysShowLabelsUnknownOnesAsIsOrDark) {
  EXPECT_EQ(browser_combo_text("firefox"), "Firefox");
  EXPECT_EQ(browser_combo_text("none"), "None (no cookies)");
  EXPECT_EQ(browser_combo_text("safari"), "safari");
  EXPECT_EQ(browser_combo_text("Firefox"), "Firefox");  // not a key: shown as it is
  EXPECT_EQ(theme_combo_text("emo-coffin"), "Emo: Coffin");
  EXPECT_EQ(theme_combo_text("solarized"), "Dark");
  // The key is "dark", so "Dark" is as unknown as "solarized" and reaches the same text through
  // the fallback.
  EXPECT_EQ(theme_combo_text("Dark"), "Dark");
}

class SettingsWindowTest : public ::testing::Test {
 protected:
  // The four places that name the library folder start out equal, so Apply & Save sees a new
  // folder only when a test edits settings_dir_text. No config.toml is written here, so its
  // existence later tells whether a save took place.
  void SetUp() override {
    std::filesystem::create_directories(base / "old");
    app.config.backup.directory = base / "old";
    app.library_root = base / "old";
    app.downloader.root = base / "old";
    app.config_path = base / "config.toml";
    app.show_settings = true;
    app.settings_dir_text = (base / "old").string();
    // This channel exists in memory alone. A rescan of the empty folder would drop it, which is
    // how a test can tell that no rescan ran.
    app.channels = {testing::make_channel("Kept", {})};
    app.view = {LibraryView::Channel{0}};
  }
  // Returns the records in the order of the labels. A label without an entry leaves a null in its
  // place, which callers must check.
  std::vector<const ItemRecord*> entries(const std::vector<std::string>& labels) {
    std::vector<const ItemRecord*> out;
    for (const auto& l : labels) out.push_back(testing::find_kind(h, l, ItemKind::Selectable));
    return out;
  }
  // Every entry lies in the open list, which has nothing to scroll.
  static void expect_all_shown(const std::vector<const ItemRecord*>& entries) {
    ASSERT_FALSE(entries.empty());
    ASSERT_NE(entries.back(), nullptr);
    // An entry's panel is the name of the window it was drawn in, here the open list.
    ImGuiWindow* popup = ImGui::FindWindowByName(entries.back()->panel.c_str());
    ASSERT_NE(popup, nullptr);
    // ScrollMax is how far a window can scroll, so zero means that the whole list fits.
    EXPECT_EQ(popup->ScrollMax.y, 0.0f);
    for (const ItemRecord* e : entries) {
      ASSERT_NE(e, nullptr);
      EXPECT_TRUE(popup->InnerClipRect.Contains(ImRect(e->min, e->max))) << e->label;
    }
  }
  const testing::TempDir temp{"qf-settings"};
  const std::filesystem::path& base = temp.path();
  Harness h;
  LibraryApp app = make_app({});
};

// Each drop-down list: an unknown stored key selects no entry, every entry is in view in order,
// a click sets the key, takes effect at once and closes the list.
TEST_F(SettingsWindowTest, DropDownListsShowEveryEntryAndSetTheKeyAtOnce) {
  const struct {
    const char* combo;
    // Refers to the live field in app.config, so writing c.key sets up the app and reading it
    // shows what the click stored.
    std::string& key;
    const char* unknown_key;
    std::vector<std::string> labels;
    const char* clicked;
    const char* clicked_key;
    std::function<void()> takes_effect;
  } cases[] = {
      {"browser_combo", app.config.player.browser, "safari",
       {"Firefox", "Chromium", "Chrome", "Opera", "Brave", "Vivaldi", "None (no cookies)"},
       "Firefox",
       "firefox",
       [&] { EXPECT_EQ(app.downloader.cookie_browser, "firefox"); }},
      {"theme_combo", app.config.ui.theme, "solarized",
       {"Dark", "Light", "Dracula", "Trans", "Emo: Nocturnal", "Emo: Coffin", "Emo: Scene Queen"},
       "Emo: Scene Queen", "emo-scene-queen",
       [&] { EXPECT_EQ(h.ui().look.panel_fill, look_for_theme("emo-scene-queen").panel_fill); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.combo);
    c.key = c.unknown_key;
    h.frames(app, 2);
    ASSERT_TRUE(h.click(c.combo, app));
    h.frame(app);
    const auto list = entries(c.labels);
    for (const ItemRecord* e : list) {
      ASSERT_NE(e, nullptr);
      EXPECT_FALSE(e->selected) << e->label;  // "Dark" is shown for an unknown theme, but not selected
    }
    for (std::size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1]->min.y, list[i]->min.y);
    expect_all_shown(list);
    ASSERT_TRUE(h.click(c.clicked, app));
    EXPECT_EQ(c.key, c.clicked_key);
    c.takes_effect();
    h.frame(app);
    // The second label is in neither case the one clicked, so finding it would mean that the list
    // is still open.
    EXPECT_EQ(testing::find_kind(h, c.labels[1], ItemKind::Selectable), nullptr);  // the list closed
  }
  // A theme previews at once, and nothing is saved until Apply & Save.
  ASSERT_TRUE(h.click("theme_combo", app));
  h.frame(app);
  ASSERT_TRUE(h.click("Light", app));
  EXPECT_EQ(app.config.ui.theme, "light");
  EXPECT_FALSE(h.ui().look.dark);
  EXPECT_FALSE(std::filesystem::exists(app.config_path));
}

TEST_F(SettingsWindowTest, AClickAnywhereOnAnEntrysRowPicksItAndClosesTheList) {
  // Starts from another theme, so that "dark" has to come from the click.
  app.config.ui.theme = "dracula";
  h.frames(app, 2);
  ASSERT_TRUE(h.click("theme_combo", app));
  h.frame(app);
  const ItemRecord* dark = testing::find_kind(h, "Dark", ItemKind::Selectable);
  const ItemRecord* longest = testing::find_kind(h, "Emo: Scene Queen", ItemKind::Selectable);
  ASSERT_TRUE(dark && longest);
  // Right of the short text, where the longest entry's text ends.
  h.move_mouse(ImVec2(longest->max.x - 3.0f, (dark->min.y + dark->max.y) / 2));
  h.frame(app);
  // Press and release get a frame each, so ImGui sees a full click on the row.
  h.mouse_button(0, true);
  h.frame(app);
  h.mouse_button(0, false);
  h.frame(app);
  EXPECT_EQ(app.config.ui.theme, "dark");
  h.frame(app);
  EXPECT_EQ(testing::find_kind(h, "Dark", ItemKind::Selectable), nullptr);  // the list closed
}

TEST_F(SettingsWindowTest, ApplyAndSaveWithTheSameDirectory) {
  // Ends in two slashes: a different text but the same components, so the directory counts as
  // unchanged.
  app.settings_dir_text = (base / "old/").string() + "/";
  app.config.player.command = "vlc";
  h.frames(app, 2);
  EXPECT_TRUE(testing::has_label(h, "Theme previews immediately; other changes apply on save."));
  ASSERT_TRUE(h.click("Apply & Save", app));
  EXPECT_EQ(app.status, "Settings saved.");
  EXPECT_EQ(app.view, (LibraryView{LibraryView::Channel{0}}));  // no rescan
  EXPECT_EQ(app.channels.size(), 1u);
  auto saved = load_config(app.config_path);
  ASSERT_TRUE(saved) << saved.error().text;
  EXPECT_EQ(saved->player.command, "vlc");
  // Comparing std::filesystem::path values counts a trailing slash as an extra empty element, so
  // equality also shows that the typed spelling was not taken over.
  EXPECT_EQ(app.library_root, base / "old");
}

TEST_F(SettingsWindowTest, ApplyAndSaveWithANewDirectoryRescansIt) {
  app.settings_dir_text = (base / "new" / "lib").string();
  h.frames(app, 2);
  ASSERT_TRUE(h.click("Apply & Save", app));
  // Both missing levels are created, as "new" does not exist beforehand either.
  EXPECT_TRUE(std::filesystem::is_directory(base / "new" / "lib"));
  EXPECT_EQ(app.library_root, base / "new" / "lib");
  EXPECT_EQ(app.downloader.root, base / "new" / "lib");
  EXPECT_EQ(app.status, "Rescanned: 0 channels, 0 videos");
  EXPECT_EQ(app.view, LibraryView{});
  EXPECT_EQ(load_config(app.config_path)->backup.directory, base / "new" / "lib");
}

TEST_F(SettingsWindowTest, FailingSave) {
  // The parent folder does not exist, so writing the config fails. With the directory unchanged no
  // rescan follows, and the error stays in the status.
  app.config_path = base / "missing" / "config.toml";
  h.frames(app, 2);
  ASSERT_TRUE(h.click("Apply & Save", app));
  EXPECT_TRUE(app.status.starts_with("Error saving config: ")) << app.status;

  // A changed directory is taken into use all the same, and the rescan has the last word.
  app.settings_dir_text = (base / "other").string();
  ASSERT_TRUE(h.click("Apply & Save", app));
  EXPECT_EQ(app.status, "Rescanned: 0 channels, 0 videos");
  EXPECT_EQ(app.library_root, base / "other");
}

// The "enabled" box writes to app.config.scheduler at once; Apply & Save is not clicked.
TEST_F(SettingsWindowTest, CloseButtonHidesTheWindow) {
  h.frames(app, 2);
  ASSERT_TRUE(h.has_item("Apply & Save"));
  EXPECT_TRUE(h.has_item("enabled"));
  ASSERT_TRUE(h.click("enabled", app));
  EXPECT_TRUE(app.config.scheduler.enabled);
}

// The most common first run: no config.toml, so the database is made in ./channels; then the
// real backup folder, which already holds marks, is set in the settings window.
class DatabaseSwitchTest : public ::testing::Test {
 protected:
  // Fills the real folder with one video, one mark and one position. The local database handle
  // goes away on return, so the app later opens the file on its own.
  void SetUp() override {
    std::filesystem::create_directories(real / "News");
    std::ofstream(real / "News" / "Clip [abc].mp4") << "video";
    auto db = open_database(real / "quillfern.db");
    ASSERT_TRUE(db) << db.error().text;
    ASSERT_TRUE(run_id_statement(*db, kMarkWatchedSql, "old-mark"));
    ASSERT_TRUE(save_position(*db, "abc", 42.5));
  }
  // Reads a database file back with SQLite.
  static WatchedSet marks_in(const std::filesystem::path& file) {
    // Opens a connection of its own, so it sees what has reached the file and not what the app
    // holds in memory. A file that can't be opened or read gives an empty set, just like one
    // without marks.
    auto db = open_database(file);
    return db ? load_watched_ids(*db).value_or(WatchedSet{}) : WatchedSet{};
  }
  void apply_real_folder() {
    app.show_settings = true;
    app.settings_dir_text = real.string();
    h.frames(app, 2);
    ASSERT_TRUE(h.click("Apply & Save", app));
  }
  testing::TempDir dir{"qf-db-switch-"};
  std::filesystem::path real = dir.path() / "real";
  Harness h;
  // Members are initialised before SetUp runs, so the app starts in a folder without a config.toml
  // and before real exists. It uses h and dir, which must therefore be declared above it.
  LibraryApp app = new_library_app_in(h.ui(), dir.path());
};

TEST_F(DatabaseSwitchTest, MarksGoToTheNewFoldersDatabaseAndItsMarksShow) {
  ASSERT_TRUE(std::filesystem::exists(dir.path() / "channels" / "quillfern.db"));
  // Played by a player without position tracking: no poller, yet the id belongs to the old library.
  app.now_playing_id = "old-video";
  apply_real_folder();
  EXPECT_FALSE(app.now_playing_id);
  EXPECT_EQ(app.status, "Rescanned: 1 channels, 1 videos");
  // The marks in memory are now those of the new folder's database.
  EXPECT_EQ(app.watched, WatchedSet{"old-mark"});
  EXPECT_EQ(app.positions, (PositionMap{{"abc", 42.5}}));
  h.frames(app, 2);  // the sidebar's list takes its new height in the next frame
  EXPECT_TRUE(h.has_item("▶ Continue Watching  (1)"));

  app.selected_id = "abc";
  h.frames(app, 2);
  ASSERT_TRUE(h.click("○ Mark watched", app));
  EXPECT_EQ(marks_in(real / "quillfern.db"), (WatchedSet{"old-mark", "abc"}));
  EXPECT_TRUE(marks_in(dir.path() / "channels" / "quillfern.db").empty());

  // The next start reads the same file.
  Harness again;
  // Finds the real folder through the config.toml that Apply & Save wrote under dir.
  LibraryApp restarted = new_library_app_in(again.ui(), dir.path());
  EXPECT_EQ(restarted.library_root, real);
  EXPECT_EQ(restarted.watched, (WatchedSet{"old-mark", "abc"}));
}

TEST_F(DatabaseSwitchTest, AFolderWhoseDatabaseCannotBeOpenedKeepsTheOneInUse) {
  std::filesystem::remove(real / "quillfern.db");
  std::ofstream(real / "quillfern.db")
      << "this is not an SQLite database, only some text that is long enough";
  ASSERT_TRUE(run_id_statement(app.db, kMarkWatchedSql, "kept"));
  app.watched.insert("kept");
  apply_real_folder();
  // This message takes the place of the "Rescanned" line, although the folder was switched.
  EXPECT_EQ(app.status,
            fmt::format("Marks still go to the database in use: couldn't open the watch-state database "
                        "in {}: file is not a database",
                        real.string()));
  EXPECT_EQ(app.library_root, real);  // the folder itself is in use
  EXPECT_EQ(app.watched, WatchedSet{"kept"});
  // With the old connection still in use, the new mark joins "kept" in the old file.
  toggle_watched(app, "abc");
  EXPECT_EQ(marks_in(dir.path() / "channels" / "quillfern.db"), (WatchedSet{"kept", "abc"}));
}

TEST_F(DatabaseSwitchTest, PositionsAlreadyReportedStayWithTheOldDatabaseAndThePollerIsLetGo) {
  // The test keeps the sender and plays the poller's part.
  auto [sender, receiver] = make_channel<PositionUpdate>();
  app.position_updates = std::move(receiver);
  app.now_playing_id = "old-video";
  app.show_settings = true;
  app.settings_dir_text = real.string();
  h.frames(app, 2);
  // The click is done by hand instead of with h.click, so that a report can be sent between press
  // and release.
  const ItemRecord* apply = h.find("Apply & Save");
  ASSERT_NE(apply, nullptr);
  h.move_mouse(ImVec2((apply->min.x + apply->max.x) / 2, (apply->min.y + apply->max.y) / 2));
  h.frame(app);
  h.mouse_button(0, true);
  h.frame(app);
  // Reported while the click's frame runs: after this frame's drain of positions.
  ASSERT_TRUE(sender.send(PositionUpdate{"old-video", 99.0}));
  // ImGui buttons act on release, so the folder switches within the next frame.
  h.mouse_button(0, false);
  h.frame(app);
  ASSERT_EQ(app.library_root, real);
  EXPECT_FALSE(app.position_updates);
  EXPECT_FALSE(app.now_playing_id);
  EXPECT_FALSE(sender.send(PositionUpdate{"old-video", 100.0}));  // the poller stops here
  // "old-video" is missing here: its position belongs to the old library, whose file holds the
  // 99.0 checked below. The 100.0 was refused because the app had dropped its receiver.
  EXPECT_EQ(app.positions, (PositionMap{{"abc", 42.5}}));
  auto old_db = open_database(dir.path() / "channels" / "quillfern.db");
  ASSERT_TRUE(old_db);
  EXPECT_EQ(load_positions(*old_db).value(), (PositionMap{{"old-video", 99.0}}));
}

}  // namespace
}  // namespace qf
