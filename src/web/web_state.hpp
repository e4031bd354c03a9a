#pragma once

// What every request of the web mode shares.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "config.hpp"
#include "database/database.hpp"
#include "downloader/downloader.hpp"
#include "library/model.hpp"

namespace qf {

// The last library document written, with the generations of the library and the watched set it
// was written from.
struct LibraryDocument {
  std::uint64_t library_generation = 0;
  std::uint64_t watched_generation = 0;
  std::string json;
};

// Writes the library document from the channel list and the watched set.
using LibraryWriter = void (*)(const std::vector<Channel>& channels, const WatchedSet& watched, std::string& out);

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
  // else a new one that `write` makes. An old document stays whole for the answers still sending it.
  [[nodiscard]] std::shared_ptr<const LibraryDocument> library_document(LibraryWriter write);

  // Calls `read(channels, watched)` under both shared locks.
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
  // Adds or removes one id.
  void set_watched(const std::string& id, bool watched);
  void replace_watched(WatchedSet ids);

  // Calls `use(downloader)` under the downloader lock.
  template <class Use>
  decltype(auto) with_downloader(Use&& use) {
    const auto lock = lock_downloader();
    return std::forward<Use>(use)(downloader_);
  }

 private:
  [[nodiscard]] bool is_current(const LibraryDocument* document) const;
  [[nodiscard]] std::unique_lock<std::mutex> lock_downloader();

  const std::filesystem::path db_path_;
  const std::filesystem::path library_root_;

  mutable std::shared_mutex library_mutex_;
  std::vector<Channel> library_;
  std::uint64_t library_generation_ = 0;

  mutable std::shared_mutex watched_mutex_;
  WatchedSet watched_;
  std::uint64_t watched_generation_ = 0;

  std::mutex downloader_mutex_;
  Downloader downloader_;

  // One library request writes a stale document while the others wait for it, instead of all of
  // them writing the same one at once.
  std::mutex render_mutex_;
  std::atomic<std::shared_ptr<const LibraryDocument>> library_document_;
};

// Creates the backup folder, scans it and reads the watched set once; failures leave things empty.
[[nodiscard]] std::shared_ptr<WebState> build_web_state(const Config& config);

}  // namespace qf
