#pragma once

// Helpers for the panel tests: a LibraryApp on an in-memory database built from
// hand-made channels, clicks on one of several items of equal label, and fake
// programs on PATH for the duration of a test.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "app/support/harness.hpp"

namespace qf::testing {

[[nodiscard]] Video make_video(std::string title, std::string id, std::optional<double> duration = {},
                               std::optional<std::uint64_t> size = {}, bool media = true);
[[nodiscard]] Channel make_channel(std::string name, std::vector<Video> own,
                                   std::vector<Playlist> playlists = {});
[[nodiscard]] Playlist make_playlist(std::string name, std::vector<Video> videos);

// A LibraryApp with these channels, an in-memory database and a player that exits at once.
[[nodiscard]] LibraryApp make_app(std::vector<Channel> channels);

// Presses and releases `button` over the item's centre, then draws one more frame so
// the items show the state the click made (cards show the state of their frame's start).
void click_item(Harness& h, const ItemRecord& item, LibraryApp& app, int button = 0);

// Labels of the items of one kind drawn in the last frame, top to bottom.
[[nodiscard]] std::vector<std::string> labels_of(const Harness& h, ItemKind kind);
// The first item of this label and kind drawn in the last frame, or null.
[[nodiscard]] const ItemRecord* find_kind(const Harness& h, std::string_view label, ItemKind kind);
// Whether a plain label with exactly this text was drawn in the last frame.
[[nodiscard]] bool has_label(const Harness& h, std::string_view text);
// Ids of the cards in view, top to bottom (from their thumbnails).
[[nodiscard]] std::vector<std::string> card_ids(const Harness& h);

// Puts a folder of fake programs first on PATH until destroyed. Each program
// appends its arguments, one per line, to "<name>.log" in the folder. Gated
// programs then wait (up to a minute) until open_gate() before they exit.
class FakePrograms {
 public:
  explicit FakePrograms(const std::vector<std::string>& names, int exit_code = 0, bool gated = false);
  FakePrograms(const FakePrograms&) = delete;
  FakePrograms& operator=(const FakePrograms&) = delete;
  ~FakePrograms();

  // PATH holding only the fake folder, so any other program is missing.
  void only_these();
  // Lets gated programs that wait, and those yet to start, run to their end.
  void open_gate() const;
  // The log of a program, waiting (bounded) until it has at least one line.
  [[nodiscard]] std::vector<std::string> wait_for_log(
      const std::string& name, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
  [[nodiscard]] const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::optional<std::string> saved_path_;
};

// Waits (bounded) until no job of the downloader runs, polling its events.
bool wait_jobs_finished(Downloader& downloader, std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace qf::testing
