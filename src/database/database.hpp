#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "error.hpp"

// Declared here so that users of this header need not include sqlite3.h.
struct sqlite3;

namespace qf {

// The watch-state database of a library: quillfern.db in its root.
[[nodiscard]] inline std::filesystem::path database_path_in(const std::filesystem::path& library_root) {
  return library_root / "quillfern.db";
}

// Run statement by statement at every open; creates whichever table is missing.
inline constexpr std::string_view kSchemaSql =
    "CREATE TABLE IF NOT EXISTS watched (\n"
    "                video_id TEXT PRIMARY KEY,\n"
    "                watched_at DATETIME DEFAULT CURRENT_TIMESTAMP\n"
    "            );\n"
    "            CREATE TABLE IF NOT EXISTS positions (\n"
    "                video_id TEXT PRIMARY KEY,\n"
    "                position_secs REAL NOT NULL,\n"
    "                updated_at DATETIME DEFAULT CURRENT_TIMESTAMP\n"
    "            );";
inline constexpr std::string_view kSelectWatchedSql = "SELECT video_id FROM watched";
inline constexpr std::string_view kSelectPositionsSql = "SELECT video_id, position_secs FROM positions";
// Keeps one row for each video: a second save removes the old row and inserts a new one with a
// fresh time.
inline constexpr std::string_view kSavePositionSql =
    "INSERT OR REPLACE INTO positions (video_id, position_secs, updated_at)\n"
    "             VALUES (?1, ?2, CURRENT_TIMESTAMP)";
// Leaves out watched_at, so its default fills in the current time, and marking a video again
// renews it.
inline constexpr std::string_view kMarkWatchedSql = "INSERT OR REPLACE INTO watched (video_id) VALUES (?1)";
inline constexpr std::string_view kClearWatchedSql = "DELETE FROM watched WHERE video_id = ?1";
inline constexpr std::string_view kClearPositionSql = "DELETE FROM positions WHERE video_id = ?1";

using WatchedSet = std::unordered_set<std::string>;
using PositionMap = std::unordered_map<std::string, double>;

// One SQLite connection; move-only, closed when dropped. Errors carry
// SQLite's extended result code in `code` and its message in `text`.
class Database {
 public:
  // Holds no connection; the functions below return an error for it.
  Database() = default;
  // Takes ownership, so the caller must not close the handle or give it to a second Database.
  explicit Database(sqlite3* handle) noexcept : handle_(handle) {}
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  ~Database();

  // Lends the pointer without giving it up; it is valid only while this Database holds it.
  [[nodiscard]] sqlite3* handle() const noexcept { return handle_; }

 private:
  sqlite3* handle_ = nullptr;
};

[[nodiscard]] Result<Database> open_database(const std::filesystem::path& path);
[[nodiscard]] Result<Database> open_in_memory();
[[nodiscard]] Result<WatchedSet> load_watched_ids(Database& db);
[[nodiscard]] Result<PositionMap> load_positions(Database& db);
[[nodiscard]] Result<std::int64_t> save_position(Database& db, std::string_view video_id, double seconds);
// Runs statements without parameters in order, such as a transaction's BEGIN and COMMIT.
[[nodiscard]] Result<void> run_statements(Database& db, std::string_view sql);
// Whether a transaction is open: SQLite ends one by itself after some errors (a full disk).
[[nodiscard]] bool in_transaction(const Database& db);
// Runs one of the three single-id statements above; the number of changed rows.
[[nodiscard]] Result<std::int64_t> run_id_statement(Database& db, std::string_view sql,
                                                    std::string_view video_id);

}  // namespace qf
