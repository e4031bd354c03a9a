#pragma once

// Headless test harness for the desktop window: an ImGui context without a
// window (the real fonts in the atlas, a fake texture factory), frames run one
// at a time with simulated mouse and keyboard input, and items found by the
// labels the widget layer records.

#include <imgui.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "app/ui/fonts.hpp"
#include "app/ui/notifications.hpp"
#include "app/support/row_oracle.hpp"  // for the desktop benchmark
#include "app/ui/texture.hpp"
#include "app/ui/ui_context.hpp"
#include "support/temp_dir.hpp"

namespace qf::testing {

// Hands out increasing fake ids and counts creates and destroys.
class FakeTextureFactory : public TextureFactory {
 public:
  ImTextureID create(const RgbaImage& image) override;
  void destroy(ImTextureID id) noexcept override;

  int creates = 0;
  int destroys = 0;
  bool fail = false;                       // create returns null while set
  std::vector<std::pair<int, int>> sizes;  // width and height of every image created

  [[nodiscard]] int live() const { return creates - destroys; }

 private:
  std::intptr_t next_ = 0;
};

class Harness {
 public:
  using Draw = std::function<void(UiContext&)>;

  explicit Harness(ImVec2 display = ImVec2(1280.0f, 820.0f));
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;
  ~Harness();

  [[nodiscard]] UiContext& ui() { return ui_; }
  [[nodiscard]] FakeTextureFactory& textures() { return textures_; }
  // The window's fonts; empty when fontconfig found none.
  [[nodiscard]] std::optional<UiFontSet>& fonts() { return fonts_; }

  // One frame drawn by `draw`, or by update_frame of `app`.
  void frame(const Draw& draw);
  void frame(LibraryApp& app);
  void frames(LibraryApp& app, int count);

  // Input applied from the next frame on.
  void move_mouse(ImVec2 pos);
  void mouse_button(int button, bool down);
  void type_text(std::string_view utf8);
  void press_key(ImGuiKey key);  // down for the next frame, released after it
  void scroll(float lines);

  // Items drawn in the last frame.
  [[nodiscard]] const ItemRecord* find(std::string_view label) const;
  [[nodiscard]] std::vector<ItemRecord> find_all(std::string_view label) const;
  [[nodiscard]] bool has_item(std::string_view label) const { return find(label) != nullptr; }
  [[nodiscard]] bool hover_text_shown(std::string_view text) const;

  // Points at the item of the last frame, presses and releases the button over
  // three frames (drawn by `draw`); false when no item has the label.
  bool click(std::string_view label, const Draw& draw, int button = 0);
  bool click(std::string_view label, LibraryApp& app, int button = 0);
  bool double_click(std::string_view label, LibraryApp& app);
  bool hover(std::string_view label, LibraryApp& app);

  // The injected clock, notifications and opened addresses.
  std::chrono::steady_clock::time_point now;
  void advance(std::chrono::steady_clock::duration d) { now += d; }
  std::vector<Notification> notifications;
  std::vector<std::string> opened_urls;

 private:
  ImGuiContext* context_ = nullptr;
  std::optional<UiFontSet> fonts_;
  FakeTextureFactory textures_;
  UiContext ui_;
  std::optional<ImGuiKey> key_down_;
  std::optional<ImGuiKey> key_release_;
};

// A window at the top left holding only the text field `id` (300 points wide) over `text`.
[[nodiscard]] Harness::Draw field_window(std::string id, std::string& text);

// A backup folder in a fresh temporary folder, filled with fake media files
// and side files the way yt-dlp names them.
class FixtureLibrary {
 public:
  FixtureLibrary();

  struct VideoSpec {
    std::string title = {};
    std::string id = {};
    std::string playlist = {};  // empty: a loose video of the channel
    bool media = true;          // "{title} [{id}].mp4" of a few bytes
    std::optional<double> duration = {};
    std::optional<std::string> channel_url = {};  // written into the info file
    std::optional<std::string> description = {};
  };
  // Returns the media file's path (whether written or not).
  std::filesystem::path add_video(const std::string& channel, const VideoSpec& spec);

  [[nodiscard]] const std::filesystem::path& base() const { return base_.path(); }  // the working folder
  [[nodiscard]] std::filesystem::path root() const { return base_.path() / "channels"; }
  // Writes config.toml in the working folder with this backup directory and extra TOML.
  void write_config(const std::string& extra_toml = {}) const;

 private:
  TempDir base_;
};

}  // namespace qf::testing
