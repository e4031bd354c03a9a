#pragma once

// What every request of the web mode shares.

#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "config.hpp"
#include "database/database.hpp"
#include "downloader/downloader.hpp"
#include "library/model.hpp"

namespace qf {

// Lock order: library before watched; downloader is never held with another.
// Readers take the shared locks, so library requests do not queue behind one another.
struct WebState {
  std::filesystem::path db_path;
  std::filesystem::path library_root;

  std::shared_mutex library_mutex;
  std::vector<Channel> library;

  std::mutex downloader_mutex;
  Downloader downloader;

  std::shared_mutex watched_mutex;
  WatchedSet watched;
};

// Creates the backup folder, scans it and reads the watched set once; failures leave things empty.
[[nodiscard]] std::shared_ptr<WebState> build_web_state(const Config& config);

}  // namespace qf
