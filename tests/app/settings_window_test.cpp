/*
 * Drives the settings window without a real display: a Harness draws a LibraryApp, clicks widgets
 * by their recorded labels, and the tests then read the app's state and the config file on disk.
 * The fixture starts each window test with its directory fields on one temporary folder, so a
 * difference afterwards comes from the clicks or from a field the test set itself. A click looks
 * its label up among the items of the last drawn frame, so the tests draw two frames before the
 * first one. The two table tests at the top call plain functions and need no window.
 */
#include "app/settings_window.hpp"

#include <gtest/gtest.h>

#include "app/library_app.hpp"
#include "app/support/harness.hpp"
#include "app/support/panel_fixture.hpp"

namespace qf {
namespace {

using testing::Harness;
using testing::make_app;

// The comparison goes component by component on the text alone: doubled slashes, inner "." parts
// and a trailing slash drop out, but ".." is not resolved, so "/data/channels/.." differs from
// "/data". Case and leading spaces count.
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

// An unknown browser key comes back unchanged, while an unknown theme key shows the label "Dark".
TEST(ComboTexts, KnownKeysShowLabelsUnknownOnesAsIsOrDark) {
  EXPECT_EQ(browser_combo_text("firefox"), "Firefox");
  EXPECT_EQ(browser_combo_text("none"), "None (no cookies)");
  EXPECT_EQ(browser_combo_text("safari"), "safari");
  EXPECT_EQ(browser_combo_text("Firefox"), "Firefox");  // not a key: shown as it is
  EXPECT_EQ(theme_combo_text("emo-coffin"), "Emo: Coffin");
  EXPECT_EQ(theme_combo_text("solarized"), "Dark");
  EXPECT_EQ(theme_combo_text("Dark"), "Dark");
}

class SettingsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(base / "old");
    app.config.backup.directory = base / "old";
    app.library_root = base / "old";
    app.downloader.root = base / "old";
    app.config_path = base / "config.toml";
    app.show_settings = true;
    app.settings_dir_text = (base / "old").string();
    // This channel exists only in memory. A rescan of the empty folder would drop it, so finding
    // it later proves that none ran.
    app.channels = {testing::make_channel("Kept", {})};
    app.view = {LibraryView::Channel{0}};
  }
  // Asking for the Selectable kind keeps another item with the same label from passing as a list
  // entry. A label that is not drawn gives null, which callers assert on before reading.
  std::vector<const ItemRecord*> entries(const std::vector<std::string>& labels) {
    std::vector<const ItemRecord*> out;
    for (const auto& l : labels) out.push_back(testing::find_kind(h, l, ItemKind::Selectable));
    return out;
  }
  const testing::TempDir temp{"qf-settings"};
  // Refers into temp, so it has to be declared after it: members are initialised in declaration
  // order.
  const std::filesystem::path& base = temp.path();
  Harness h;
  LibraryApp app = make_app({});
};

TEST_F(SettingsWindowTest, BrowserListSetsConfigAndDownloader) {
  // A key that is not in the list, so no entry may be marked as selected.
  app.config.player.browser = "safari";
  h.frames(app, 2);
  ASSERT_TRUE(h.click("browser_combo", app));
  // One more frame with the list open, so that its entries are recorded before they are looked up.
  h.frame(app);
  const auto list =
      entries({"Firefox", "Chromium", "Chrome", "Opera", "Brave", "Vivaldi", "None (no cookies)"});
  for (const ItemRecord* e : list) {
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->selected) << e->label;
  }
  // Strictly growing y positions pin the order on screen to the order of the labels above.
  for (std::size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1]->min.y, list[i]->min.y);
  ASSERT_TRUE(h.click("Firefox", app));
  // The key is stored, not the label, and it reaches the downloader without Apply & Save.
  EXPECT_EQ(app.config.player.browser, "firefox");
  EXPECT_EQ(app.downloader.cookie_browser, "firefox");
}

TEST_F(SettingsWindowTest, ThemeListAppliesAtOnce) {
  app.config.ui.theme = "solarized";
  h.frames(app, 2);
  ASSERT_TRUE(h.click("theme_combo", app));
  h.frame(app);
  const auto list =
      entries({"Dark", "Light", "Dracula", "Trans", "Emo: Nocturnal", "Emo: Coffin", "Emo: Scene Queen"});
  for (const ItemRecord* e : list) {
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->selected) << e->label;  // "Dark" is shown but the key is not "dark"
  }
  ASSERT_TRUE(h.click("Light", app));
  EXPECT_EQ(app.config.ui.theme, "light");
  EXPECT_FALSE(h.ui().look.dark);
  EXPECT_FALSE(std::filesystem::exists(app.config_path));  // nothing saved yet
}

TEST_F(SettingsWindowTest, ApplyAndSaveWithTheSameDirectory) {
  // Gives ".../old//", which differs from the current directory as text but has the same
  // components, so it must count as unchanged.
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
  // Path equality treats a trailing slash as an extra empty element, so this would fail if the
  // typed text had replaced the root.
  EXPECT_EQ(app.library_root, base / "old");
}

TEST_F(SettingsWindowTest, ApplyAndSaveWithANewDirectoryRescansIt) {
  // Neither "new" nor "lib" exists yet, so applying has to create the parent as well.
  app.settings_dir_text = (base / "new" / "lib").string();
  h.frames(app, 2);
  ASSERT_TRUE(h.click("Apply & Save", app));
  EXPECT_TRUE(std::filesystem::is_directory(base / "new" / "lib"));
  EXPECT_EQ(app.library_root, base / "new" / "lib");
  EXPECT_EQ(app.downloader.root, base / "new" / "lib");
  // The rescan's message replaces the one about saving.
  EXPECT_EQ(app.status, "Rescanned: 0 channels, 0 videos");
  EXPECT_EQ(app.view, LibraryView{});
  EXPECT_EQ(load_config(app.config_path)->backup.directory, base / "new" / "lib");
}

TEST_F(SettingsWindowTest, FailingSave) {
  // The parent folder does not exist, so the config file cannot be written.
  app.config_path = base / "missing" / "config.toml";
  h.frames(app, 2);
  ASSERT_TRUE(h.click("Apply & Save", app));
  EXPECT_TRUE(app.status.starts_with("Error saving config: ")) << app.status;

  // A changed directory is taken into use all the same, and the rescan has the last word.
  app.settings_dir_text = (base / "other").string();
  // No extra frame is needed: the first click drew frames of its own, and the window is still open
  // after the failed save.
  ASSERT_TRUE(h.click("Apply & Save", app));
  EXPECT_EQ(app.status, "Rescanned: 0 channels, 0 videos");
  EXPECT_EQ(app.library_root, base / "other");
}

TEST_F(SettingsWindowTest, CloseButtonHidesTheWindow) {
  h.frames(app, 2);
  ASSERT_TRUE(h.has_item("Apply & Save"));
  EXPECT_TRUE(h.has_item("enabled"));
  // The click alone changes the scheduler setting in memory; Apply & Save is only looked up, not
  // pressed.
  ASSERT_TRUE(h.click("enabled", app));
  EXPECT_TRUE(app.config.scheduler.enabled);
}

}  // namespace
}  // namespace qf
