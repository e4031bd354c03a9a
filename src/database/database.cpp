/*
 * Opens SQLite connections and runs the watch-state queries on them. Opening a file or an
 * in-memory database goes through open_named, which sets up the connection and runs the schema
 * before handing out a Database. The queries then prepare a statement, bind its parameters if it
 * has some, and step it, with a stack-held Statement to release it. Failures become Error values
 * read from the connection, which remembers only its latest error, so they are read before another
 * SQLite call is made on it.
 */
#include "database/database.hpp"

#include <sqlite3.h>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "text.hpp"

namespace qf {

namespace {

// SQLITE_OPEN_NOMUTEX leaves out the connection's own lock, so two threads must not use one
// connection at the same time.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
static_assert(kOpenFlags == 0x8046);
// A lock held by another connection is retried for up to five seconds before SQLite reports busy.
constexpr int kBusyTimeoutMs = 5000;

// Finalizes the statement when dropped, so every early return releases it.
class Statement {
 public:
  Statement() = default;
  // A copy would finalize the same statement twice.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  [[nodiscard]] sqlite3_stmt* get() const noexcept { return stmt_; }
  // For sqlite3_prepare_v2 to write into. Use it once per object: a second prepare would overwrite
  // the first statement without finalizing it.
  [[nodiscard]] sqlite3_stmt** out() noexcept { return &stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

std::unexpected<Error> connection_error(sqlite3* db) {
  return fail(sqlite3_errmsg(db), sqlite3_extended_errcode(db));
}

bool only_white_space(std::string_view text) {
  return text.find_first_not_of(" \t\n\f\r") == std::string_view::npos;
}

// Each round compiles the first statement of the text and cuts it off: "BEGIN; COMMIT;" uses 6
// bytes and leaves " COMMIT;". The first error ends the batch, and what earlier statements did
// stays unless a transaction is open.
Result<void> run_batch(sqlite3* db, std::string_view sql) {
  while (!only_white_space(sql)) {
    Statement stmt;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), stmt.out(), &tail) != SQLITE_OK) {
      return connection_error(db);
    }
    const auto used = static_cast<std::size_t>(tail - sql.data());
    // A remainder of comments alone compiles to no statement and consumes nothing more.
    if (stmt.get() == nullptr && used == 0) break;
    sql.remove_prefix(used);
    // Text was consumed but held no statement, such as a lone semicolon, so the rest is still to
    // be run.
    if (stmt.get() == nullptr) continue;
    // Rows are stepped over and dropped; a statement has finished only at SQLITE_DONE.
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW) rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_DONE) return connection_error(db);
  }
  return {};
}

Result<Database> open_named(const std::string& name, bool append_name_on_cantopen) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &raw, kOpenFlags, nullptr);
  // SQLite usually gives out a handle even when opening fails. Owning it before rc is looked at
  // lets every return below close it.
  Database db(raw);
  if (rc != SQLITE_OK) {
    // Without a handle there is no connection to ask, so the text comes from the result code
    // alone.
    std::string text = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    const int code = raw != nullptr ? sqlite3_extended_errcode(raw) : rc;
    // The low byte of an extended code is the primary one: SQLITE_CANTOPEN_ISDIR is 526, and 526 &
    // 0xff is 14, SQLITE_CANTOPEN.
    if ((code & 0xff) == SQLITE_CANTOPEN && append_name_on_cantopen) {
      text += ": ";
      text += lossy_utf8(name);
    }
    return fail(std::move(text), code);
  }
  if (sqlite3_extended_result_codes(raw, 1) != SQLITE_OK ||
      sqlite3_busy_timeout(raw, kBusyTimeoutMs) != SQLITE_OK) {
    return connection_error(raw);
  }
  // SQLite reads the file lazily, so a file that is not a database is usually noticed here and not
  // by the open call.
  if (auto schema = run_batch(raw, kSchemaSql); !schema) return std::unexpected(std::move(schema.error()));
  return db;
}

Result<void> prepare(sqlite3* db, std::string_view sql, Statement& stmt) {
  if (db == nullptr) return fail("database is not open", SQLITE_MISUSE);
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), stmt.out(), nullptr) != SQLITE_OK) {
    return connection_error(db);
  }
  // Empty or comment-only text compiles without an error but yields no statement to step.
  if (stmt.get() == nullptr) return fail("not an SQL statement", SQLITE_MISUSE);
  return {};
}

Result<void> bind_id(sqlite3* db, sqlite3_stmt* stmt, std::string_view video_id) {
  // An empty view may have no data pointer, which SQLite would bind as NULL instead of "".
  const char* bytes = video_id.data() != nullptr ? video_id.data() : "";
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive this call.
  if (sqlite3_bind_text64(stmt, 1, bytes, video_id.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
    return connection_error(db);
  }
  return {};
}

// A single step completes an INSERT or DELETE. A DELETE that matches no row succeeds with 0.
Result<std::int64_t> run_once(sqlite3* db, sqlite3_stmt* stmt) {
  const int rc = sqlite3_step(stmt);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) return connection_error(db);
  return sqlite3_changes64(db);
}

// Column `index` as valid UTF-8 text; nothing for NULL, numbers, BLOBs and invalid bytes.
std::optional<std::string> text_column(sqlite3_stmt* stmt, int index) {
  // The type is checked first because sqlite3_column_text would convert a number to text.
  if (sqlite3_column_type(stmt, index) != SQLITE_TEXT) return std::nullopt;
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
  if (bytes == nullptr) return std::nullopt;
  std::string_view text(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt, index)));
  if (!is_valid_utf8(text)) return std::nullopt;
  // Copied because SQLite's buffer lasts only until the next step or the finalize.
  return std::string(text);
}

// Whole numbers are accepted as well as floating-point ones; text, BLOBs and NULL give nothing.
std::optional<double> real_column(sqlite3_stmt* stmt, int index) {
  switch (sqlite3_column_type(stmt, index)) {
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, index);
    case SQLITE_INTEGER:
      return static_cast<double>(sqlite3_column_int64(stmt, index));
    default:
      return std::nullopt;
  }
}

}  // namespace

// The source is left with a null handle, so its destructor closes nothing.
Database::Database(Database&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
  // Without this check a self-move would close the handle and then keep it.
  if (this != &other) {
    sqlite3_close_v2(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Database::~Database() { sqlite3_close_v2(handle_); }

Result<Database> open_database(const std::filesystem::path& path) {
  const std::string& name = path.native();
  if (name.find('\0') != std::string::npos) {
    // The name is passed on as a C string, which would end at the NUL and open a different file.
    return fail("path contains a NUL byte", SQLITE_CANTOPEN);
  }
  return open_named(name, true);
}

// Each call makes a separate, empty database that vanishes when its connection closes.
Result<Database> open_in_memory() { return open_named(":memory:", false); }

Result<WatchedSet> load_watched_ids(Database& db) {
  Statement stmt;
  if (auto ok = prepare(db.handle(), kSelectWatchedSql, stmt); !ok)
    return std::unexpected(std::move(ok.error()));
  WatchedSet ids;
  // A failing step (busy or damaged file) keeps what was read before it.
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    if (auto id = text_column(stmt.get(), 0)) ids.insert(std::move(*id));
  }
  return ids;
}

Result<PositionMap> load_positions(Database& db) {
  Statement stmt;
  if (auto ok = prepare(db.handle(), kSelectPositionsSql, stmt); !ok)
    return std::unexpected(std::move(ok.error()));
  PositionMap positions;
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    auto id = text_column(stmt.get(), 0);
    const auto seconds = real_column(stmt.get(), 1);
    // A row missing a usable id or position is skipped, and loading goes on.
    if (id && seconds) positions.insert_or_assign(std::move(*id), *seconds);
  }
  return positions;
}

Result<std::int64_t> save_position(Database& db, std::string_view video_id, double seconds) {
  Statement stmt;
  if (auto ok = prepare(db.handle(), kSavePositionSql, stmt); !ok)
    return std::unexpected(std::move(ok.error()));
  if (auto ok = bind_id(db.handle(), stmt.get(), video_id); !ok)
    return std::unexpected(std::move(ok.error()));
  // SQLite turns NaN into NULL, which the NOT NULL column refuses, so saving NaN returns an error.
  if (sqlite3_bind_double(stmt.get(), 2, seconds) != SQLITE_OK) return connection_error(db.handle());
  return run_once(db.handle(), stmt.get());
}

Result<void> run_statements(Database& db, std::string_view sql) {
  if (db.handle() == nullptr) return fail("database is not open", SQLITE_MISUSE);
  return run_batch(db.handle(), sql);
}

bool in_transaction(const Database& db) {
  // Autocommit is off from BEGIN until the transaction ends, by COMMIT, ROLLBACK or SQLite itself.
  return db.handle() != nullptr && sqlite3_get_autocommit(db.handle()) == 0;
}

// The statement must contain ?1; without a parameter the bind fails.
Result<std::int64_t> run_id_statement(Database& db, std::string_view sql, std::string_view video_id) {
  Statement stmt;
  if (auto ok = prepare(db.handle(), sql, stmt); !ok) return std::unexpected(std::move(ok.error()));
  if (auto ok = bind_id(db.handle(), stmt.get(), video_id); !ok)
    return std::unexpected(std::move(ok.error()));
  return run_once(db.handle(), stmt.get());
}

}  // namespace qf
