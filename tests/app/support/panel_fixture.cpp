/*
 * Builds library values by hand, clicks through them in a Harness and reads back what was drawn.
 * make_video and make_playlist feed make_channel, whose channels make_app moves into a LibraryApp.
 * After a frame, the lookup functions read the item list of the harness's UI context; find_kind
 * returns a pointer into that list, so use it before drawing again.
 */
#include "app/support/panel_fixture.hpp"

#include <algorithm>
#include <thread>

#include "library/support/video_edit.hpp"

namespace qf::testing {

Video make_video(std::string title, std::string id, std::optional<double> duration,
                 std::optional<std::uint64_t> size, bool media) {
  Video v;
  v.title = std::move(title);
  v.id = std::move(id);
  v.duration_secs = duration;
  v.file_size = size;
  if (media)
    qf::testing::set_video_path(
        v, std::filesystem::path("/nonexistent/lib") / (v.title + " [" + v.id + "].mp4"));
  return v;
}

Channel make_channel(std::string name, std::vector<Video> own, std::vector<Playlist> playlists) {
  Channel c;
  // The path is built while `name` still holds its text, which the next line moves away.
  c.path = std::filesystem::path("/nonexistent/lib") / name;
  c.name = std::move(name);
  c.videos = std::move(own);
  c.playlists = std::move(playlists);
  return c;
}

Playlist make_playlist(std::string name, std::vector<Video> videos) {
  Playlist p;
  p.name = std::move(name);
  p.videos = std::move(videos);
  return p;
}

LibraryApp make_app(std::vector<Channel> channels) {
  LibraryApp app;
  app.db = std::move(open_in_memory().value());
  app.channels = std::move(channels);
  app.config.player.command = "true";
  app.library_root = "/nonexistent/lib";
  return app;
}

void click_item(Harness& h, const ItemRecord& item, LibraryApp& app, int button) {
  // `item` is read only here, before a new frame redraws the items. Move, press and release each
  // get a frame of their own, so the interface sees them one after another.
  h.move_mouse(ImVec2((item.min.x + item.max.x) * 0.5f, (item.min.y + item.max.y) * 0.5f));
  h.frame(app);
  h.mouse_button(button, true);
  h.frame(app);
  h.mouse_button(button, false);
  h.frame(app);
  h.frame(app);
}

std::vector<std::string> labels_of(const Harness& h, ItemKind kind) {
  std::vector<const ItemRecord*> found;
  for (const ItemRecord& item : const_cast<Harness&>(h).ui().items)
    if (item.kind == kind) found.push_back(&item);
  // Items with the same top edge keep the order they were recorded in.
  std::stable_sort(found.begin(), found.end(), [](auto* a, auto* b) { return a->min.y < b->min.y; });
  std::vector<std::string> out;
  for (auto* item : found) out.push_back(item->label);
  return out;
}

const ItemRecord* find_kind(const Harness& h, std::string_view label, ItemKind kind) {
  for (const ItemRecord& item : const_cast<Harness&>(h).ui().items)
    if (item.kind == kind && item.label == label) return &item;
  return nullptr;
}

bool has_label(const Harness& h, std::string_view text) {
  return find_kind(h, text, ItemKind::Label) != nullptr;
}

std::vector<std::string> card_ids(const Harness& h) {
  std::vector<std::string> ids;
  for (const std::string& label : labels_of(h, ItemKind::Clickable)) {
    // The prefix has 11 characters and the closing bracket one: "thumbnail [abc]" has 15, so 3 are
    // taken from position 11, giving "abc".
    if (label.starts_with("thumbnail [") && label.ends_with("]"))
      ids.push_back(label.substr(11, label.size() - 12));
  }
  return ids;
}

bool wait_jobs_finished(Downloader& downloader, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    poll_download_jobs(downloader);
    // With no jobs this holds on the first pass; a limit of zero returns false without polling.
    if (std::none_of(downloader.jobs.begin(), downloader.jobs.end(),
                     [](const DownloadJob& j) { return j.state == JobState::Running; }))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace qf::testing
