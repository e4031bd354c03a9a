#pragma once

// Helpers for the panel tests: a LibraryApp on an in-memory database built from
// hand-made channels, clicks on one of several items of equal label, and the fake
// programs of the whole suite.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "app/support/harness.hpp"
#include "support/fake_programs.hpp"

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

// Waits (bounded) until no job of the downloader runs, polling its events.
bool wait_jobs_finished(Downloader& downloader, std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace qf::testing
