#pragma once

// What every request of the web mode shares.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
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

// Lock order: library before watched; downloader is never held with another.
// Readers take the shared locks, so library requests do not queue behind one another.
struct WebState {
  std::filesystem::path db_path;
  std::filesystem::path library_root;

  std::shared_mutex library_mutex;
  std::vector<Channel> library;
  // Bumped under the exclusive library lock whenever the list changes; read under either lock.
  std::uint64_t library_generation = 0;

  std::mutex downloader_mutex;
  Downloader downloader;

  std::shared_mutex watched_mutex;
  WatchedSet watched;
  // Bumped under the exclusive watched lock whenever the set changes; read under either lock.
  std::uint64_t watched_generation = 0;

  // Stored by library readers under both shared locks; an old document stays whole for the
  // responses still sending it.
  std::atomic<std::shared_ptr<const LibraryDocument>> library_document;
};

// Creates the backup folder, scans it and reads the watched set once; failures leave things empty.
[[nodiscard]] std::shared_ptr<WebState> build_web_state(const Config& config);

}  // namespace qf
