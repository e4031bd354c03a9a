/*
 * Runs the app's drawing code in an ImGui context with no window behind it. Input calls change
 * ImGui's state or queue a key, and frame() then plays one full frame, leaving the drawn items in
 * ui_ for find, click and hover to look up by label. Clock, textures, notifications and opened
 * addresses are replaced by members that tests can read or set. FixtureLibrary writes the folders
 * and small files that stand for a library on disk.
 */
#include "app/support/harness.hpp"

#include <fmt/format.h>

#include <fstream>

#include "app/ui/fonts.hpp"
#include "app/ui/layout.hpp"
#include "app/library_app.hpp"
#include "app/window/frame.hpp"
#include "app/ui/text_layer.hpp"
#include "app/ui/themes.hpp"
#include "app/ui/widgets.hpp"

namespace qf::testing {

// Ids start at 1, so a successful create is never mistaken for the null that reports failure. A
// failed call is neither counted nor recorded.
ImTextureID FakeTextureFactory::create(const RgbaImage& image) {
  if (fail) return nullptr;
  ++creates;
  sizes.emplace_back(image.width, image.height);
  return reinterpret_cast<ImTextureID>(++next_);
}

void FakeTextureFactory::destroy(ImTextureID) noexcept { ++destroys; }

Harness::Harness(ImVec2 display) : now(std::chrono::steady_clock::now()) {
  IMGUI_CHECKVERSION();
  context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  // Without a file name ImGui neither loads nor saves window layout, so one run cannot affect the
  // next.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = display;
  // ImGui's time moves by this fixed step per frame, independently of `now`, which moves only when
  // a test changes it.
  io.DeltaTime = 1.0f / 60.0f;
  // Maps each key to its own number, so that KeysDown can be indexed directly by ImGuiKey.
  for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;

  if (auto fonts = UiFontSet::open(1.0f)) {
    fonts_ = std::move(*fonts);
    (void)refresh_ui_fonts(*fonts_, *io.Fonts, ui_);
  }
  // NewFrame needs a built atlas, so the default font steps in when the real ones did not give
  // one.
  if (!io.Fonts->IsBuilt()) {
    io.Fonts->AddFontDefault();
    io.Fonts->Build();
  }
  // Just a non-null mark, as nothing is rendered; -1 stays clear of the factory's ids, which count
  // up from 1.
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(-1)));

  ui_.imgui = context_;
  ui_.textures = &textures_;
  // These callbacks capture this, so the harness must stay at its address; its copy operations are
  // deleted.
  ui_.now = [this] { return now; };
  ui_.notify = [this](const Notification& n) { notifications.push_back(n); };
  ui_.open_url = [this](const std::string& url) { opened_urls.push_back(url); };
  apply_theme(ui_, "dark");
}

Harness::~Harness() { ImGui::DestroyContext(context_); }

void Harness::frame(const Draw& draw) {
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  // The release comes before the new press. The same key pressed for two frames in a row therefore
  // looks held to ImGui; a second press needs a frame in between.
  if (key_release_) {
    io.KeysDown[*key_release_] = false;
    key_release_.reset();
  }
  if (key_down_) {
    io.KeysDown[*key_down_] = true;
    key_release_ = key_down_;
    key_down_.reset();
  }
  // As the window does: characters first drawn in the last frame join the atlas.
  if (fonts_ && refresh_ui_fonts(*fonts_, *io.Fonts, ui_))
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(-1)));
  ImGui::NewFrame();
  begin_ui_frame(ui_);
  draw(ui_);
  ImGui::Render();
  // A scroll lasts one frame, while mouse position and buttons stay until changed.
  io.MouseWheel = 0.0f;
}

void Harness::frame(LibraryApp& app) {
  frame([&app](UiContext& ui) { update_frame(app, ui); });
}

void Harness::frames(LibraryApp& app, int count) {
  for (int i = 0; i < count; ++i) frame(app);
}

void Harness::move_mouse(ImVec2 pos) {
  ImGui::SetCurrentContext(context_);
  ImGui::GetIO().MousePos = pos;
}

void Harness::mouse_button(int button, bool down) {
  ImGui::SetCurrentContext(context_);
  ImGui::GetIO().MouseDown[button] = down;
}

// decode_lossy moves i past each character it reads, so the loop steps by characters, not bytes.
void Harness::type_text(std::string_view utf8) {
  ImGui::SetCurrentContext(context_);
  // As the window's character callback does: each character through the text layer.
  std::size_t i = 0;
  while (i < utf8.size()) ImGui::GetIO().AddInputCharacter(to_display_char(decode_lossy(utf8, i)));
}

// Holds one key: a second call before the next frame replaces the first.
void Harness::press_key(ImGuiKey key) { key_down_ = key; }

void Harness::scroll(float lines) {
  ImGui::SetCurrentContext(context_);
  ImGui::GetIO().MouseWheel = lines;
}

// Takes the first exact match. The pointer leads into ui_.items, so don't keep it across a frame;
// find_all returns copies instead.
const ItemRecord* Harness::find(std::string_view label) const {
  for (const ItemRecord& item : ui_.items) {
    if (item.label == label) return &item;
  }
  return nullptr;
}

std::vector<ItemRecord> Harness::find_all(std::string_view label) const {
  std::vector<ItemRecord> found;
  for (const ItemRecord& item : ui_.items) {
    if (item.label == label) found.push_back(item);
  }
  return found;
}

bool Harness::hover_text_shown(std::string_view text) const {
  for (const ItemRecord& box : ui_.hover_boxes) {
    if (box.label == text) return true;
  }
  return false;
}

// The centre is worked out before any frame is drawn, since item may not outlive one: corners (10,
// 20) and (110, 40) give (60, 30). Moving, pressing and releasing each get a frame, so ImGui sees
// the pointer arrive before the button changes. True means that the label was found, not that
// anything reacted.
bool Harness::click(std::string_view label, const Draw& draw, int button) {
  const ItemRecord* item = find(label);
  if (item == nullptr) return false;
  const ImVec2 centre((item->min.x + item->max.x) * 0.5f, (item->min.y + item->max.y) * 0.5f);
  move_mouse(centre);
  frame(draw);
  mouse_button(button, true);
  frame(draw);
  mouse_button(button, false);
  frame(draw);
  return true;
}

bool Harness::click(std::string_view label, LibraryApp& app, int button) {
  return click(
      label, [&app](UiContext& ui) { update_frame(app, ui); }, button);
}

bool Harness::double_click(std::string_view label, LibraryApp& app) {
  const ItemRecord* item = find(label);
  if (item == nullptr) return false;
  const ImVec2 centre((item->min.x + item->max.x) * 0.5f, (item->min.y + item->max.y) * 0.5f);
  move_mouse(centre);
  frame(app);
  // The presses are two frames apart, about 0.033 s, well within ImGui's default double-click time
  // of 0.3 s.
  for (int i = 0; i < 2; ++i) {
    mouse_button(0, true);
    frame(app);
    mouse_button(0, false);
    frame(app);
  }
  return true;
}

bool Harness::hover(std::string_view label, LibraryApp& app) {
  const ItemRecord* item = find(label);
  if (item == nullptr) return false;
  move_mouse(ImVec2((item->min.x + item->max.x) * 0.5f, (item->min.y + item->max.y) * 0.5f));
  frame(app);
  // A second frame, so that what appears on hover has been laid out and recorded.
  frame(app);
  return true;
}

FixtureLibrary::FixtureLibrary() : base_("qf-fixture") { std::filesystem::create_directories(root()); }

namespace {

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Escapes only quotes and backslashes, so a"b becomes "a\"b"; control characters pass through as
// they are. write_config uses it for TOML too, where these two escapes are the same.
std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace

std::filesystem::path FixtureLibrary::add_video(const std::string& channel, const VideoSpec& spec) {
  std::filesystem::path dir = root() / channel;
  if (!spec.playlist.empty()) dir /= spec.playlist;
  std::filesystem::create_directories(dir);
  // The shared stem ties the files together: title "One" and id "abc" give "One [abc].mp4" and
  // "One [abc].info.json".
  const std::string stem = fmt::format("{} [{}]", spec.title, spec.id);
  const std::filesystem::path media = dir / (stem + ".mp4");
  if (spec.media) write_text(media, "not really a video");
  if (spec.duration || spec.channel_url) {
    std::string json = "{";
    if (spec.duration) json += fmt::format("\"duration\": {}", *spec.duration);
    if (spec.channel_url) {
      // The comma is needed only when both fields are present, as in {"duration": 12.5,
      // "channel_url": "..."}.
      if (spec.duration) json += ", ";
      json += "\"channel_url\": " + json_string(*spec.channel_url);
    }
    json += "}";
    write_text(dir / (stem + ".info.json"), json);
  }
  if (spec.description) write_text(dir / (stem + ".description"), *spec.description);
  return media;
}

// extra_toml follows the [backup] table, so its keys belong to that table until it opens one of
// its own.
void FixtureLibrary::write_config(const std::string& extra_toml) const {
  write_text(base() / "config.toml",
             fmt::format("[backup]\ndirectory = {}\n{}", json_string(root().string()), extra_toml));
}

// id is moved into the closure but text is held by reference, so the string must outlive the
// returned Draw.
Harness::Draw field_window(std::string id, std::string& text) {
  return [id = std::move(id), &text](UiContext& ui) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::Begin("w");
    ui::text_field(ui, id, text, "", 300.0f);
    ImGui::End();
  };
}

}  // namespace qf::testing
