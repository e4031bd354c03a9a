#pragma once

// What every request of the web mode shares.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "config.hpp"
#include "database/database.hpp"
#include "downloader/downloader.hpp"
#include "library/model.hpp"
#include "web/views.hpp"

namespace qf {

// The last library document written, with the generations of the library and the watched set it
// was written from.
struct LibraryDocument {
  std::uint64_t library_generation = 0;
  std::uint64_t watched_generation = 0;
  LibraryPieces pieces;
};

// The last progress document written, with what of each job it was written from: the jobs' urls
// and labels never change, so a job list of the same length whose states, fractions and last log
// lines are equal writes the same bytes.
struct ProgressDocument {
  struct JobMark {
    JobState state = JobState::Running;
    float progress = 0.0f;
    std::string last_line;
  };
  std::vector<JobMark> marks;
  std::string json;
  BodyPieces body;  // `json` as one piece
};

// One id's new watched state.
struct WatchedChange {
  std::string id;
  bool watched = false;
};

// The library, the watched set and the job list, each behind its own lock, changed only through the
// operations below: each change bumps its generation under the exclusive lock it takes, so the
// stored library document can never outlive the state it was written from.
// Lock order: rendering, then library, then watched; the downloader is never held with another.
// Readers take the shared locks, so library requests do not queue behind one another.
class WebState {
 public:
  WebState(std::filesystem::path db_path, std::filesystem::path library_root, std::vector<Channel> library,
           WatchedSet watched, Downloader downloader);
  WebState(const WebState&) = delete;
  WebState& operator=(const WebState&) = delete;

  // Set once at the start; read without a lock.
  [[nodiscard]] const std::filesystem::path& db_path() const { return db_path_; }
  [[nodiscard]] const std::filesystem::path& library_root() const { return library_root_; }

  // The document of the current library and watched set: the one written last while neither changed,
  // else a new one, which rewrites only the channels whose flags changed when the library did not.
  // An old document stays whole for the answers still sending it.
  [[nodiscard]] std::shared_ptr<const LibraryDocument> library_document();

  // Calls `read(channels, watched)` under both shared locks, taken in the lock order.
  template <class Read>
  decltype(auto) read_library(Read&& read) const {
    std::shared_lock library(library_mutex_);
    std::shared_lock watched(watched_mutex_);
    return std::forward<Read>(read)(std::as_const(library_), std::as_const(watched_));
  }

  // Puts `channels` in place of the library and hands back the old list, for the caller to free
  // once it no longer holds anybody up.
  [[nodiscard]] std::vector<Channel> replace_library(std::vector<Channel> channels);

  [[nodiscard]] bool is_watched(const std::string& id) const;
  // Sets each id's state in their order, under one lock.
  void set_watched(std::span<const WatchedChange> changes);

  // Puts the set that `load()` reads from the database (a std::optional<WatchedSet>; nothing keeps
  // the old set) in place of the old one, with the changes made while it read applied on top: a
  // toggle that lands while the table is read is not lost.
  template <class Load>
  void reload_watched(Load&& load) {
    begin_reload();
    std::optional<WatchedSet> ids;
    try {
      ids = std::forward<Load>(load)();
    } catch (...) {
      finish_reload(std::nullopt);
      throw;
    }
    finish_reload(std::move(ids));
  }

  // Drains the jobs' events under the downloader lock, and the document of the job list: the one
  // written last when no job changed, else a new one.
  [[nodiscard]] std::shared_ptr<const ProgressDocument> progress_document();

  // Calls `use(downloader)` under the downloader lock.
  template <class Use>
  decltype(auto) with_downloader(Use&& use) {
    const auto lock = lock_downloader();
    return std::forward<Use>(use)(downloader_);
  }

 private:
  [[nodiscard]] bool is_current(const LibraryDocument* document) const;
  // Under the shared library and watched locks: the pieces of the current state, the channels that
  // hold changed ids rewritten from `previous` when the journal lists them all.
  [[nodiscard]] LibraryPieces next_pieces(const LibraryDocument* previous,
                                          const std::vector<Channel>& channels,
                                          const WatchedSet& watched) const;
  [[nodiscard]] std::unique_lock<std::mutex> lock_downloader();
  // Under the exclusive watched lock: after a change that the journal does not list id by id.
  void changed_whole();
  void begin_reload();
  void finish_reload(std::optional<WatchedSet> ids);
  void forget_changes_up_to(std::uint64_t generation);

  const std::filesystem::path db_path_;
  const std::filesystem::path library_root_;

  mutable std::shared_mutex library_mutex_;
  std::vector<Channel> library_;
  std::uint64_t library_generation_ = 0;

  mutable std::shared_mutex watched_mutex_;
  WatchedSet watched_;
  std::uint64_t watched_generation_ = 0;
  // The ids changed since the stored document, with the generation each change made; a document
  // older than `whole_change_generation_` cannot be brought up to date from them.
  std::vector<std::pair<std::uint64_t, std::string>> changed_ids_;
  std::uint64_t whole_change_generation_ = 0;
  // The changes made while a reload reads the table, for it to apply on top of what it read.
  unsigned reloads_ = 0;
  std::vector<WatchedChange> changes_while_reloading_;

  std::mutex downloader_mutex_;
  Downloader downloader_;
  std::shared_ptr<const ProgressDocument> progress_document_;  // under the downloader lock

  // One library request writes a stale document while the others wait for it, instead of all of
  // them writing the same one at once.
  std::mutex render_mutex_;
  std::atomic<std::shared_ptr<const LibraryDocument>> library_document_;
};

// Creates the backup folder, scans it and reads the watched set once; failures leave things empty.
[[nodiscard]] std::shared_ptr<WebState> build_web_state(const Config& config);

}  // namespace qf
