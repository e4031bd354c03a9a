/*
 * Runs the SQLite storage layer against real files in temporary folders and against in-memory
 * databases. Tests open a connection, write watched ids or positions, and read them back through
 * the load functions. Fixtures and inspection go straight to SQLite through raw_connection, exec
 * and query_int, so a fault in the layer cannot hide itself. Results are unwrapped with value_or
 * and a fallback that differs from the expected value, such as -1 or a set holding "?", so an
 * error fails the comparison too. Where a test needs the data to come from disk, an inner block
 * closes the first connection before the next one opens.
 */
#include "database/database.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/child_run.hpp"
#include "support/temp_dir.hpp"

namespace qf {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using qf::testing::TempDir;

// A second connection that bypasses the code under test, for fixtures and inspection.
Database raw_connection(const fs::path& file) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // Wrapped before the result is checked: sqlite3_open_v2 usually hands back a handle even when it
  // fails, and that handle still has to be closed.
  Database db(raw);
  EXPECT_EQ(rc, SQLITE_OK);
  return db;
}

// Runs every statement in the semicolon-separated text until one fails. A failure is recorded
// without ending the test. SQLite allocates the message, so it has to go back through
// sqlite3_free, which accepts null.
void exec(Database& db, const std::string& sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db.handle(), sql.c_str(), nullptr, nullptr, &message);
  EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (message != nullptr ? message : "");
  sqlite3_free(message);
}

// Gives the first column of the first row, or -1 when there is no row or the statement does not
// compile. Counts are never negative, so -1 cannot pass for a real one. After a failed prepare the
// statement is null, which step reports as an error and finalize ignores.
std::int64_t query_int(Database& db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
  std::int64_t value = -1;
  if (sqlite3_step(stmt) == SQLITE_ROW) value = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return value;
}

// On failure the test is marked failed but goes on with a Database that has no connection. Tests
// that cannot continue that way assert on the handle themselves.
Database open_ok(const fs::path& path) {
  auto db = open_database(path);
  EXPECT_TRUE(db.has_value()) << (db ? "" : db.error().text);
  return db ? std::move(*db) : Database();
}

// A file that cannot be opened gives an empty string, which still differs from the non-empty
// content it is compared with.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whitespace counts here: SQLite keeps the text of a CREATE TABLE statement in the database file,
// so a change of indentation would show up in newly made files. The length, both ends and the seam
// between the two tables are checked instead of repeating the whole text.
TEST(DatabaseStatements, TextsAreExact) {
  EXPECT_EQ(kSchemaSql.size(), 372u);
  EXPECT_TRUE(kSchemaSql.starts_with("CREATE TABLE IF NOT EXISTS watched (\n                video_id"));
  EXPECT_TRUE(kSchemaSql.ends_with("CURRENT_TIMESTAMP\n            );"));
  EXPECT_NE(kSchemaSql.find(");\n            CREATE TABLE IF NOT EXISTS positions (\n"),
            std::string_view::npos);
  EXPECT_EQ(kSavePositionSql, "INSERT OR REPLACE INTO positions (video_id, position_secs, updated_at)\n" +
                                  std::string(13, ' ') + "VALUES (?1, ?2, CURRENT_TIMESTAMP)");
  EXPECT_EQ(kSelectWatchedSql, "SELECT video_id FROM watched");
  EXPECT_EQ(kSelectPositionsSql, "SELECT video_id, position_secs FROM positions");
  EXPECT_EQ(kMarkWatchedSql, "INSERT OR REPLACE INTO watched (video_id) VALUES (?1)");
  EXPECT_EQ(kClearWatchedSql, "DELETE FROM watched WHERE video_id = ?1");
  EXPECT_EQ(kClearPositionSql, "DELETE FROM positions WHERE video_id = ?1");
}

TEST(DatabaseOpen, CreatesFileWithBothTablesAndConnectionSettings) {
  TempDir dir;
  const auto file = dir.path() / "quillfern.db";
  auto db = open_ok(file);
  ASSERT_NE(db.handle(), nullptr);
  EXPECT_TRUE(fs::exists(file));

  // Filtering on the type leaves out the indexes that SQLite adds by itself for keys.
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM sqlite_schema WHERE type = 'table'"), 2);
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM pragma_table_info('watched')"), 2);
  // The count is 1 only if name, type and NOT NULL all match on the same column. The quotes are
  // needed because notnull is also an SQL keyword.
  EXPECT_EQ(query_int(db,
                      "SELECT count(*) FROM pragma_table_info('positions') WHERE name = 'position_secs' "
                      "AND type = 'REAL' AND \"notnull\" = 1"),
            1);
  EXPECT_EQ(query_int(db, "PRAGMA busy_timeout"), 5000);
  // No-mutex mode leaves the connection without a mutex of its own.
  EXPECT_EQ(sqlite3_db_mutex(db.handle()), nullptr);
  // With extended result codes on, a raw step reports the precise constraint.
  sqlite3_stmt* stmt = nullptr;
  // Leaves out position_secs to break its NOT NULL rule. Without extended codes the step would
  // return the general SQLITE_CONSTRAINT, 19; with them it returns 1299, which is 19 + 5 * 256.
  ASSERT_EQ(
      sqlite3_prepare_v2(db.handle(), "INSERT INTO positions (video_id) VALUES ('a')", -1, &stmt, nullptr),
      SQLITE_OK);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_CONSTRAINT_NOTNULL);
  sqlite3_finalize(stmt);

  auto watched = load_watched_ids(db);
  auto positions = load_positions(db);
  // An empty table has to load as a success with no entries, which is a different result from an
  // error.
  ASSERT_TRUE(watched && positions);
  EXPECT_TRUE(watched->empty());
  EXPECT_TRUE(positions->empty());
}

TEST(DatabaseOpen, ReopenKeepsTablesAndRows) {
  TempDir dir;
  const auto file = dir.path() / "quillfern.db";
  {
    // This connection closes at the end of the block, so what the second one reads must have
    // reached the file.
    auto db = open_ok(file);
    EXPECT_EQ(run_id_statement(db, kMarkWatchedSql, "abc").value_or(-1), 1);
    EXPECT_EQ(save_position(db, "abc", 12.5).value_or(-1), 1);
  }
  auto db = open_ok(file);
  EXPECT_EQ(load_watched_ids(db).value_or(WatchedSet{}), WatchedSet{"abc"});
  // The inner parentheses keep the macro from splitting its arguments at the comma between the
  // braces. 12.5 has an exact binary form, so plain equality is enough.
  EXPECT_EQ(load_positions(db).value_or(PositionMap{}), (PositionMap{{"abc", 12.5}}));
}

TEST(DatabaseOpen, InMemoryConnectionsAreSeparate) {
  auto first = open_in_memory();
  auto second = open_in_memory();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(save_position(*first, "x", 3.0).value_or(-1), 1);
  EXPECT_EQ(load_positions(*first).value_or(PositionMap{}), (PositionMap{{"x", 3.0}}));
  // The fallback is not empty, so a failed load cannot look like an untouched second database.
  EXPECT_TRUE(load_positions(*second).value_or(PositionMap{{"?", 0}}).empty());
}

TEST(DatabaseOpen, FileThatIsNotADatabaseFailsAndIsLeftAlone) {
  TempDir dir;
  const auto file = dir.path() / "quillfern.db";
  const std::string junk(4096, 'x');
  // The temporary stream is flushed and closed at the end of this statement, before SQLite looks
  // at the file.
  std::ofstream(file, std::ios::binary) << junk;
  auto db = open_database(file);
  ASSERT_FALSE(db);
  // sqlite3_open_v2 does not read the file header, so this error can only come from a statement
  // run afterwards. open_database must report that failure as its own.
  EXPECT_EQ(db.error().text, "file is not a database");
  EXPECT_EQ(db.error().code, SQLITE_NOTADB);
  EXPECT_EQ(file_bytes(file), junk);
}

TEST(DatabaseOpen, NulByteInPathFailsBeforeOpening) {
  TempDir dir;
  const auto prefix = dir.path() / "quillfern";
  // The s suffix keeps the NUL byte and what follows it; as a plain C string the literal would end
  // at once.
  auto db = open_database(fs::path(prefix.native() + "\0.db"s));
  ASSERT_FALSE(db);
  EXPECT_FALSE(db.error().text.empty());
  // SQLite takes the path as a C string and would stop at the NUL, creating a file named just
  // "quillfern". The empty folder shows that this did not happen.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(DatabaseOpen, MissingFolderNamesThePath) {
  TempDir dir;
  const auto file = dir.path() / "missing" / "quillfern.db";
  auto db = open_database(file);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().text, "unable to open database file: " + file.string());
  // With extended codes on, the low byte still holds the primary code, so the mask accepts any
  // more specific variant. SQLite creates a missing file but not a missing folder.
  EXPECT_EQ(db.error().code & 0xff, SQLITE_CANTOPEN);
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

TEST(DatabaseOpen, FileUriNameIsOpenedAsUri) {
  TempDir dir;
  fs::create_directory(dir.path() / "backup");
  auto db = open_ok("file:" + (dir.path() / "backup" / "quillfern.db").string());
  ASSERT_NE(db.handle(), nullptr);
  EXPECT_TRUE(fs::exists(dir.path() / "backup" / "quillfern.db"));
  EXPECT_EQ(run_id_statement(db, kMarkWatchedSql, "v1").value_or(-1), 1);
  // Opens the same file by its plain path while the first connection is still open. Finding v1
  // there proves that the URI led to this file and that the row was committed.
  auto again = open_ok(dir.path() / "backup" / "quillfern.db");
  EXPECT_EQ(load_watched_ids(again).value_or(WatchedSet{}), WatchedSet{"v1"});
}

TEST(DatabaseOpen, ReadOnlyDatabaseLoadsButRefusesWrites) {
  TempDir dir;
  const auto file = dir.path() / "quillfern.db";
  {
    auto db = open_ok(file);
    EXPECT_EQ(run_id_statement(db, kMarkWatchedSql, "kept").value_or(-1), 1);
  }
  // Opening still works because both tables exist already: CREATE TABLE IF NOT EXISTS then has
  // nothing to write. The next test covers a file where it does.
  auto db = open_ok("file:" + file.string() + "?mode=ro");
  ASSERT_NE(db.handle(), nullptr);
  EXPECT_EQ(load_watched_ids(db).value_or(WatchedSet{}), WatchedSet{"kept"});
  auto insert = run_id_statement(db, kMarkWatchedSql, "new");
  ASSERT_FALSE(insert);
  EXPECT_EQ(insert.error().text, "attempt to write a readonly database");
  EXPECT_EQ(insert.error().code & 0xff, SQLITE_READONLY);
  auto save = save_position(db, "new", 1.0);
  ASSERT_FALSE(save);
  EXPECT_EQ(save.error().code & 0xff, SQLITE_READONLY);
}

TEST(DatabaseOpen, ReadOnlyFileLackingTablesFails) {
  TempDir dir;
  const auto file = dir.path() / "quillfern.db";
  {
    auto raw = raw_connection(file);
    // Only one of the two tables exists, so the schema step has to create positions, and on a
    // read-only connection that write makes the whole open fail.
    exec(raw, "CREATE TABLE watched (video_id TEXT PRIMARY KEY)");
  }
  auto db = open_database("file:" + file.string() + "?mode=ro");
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().text, "attempt to write a readonly database");
}

TEST(DatabaseOpen, FileWithoutWritePermissionRefusesWrites) {
  TempDir dir;
  const auto file = dir.path() / "quillfern.db";
  {
    auto db = open_ok(file);
    EXPECT_EQ(run_id_statement(db, kMarkWatchedSql, "kept").value_or(-1), 1);
  }
  // Readable by everyone, writable by no one; root ignores that, so the check runs as nobody.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The child can only hand back one string, so it joins both outcomes, for instance "loaded|8".
  // An empty result means the child could not run as intended. Opening succeeds because SQLite
  // falls back to reading only when the file is write-protected.
  const auto report = qf::testing::run_in_child(true, [&]() -> std::optional<std::string> {
    auto db = open_database(file);
    if (!db) return "open: " + db.error().text;
    const auto watched = load_watched_ids(*db);
    auto insert = run_id_statement(*db, kMarkWatchedSql, "new");
    return std::string(watched && *watched == WatchedSet{"kept"} ? "loaded" : "not loaded") + "|" +
           (insert ? std::string("inserted") : std::to_string(insert.error().code & 0xff));
  });
  ASSERT_TRUE(report.has_value()) << "the check could not run as an ordinary user";
  EXPECT_EQ(*report, "loaded|" + std::to_string(SQLITE_READONLY));
}

TEST(DatabaseOpen, ExistingTableOfAnotherShapeIsKeptAndFailsTheLoad) {
  TempDir dir;
  const auto file = dir.path() / "quillfern.db";
  {
    auto raw = raw_connection(file);
    exec(raw, "CREATE TABLE watched (name TEXT); INSERT INTO watched VALUES ('x')");
  }
  // IF NOT EXISTS looks at the name alone, so the old watched table stays as it is and opening
  // succeeds. The mismatch appears when the load names video_id.
  auto db = open_ok(file);
  auto watched = load_watched_ids(db);
  ASSERT_FALSE(watched);
  EXPECT_EQ(watched.error().text, "no such column: video_id");
  EXPECT_EQ(watched.error().code, SQLITE_ERROR);
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM watched"), 1);
  // One unusable table does not affect the other: positions was missing and has been created
  // normally.
  EXPECT_TRUE(load_positions(db).has_value());
}

TEST(DatabaseWrites, SavingTwiceKeepsOneRowWithTheSecondValue) {
  TempDir dir;
  auto db = open_ok(dir.path() / "quillfern.db");
  EXPECT_EQ(save_position(db, "vid", 10.0).value_or(-1), 1);
  // Backdates the row so that the second save must visibly renew the time. CURRENT_TIMESTAMP
  // counts whole seconds, so two quick saves could otherwise carry the same value.
  exec(db, "UPDATE positions SET updated_at = '2000-01-01 00:00:00'");
  // A replacement counts as one changed row, because SQLite does not count the old row that
  // REPLACE removes.
  EXPECT_EQ(save_position(db, "vid", 42.25).value_or(-1), 1);
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM positions"), 1);
  EXPECT_EQ(load_positions(db).value_or(PositionMap{}), (PositionMap{{"vid", 42.25}}));
  // The timestamps are texts ordered from year down to second, so comparing them as text also
  // compares them as times.
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM positions WHERE updated_at > '2000-01-01 00:00:00'"), 1);
}

TEST(DatabaseWrites, SingleIdStatementsReportChangedRows) {
  TempDir dir;
  auto db = open_ok(dir.path() / "quillfern.db");
  // Deleting an id that is not there is a success with 0 rows, not an error; callers can tell the
  // two apart.
  EXPECT_EQ(run_id_statement(db, kClearWatchedSql, "missing").value_or(-1), 0);
  EXPECT_EQ(run_id_statement(db, kClearPositionSql, "missing").value_or(-1), 0);
  EXPECT_EQ(run_id_statement(db, kMarkWatchedSql, "a").value_or(-1), 1);
  // Marking again replaces the row, so it reports 1 just like the first time while the table still
  // holds a single row.
  EXPECT_EQ(run_id_statement(db, kMarkWatchedSql, "a").value_or(-1), 1);
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM watched"), 1);
  EXPECT_EQ(run_id_statement(db, kClearWatchedSql, "a").value_or(-1), 1);
  EXPECT_TRUE(load_watched_ids(db).value_or(WatchedSet{"?"}).empty());
  EXPECT_EQ(save_position(db, "a", 5.0).value_or(-1), 1);
  EXPECT_EQ(run_id_statement(db, kClearPositionSql, "a").value_or(-1), 1);
  EXPECT_TRUE(load_positions(db).value_or(PositionMap{{"?", 0}}).empty());
}

TEST(DatabaseWrites, AwkwardIdsAreStoredAndFoundAsGiven) {
  // Each id would change meaning if it were pasted into the SQL or matched as a pattern: quotes, a
  // statement, a parameter name, wildcards. Bound as a parameter, each is plain data.
  const std::vector<std::string> ids = {
      "it's",
      "say \"hi\"",
      "two  spaces ",
      "a/b\\c",
      "naïve Ωmega 日本 🎬",
      "'); DROP TABLE watched; --",
      "?1",
      "%_*",
      "",
      "line\nfeed",
  };
  TempDir dir;
  auto db = open_ok(dir.path() / "quillfern.db");
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(run_id_statement(db, kMarkWatchedSql, ids[i]).value_or(-1), 1) << ids[i];
    // Every id gets its own position, for example 3.5 for index 3, so values swapped between ids
    // would be noticed.
    EXPECT_EQ(save_position(db, ids[i], static_cast<double>(i) + 0.5).value_or(-1), 1) << ids[i];
  }
  const auto watched = load_watched_ids(db).value_or(WatchedSet{});
  const auto positions = load_positions(db).value_or(PositionMap{});
  EXPECT_EQ(watched.size(), ids.size());
  EXPECT_EQ(positions.size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_TRUE(watched.contains(ids[i])) << ids[i];
    // Fatal, because at() below throws when the key is missing.
    ASSERT_TRUE(positions.contains(ids[i])) << ids[i];
    EXPECT_EQ(positions.at(ids[i]), static_cast<double>(i) + 0.5);
  }
  // The empty id is stored as text, never as NULL.
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM watched WHERE video_id IS NULL"), 0);
  // Exactly one row per delete shows that ids such as "%_*" match themselves and nothing else.
  for (const auto& id : ids) EXPECT_EQ(run_id_statement(db, kClearWatchedSql, id).value_or(-1), 1) << id;
  EXPECT_TRUE(load_watched_ids(db).value_or(WatchedSet{"?"}).empty());
}

TEST(DatabaseWrites, PositionWithoutAValueIsRefused) {
  auto db = open_in_memory();
  ASSERT_TRUE(db);
  // SQLite binds NaN as NULL, which the NOT NULL column rejects.
  auto saved = save_position(*db, "v", std::numeric_limits<double>::quiet_NaN());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().code, SQLITE_CONSTRAINT_NOTNULL);
  EXPECT_EQ(saved.error().text, "NOT NULL constraint failed: positions.position_secs");
}

TEST(DatabaseWrites, UnopenedDatabaseFailsWithoutTouchingSqlite) {
  // Has no connection at all. Each load and write must return an error for it instead of crashing.
  Database db;
  EXPECT_FALSE(load_watched_ids(db));
  EXPECT_FALSE(load_positions(db));
  EXPECT_FALSE(save_position(db, "a", 1.0));
  EXPECT_FALSE(run_id_statement(db, kMarkWatchedSql, "a"));
}

TEST(DatabaseWrites, MovedConnectionKeepsWorking) {
  auto opened = open_in_memory();
  ASSERT_TRUE(opened);
  Database a = std::move(*opened);
  // The source gives up its handle on a move, so two objects never hold the same connection.
  EXPECT_EQ(opened->handle(), nullptr);
  EXPECT_EQ(run_id_statement(a, kMarkWatchedSql, "m").value_or(-1), 1);
  Database b;
  b = std::move(a);
  EXPECT_EQ(a.handle(), nullptr);
  EXPECT_EQ(load_watched_ids(b).value_or(WatchedSet{}), WatchedSet{"m"});
  auto other = open_in_memory();
  ASSERT_TRUE(other);
  // Here the target already holds a connection. Afterwards b must show the empty second database
  // and no longer the row "m".
  b = std::move(*other);
  EXPECT_TRUE(load_watched_ids(b).value_or(WatchedSet{"?"}).empty());
}

TEST(DatabaseLoads, UnreadableWatchedRowsAreSkipped) {
  TempDir dir;
  const auto file = dir.path() / "quillfern.db";
  auto db = open_ok(file);
  // Of six rows three survive. NULL is allowed because SQLite does not forbid it in a TEXT primary
  // key, x'6162' remains a BLOB even in a TEXT column, and the byte ff is never valid UTF-8.
  exec(db,
       "INSERT INTO watched (video_id) VALUES ('good'), (NULL), (x'6162'), (CAST(x'ff61' AS TEXT)), (42), "
       "('also good')");
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM watched"), 6);
  // The TEXT column stores the number 42 as the text "42".
  EXPECT_EQ(load_watched_ids(db).value_or(WatchedSet{}), (WatchedSet{"good", "42", "also good"}));
}

TEST(DatabaseLoads, PositionsTakeRealsAndIntegersAndSkipTheRest) {
  TempDir dir;
  const auto file = dir.path() / "quillfern.db";
  {
    // A column without a type keeps integers, texts and BLOBs as they were written.
    auto raw = raw_connection(file);
    exec(raw, "CREATE TABLE positions (video_id TEXT PRIMARY KEY, position_secs NOT NULL, updated_at)");
    // Three of the eight rows are usable. The text '12' is skipped although it looks like a
    // number, and the last three rows have a good position but an id that is NULL, a BLOB or
    // invalid UTF-8.
    exec(raw,
         "INSERT INTO positions (video_id, position_secs) VALUES ('real', 1.5), ('int', 90), "
         "('big', 9007199254740993), ('text', '12'), ('blob', x'00'), (NULL, 3.0), (x'6964', 4.0), "
         "(CAST(x'c0af' AS TEXT), 5.0)");
  }
  auto db = open_ok(file);
  // Confirms that 90 and the big value are still stored as integers, so the load really has to
  // convert them. The big one is 2^53 + 1, which a double cannot hold exactly; the expected value
  // goes through the same rounding.
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM positions WHERE typeof(position_secs) = 'integer'"), 2);
  const auto positions = load_positions(db).value_or(PositionMap{});
  EXPECT_EQ(positions,
            (PositionMap{{"real", 1.5}, {"int", 90.0}, {"big", static_cast<double>(9007199254740993LL)}}));
}

TEST(DatabaseLoads, FailingStepKeepsTheRowsReadBeforeIt) {
  TempDir dir;
  const auto file = dir.path() / "quillfern.db";
  {
    // Views under the table names: the third row raises an integer overflow while stepping.
    auto raw = raw_connection(file);
    // Rows 1 and 2 give id1 and id2. For x = 3 the argument of abs is the smallest 64-bit integer,
    // which has no positive counterpart, so SQLite raises an error in the middle of the query.
    const std::string rows =
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 5) "
        "SELECT CASE WHEN x < 3 THEN 'id' || x ELSE abs(x - x - 9223372036854775807 - 1) END AS video_id, "
        "x * 1.0 AS position_secs FROM n";
    exec(raw, "CREATE VIEW watched AS " + rows);
    exec(raw, "CREATE VIEW positions AS " + rows);
  }
  auto db = open_ok(file);
  // The load counts as a success with a partial result, so a caller does not learn from it that
  // rows 3 to 5 are missing.
  EXPECT_EQ(load_watched_ids(db).value_or(WatchedSet{}), (WatchedSet{"id1", "id2"}));
  EXPECT_EQ(load_positions(db).value_or(PositionMap{}), (PositionMap{{"id1", 1.0}, {"id2", 2.0}}));
}

TEST(DatabaseLocking, WriteWaitsForTheBusyTimeoutThenFails) {
  TempDir dir;
  const auto file = dir.path() / "quillfern.db";
  auto db = open_ok(file);
  auto holder = raw_connection(file);
  // An exclusive transaction keeps every other connection from writing until it ends.
  exec(holder, "BEGIN EXCLUSIVE; INSERT INTO watched (video_id) VALUES ('held')");

  const auto start = std::chrono::steady_clock::now();
  auto insert = run_id_statement(db, kMarkWatchedSql, "late");
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(insert);
  EXPECT_EQ(insert.error().text, "database is locked");
  EXPECT_EQ(insert.error().code & 0xff, SQLITE_BUSY);
  // The limit is 100 ms under the 5000 ms timeout to leave room for timing differences. The test
  // therefore takes about five seconds.
  EXPECT_GE(waited, std::chrono::milliseconds(4900));

  exec(holder, "ROLLBACK");
  // Neither "held", which was rolled back, nor "late", which never got the lock, may remain.
  EXPECT_TRUE(load_watched_ids(db).value_or(WatchedSet{"?"}).empty());
}

}  // namespace
}  // namespace qf
