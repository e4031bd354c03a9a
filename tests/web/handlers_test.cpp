/*
 * Exercises the web handlers against a small fixture library that is written anew for each test.
 * Most tests start a TestServer and talk HTTP to its port, while those about grouping toggles and
 * about the rescan thread call the handlers directly. A watched mark lives both in the set inside
 * WebState and in the SQLite table, so tests that toggle compare the reply, the set and the table.
 * Changes made behind the server's back, by SQL, by new files or by a second process holding the
 * write lock, show when the server must notice them and what it keeps when the database fails.
 */
#include "web/handlers.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <shared_mutex>
#include <thread>

#include "database/database.hpp"
#include "support/fake_programs.hpp"
#include "web/page.hpp"
#include "web/support/view_oracle.hpp"
#include "web/support/web_test_support.hpp"

namespace qf {
namespace {

using namespace qf::web_test;
using namespace std::chrono_literals;
using qf::testing::FakePrograms;
using qf::testing::oracle_library_json;

// The exact answer for the untouched fixture. Alpha's totals take in its playlist: 1000 + 500 +
// 300 gives 1800 bytes over three videos. The video without media in beta still counts as one
// video of 0 bytes. Only aaa111 is watched, from the row SetUp inserts.
constexpr std::string_view kFixtureLibrary =
    R"({"channels":[{"name":"Alpha","total_videos":3,"size_bytes":1800,"subscriber_count":42,)"
    R"("uploader":"Alpha Uploader","channel_url":"https://www.youtube.com/@alpha","playlists":[{"name":)"
    R"("Playlist One","videos":[{"id":"ccc333","title":"Deep cut","duration_secs":61.5,"file_size":300,)"
    R"("has_video":true,"has_live_chat":false,"watched":false}]}],"videos":[{"id":"aaa111","title":)"
    R"("First clip","duration_secs":212.0,"file_size":1000,"has_video":true,"has_live_chat":false,)"
    R"("watched":true},{"id":"bbb222","title":"Second \"quoted\"\nline","duration_secs":null,)"
    R"("file_size":500,"has_video":true,"has_live_chat":true,"watched":false}]},{"name":"beta",)"
    R"("total_videos":1,"size_bytes":0,"subscriber_count":null,"uploader":null,"channel_url":null,)"
    R"("playlists":[],"videos":[{"id":"ddd444","title":"No media","duration_secs":null,"file_size":null,)"
    R"("has_video":false,"has_live_chat":false,"watched":false}]}]})";

// Uses a connection of its own, apart from the server's. It returns void because ASSERT macros
// need that, and a failed one leaves only this function: the failure is recorded and the calling
// test goes on.
void run_sql(const std::filesystem::path& db_path, const std::string& sql) {
  auto db = open_database(db_path);
  ASSERT_TRUE(db.has_value()) << db.error().text;
  char* message = nullptr;
  ASSERT_EQ(sqlite3_exec(db->handle(), sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << message;
}

// Reads what is really stored, through a fresh connection. A database that cannot be opened or
// read gives an empty set, which then differs from the non-empty sets the tests expect.
WatchedSet table_ids(const std::filesystem::path& db_path) {
  auto db = open_database(db_path);
  if (!db) return {};
  auto ids = load_watched_ids(*db);
  return ids ? *ids : WatchedSet{};
}

// The lambda returns by value, so what leaves read_library is a copy and not a reference to the
// shared set.
WatchedSet state_ids(const WebState& state) {
  return state.read_library([](const std::vector<Channel>&, const WatchedSet& watched) { return watched; });
}

// A fake yt-dlp body that prints `output` as it stands and exits with `status`.
std::string printing(const std::string& output, int status) {
  // The quotes around the end marker keep the shell from expanding `$` or backslashes in the
  // output. The output must not contain a line that is just QF_END, since that would end it early.
  return "cat <<'QF_END'\n" + output + "\nQF_END\nexit " + std::to_string(status);
}

// A fixture library in a temporary working folder with "aaa111" marked watched.
class WebServerTest : public ::testing::Test {
 protected:
  // The row is in the table before a test builds its server or state, so the set loaded at the
  // start already holds aaa111.
  void SetUp() override {
    root_ = work_.path() / "channels";
    write_fixture_library(root_);
    run_sql(db_path(), "INSERT INTO watched (video_id) VALUES ('aaa111');");
  }
  [[nodiscard]] std::filesystem::path db_path() const { return root_ / "quillfern.db"; }
  [[nodiscard]] Config config() const { return config_with_directory(root_); }

  // Outlives the server, which is a local of the test body, so the files are still there while the
  // server shuts down.
  TempDir work_;
  std::filesystem::path root_;
};

struct HttpCase {
  std::string method;
  std::string target;
  Headers headers;
  std::string body;
  int status;
  std::optional<std::string> content_type;  // nullopt: no such header
  // Set for the 405 cases, where the reply has to name the methods the route does take; elsewhere
  // the header must be absent.
  std::optional<std::string> allow;
  // Also gives the expected Content-Length, so an empty body must be announced as 0.
  std::string expected_body;
};

const std::string kJson = "application/json";
const std::string kText = "text/plain; charset=utf-8";
const std::string kParse = "Failed to parse the request body as JSON: ";
const std::string kData = "Failed to deserialize the JSON body into the target type: ";
const std::string kNeedsJson = "Expected request with `Content-Type: application/json`";
const Headers kJsonHeader = {{"Content-Type", "application/json"}};

// The cases also fix the order of the checks on a download: content type first (415), then the
// body's size and syntax, then the url itself. A url made only of blanks counts as empty,
// including Unicode ones such as U+00A0, U+3000 and U+2028. No case holds an acceptable download,
// which the check after the loop relies on.
TEST_F(WebServerTest, AnswersEveryRouteAsSpecified) {
  TestServer server(config());
  const std::string page(built_in_page());
  const std::vector<HttpCase> cases = {
      {"GET", "/", {}, "", 200, "text/html; charset=utf-8", {}, page},
      {"GET", "/?from=bookmark", {}, "", 200, "text/html; charset=utf-8", {}, page},
      {"GET", "/api/library", {}, "", 200, kJson, {}, std::string(kFixtureLibrary)},
      {"GET", "/api/progress", {}, "", 200, kJson, {}, R"({"jobs":[]})"},
      {"GET", "/api/library/", {}, "", 404, {}, {}, ""},
      {"GET", "/API/library", {}, "", 404, {}, {}, ""},
      {"GET", "/favicon.ico", {}, "", 404, {}, {}, ""},
      {"POST", "/", {}, "", 405, {}, "GET,HEAD", ""},
      {"DELETE", "/api/library", {}, "", 405, {}, "GET,HEAD", ""},
      {"POST", "/api/progress", {}, "", 405, {}, "GET,HEAD", ""},
      {"GET", "/api/rescan", {}, "", 405, {}, "POST", ""},
      {"GET", "/api/download", {}, "", 405, {}, "POST", ""},
      {"HEAD", "/api/watched/abc", {}, "", 405, {}, "POST", ""},
      {"POST", "/api/watched/", {}, "", 404, {}, {}, ""},
      {"POST", "/api/watched/a/b", {}, "", 404, {}, {}, ""},
      {"POST", "/api/watched/%FF", {}, "", 400, kText, {}, "Invalid URL: Invalid UTF-8 in `id`"},
      {"POST", "/api/download", {}, R"({"url":"x"})", 415, kText, {}, kNeedsJson},
      {"POST",
       "/api/download",
       {{"Content-Type", "text/plain"}},
       R"({"url":"x"})",
       415,
       kText,
       {},
       kNeedsJson},
      {"POST",
       "/api/download",
       {{"Content-Type", "application/json; charset=utf-8"}},
       "{}",
       422,
       kText,
       {},
       kData + "missing field `url` at line 1 column 2"},
      {"POST",
       "/api/download",
       {{"Content-Type", "application/vnd.x+json"}},
       R"({"url":"  \t\u00a0"})",
       400,
       kText,
       {},
       "empty URL"},
      {"POST", "/api/download", kJsonHeader, "{\"url\":\"\u3000\u2028 \"}", 400, kText, {}, "empty URL"},
      {"POST", "/api/download", kJsonHeader, R"({"url":""})", 400, kText, {}, "empty URL"},
      {"POST",
       "/api/download",
       kJsonHeader,
       R"({"url":"https://www.youtube.com/@Ha\u0000ndle/x"})",
       400,
       kText,
       {},
       "URL contains a NUL character"},
      {"POST",
       "/api/download",
       kJsonHeader,
       "",
       400,
       kText,
       {},
       kParse + "EOF while parsing a value at line 1 column 0"},
      {"POST",
       "/api/download",
       kJsonHeader,
       R"(["a","b"])",
       400,
       kText,
       {},
       kParse + "trailing characters at line 1 column 6"},
      {"POST",
       "/api/download",
       kJsonHeader,
       "[]",
       422,
       kText,
       {},
       kData + "invalid length 0, expected struct StartDownloadRequest with 1 element at line 1 column 2"},
      {"POST",
       "/api/download",
       kJsonHeader,
       R"({"url":5})",
       422,
       kText,
       {},
       kData + "url: invalid type: integer `5`, expected a string at line 1 column 8"},
      {"POST",
       "/api/download",
       kJsonHeader,
       R"({"url":"a","url":"b"})",
       422,
       kText,
       {},
       kData + "duplicate field `url` at line 1 column 16"},
      {"POST",
       "/api/download",
       kJsonHeader,
       std::string(kDownloadBodyLimit + 1, ' '),
       413,
       kText,
       {},
       "Failed to buffer the request body: length limit exceeded"},
  };
  for (const auto& c : cases) {
    // Cut to 40 characters because one body is longer than kDownloadBodyLimit and would flood the
    // failure message.
    SCOPED_TRACE(c.method + " " + c.target + " " + c.body.substr(0, 40));
    auto reply = fetch(server.port(), c.method, c.target, c.headers, c.body);
    ASSERT_TRUE(reply.has_value()) << reply.error().text;
    EXPECT_EQ(reply->status, c.status);
    // Compared as optionals, so a header that is present where none is expected fails as well.
    EXPECT_EQ(reply->header("content-type"), c.content_type);
    EXPECT_EQ(reply->header("allow"), c.allow);
    EXPECT_EQ(reply->header("content-length"), std::to_string(c.expected_body.size()));
    EXPECT_EQ(reply->body, c.expected_body);
  }
  // Nothing above may have started a job.
  EXPECT_TRUE(
      server.state().with_downloader([](const Downloader& downloader) { return downloader.jobs.empty(); }));
}

TEST_F(WebServerTest, HeadAnswersGetHeadersWithoutBody) {
  TestServer server(config());
  const std::pair<std::string, std::string> cases[] = {
      {"/", "text/html; charset=utf-8"}, {"/api/library", kJson}, {"/api/progress", kJson}};
  // One connection serves all requests on purpose: body bytes wrongly sent after a HEAD would be
  // taken for the start of the next reply and break it.
  auto client = HttpClient::connect(server.port());
  ASSERT_TRUE(client.has_value());
  for (const auto& [target, type] : cases) {
    auto get = client->request("GET", target);
    auto head = client->request("HEAD", target);
    ASSERT_TRUE(get && head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->header("content-type"), type);
    // HEAD has to announce the length GET would send. The two answers can be compared because
    // nothing changes between them.
    EXPECT_EQ(head->header("content-length"), std::to_string(get->body.size())) << target;
    EXPECT_TRUE(head->body.empty());
  }
  // The same connection still answers after the bodiless replies.
  auto after = client->request("GET", "/api/progress");
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->body, R"({"jobs":[]})");
}

TEST_F(WebServerTest, TogglesWatchedStateInSetAndTable) {
  TestServer server(config());
  auto client = HttpClient::connect(server.port());
  ASSERT_TRUE(client.has_value());
  // Ids are percent-decoded, so "abc%20def" is the id "abc def", while a plus sign stays a plus.
  // The first id is toggled twice and ends unwatched. Ids the library does not know are accepted
  // like any other.
  const std::pair<std::string, std::string> steps[] = {
      {"/api/watched/abc%20def", "watched"}, {"/api/watched/abc%20def", "unwatched"},
      {"/api/watched/aaa111", "unwatched"},  {"/api/watched/not-in-library", "watched"},
      {"/api/watched/a+b", "watched"},       {"/api/watched/%C3%A9t%C3%A9", "watched"},
  };
  for (const auto& [target, text] : steps) {
    auto reply = client->request("POST", target);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 200) << target;
    EXPECT_EQ(reply->header("content-type"), kText);
    EXPECT_EQ(reply->body, text) << target;
  }
  // aaa111 was watched at the start and toggled once, so it is gone; "abc def" came and went.
  const WatchedSet expected{"not-in-library", "a+b", "été"};
  EXPECT_EQ(table_ids(db_path()), expected);
  EXPECT_EQ(state_ids(server.state()), expected);
  auto library = client->request("GET", "/api/library");
  ASSERT_TRUE(library.has_value());
  // The ids still watched belong to no video of the fixture, so no record may carry a true flag.
  EXPECT_EQ(library->body.find(R"("watched":true)"), std::string::npos);
}

TEST_F(WebServerTest, BadIdNeverOpensTheDatabase) {
  TestServer server(config());
  // Removed first, so that its reappearance would show that the handler had opened the database
  // before it rejected the id.
  std::filesystem::remove(db_path());
  auto reply = fetch(server.port(), "POST", "/api/watched/%FF");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 400);
  EXPECT_FALSE(std::filesystem::exists(db_path()));
}

TEST_F(WebServerTest, FailingStatementsAnswer500AndKeepTheSet) {
  TestServer server(config());
  // Triggers are stored in the database file, so they also bind the server's own statements.
  // RAISE(ABORT) makes the statement fail with the given text, which the reply must pass on.
  run_sql(db_path(),
          "CREATE TRIGGER frozen_insert BEFORE INSERT ON watched BEGIN SELECT RAISE(ABORT, 'watched is "
          "frozen'); END;"
          "CREATE TRIGGER frozen_delete BEFORE DELETE ON watched BEGIN SELECT RAISE(ABORT, 'watched is "
          "frozen'); END;");
  // zzz is unwatched and needs an insert, aaa111 is watched and needs a delete. Each is sent twice
  // to show that a failed toggle does not flip the state the next one starts from.
  for (const std::string id : {"zzz", "zzz", "aaa111", "aaa111"}) {
    auto reply = fetch(server.port(), "POST", "/api/watched/" + id);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 500) << id;
    EXPECT_EQ(reply->header("content-type"), kText);
    EXPECT_EQ(reply->body, "watched is frozen");
  }
  EXPECT_EQ(state_ids(server.state()), WatchedSet{"aaa111"});
  EXPECT_EQ(table_ids(db_path()), WatchedSet{"aaa111"});
}

TEST_F(WebServerTest, ReadOnlyDatabaseFileAnswersSqliteText) {
  if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not bind root";
  TestServer server(config());
  // Taken away only after the server has started, so the set was still loaded from a normal file.
  std::filesystem::permissions(db_path(), std::filesystem::perms::owner_read);
  // The second attempt must fail just like the first, since a failure leaves nothing changed.
  for (int i = 0; i < 2; ++i) {
    auto reply = fetch(server.port(), "POST", "/api/watched/zzz");
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 500);
    EXPECT_EQ(reply->body, "attempt to write a readonly database");
  }
  EXPECT_EQ(state_ids(server.state()), WatchedSet{"aaa111"});
}

TEST_F(WebServerTest, UnopenableDatabaseAnswers500AndRescanKeepsTheOldSet) {
  TestServer server(config());
  std::filesystem::remove(db_path());
  // A folder in place of the database file makes every attempt to open it fail.
  std::filesystem::create_directory(db_path());
  auto toggle = fetch(server.port(), "POST", "/api/watched/zzz");
  ASSERT_TRUE(toggle.has_value());
  EXPECT_EQ(toggle->status, 500);
  // Only the start is compared, as the message may go on after these words.
  EXPECT_TRUE(toggle->body.starts_with("unable to open database file")) << toggle->body;
  // Gives the rescan something to find, which separates a rescan that did its work from one that
  // gave up because of the database.
  write_sparse(root_ / "beta" / "Fresh [eee555].mkv", 10);
  auto rescan = fetch(server.port(), "POST", "/api/rescan");
  ASSERT_TRUE(rescan.has_value());
  EXPECT_EQ(rescan->status, 200);
  EXPECT_EQ(rescan->body, "rescanned");
  auto library = fetch(server.port(), "GET", "/api/library");
  ASSERT_TRUE(library.has_value());
  EXPECT_NE(library->body.find(R"("id":"eee555")"), std::string::npos);
  // With no readable table the rescan keeps the marks it had, so aaa111 stays watched in the newly
  // built library.
  EXPECT_NE(library->body.find(R"("id":"aaa111","title":"First clip","duration_secs":212.0,"file_size":1000,)"
                               R"("has_video":true,"has_live_chat":false,"watched":true)"),
            std::string::npos);
  EXPECT_EQ(state_ids(server.state()), WatchedSet{"aaa111"});
}

TEST_F(WebServerTest, RescanPicksUpNewFilesAndTheChangedTable) {
  TestServer server(config());
  write_sparse(root_ / "beta" / "Fresh [eee555].mkv", 10);
  write_sparse(root_ / "Gamma" / "New channel [fff666].webm", 20);
  // Changes the table without the server's knowledge; its own set still holds only aaa111.
  run_sql(db_path(), "DELETE FROM watched; INSERT INTO watched (video_id) VALUES ('eee555'), ('ccc333');");
  auto before = fetch(server.port(), "GET", "/api/library");
  ASSERT_TRUE(before.has_value());
  // Neither the new files nor the new rows may show before a rescan is asked for.
  EXPECT_EQ(before->body, kFixtureLibrary);
  auto rescan = fetch(server.port(), "POST", "/api/rescan");
  ASSERT_TRUE(rescan.has_value());
  EXPECT_EQ(rescan->status, 200);
  EXPECT_EQ(rescan->header("content-type"), kText);
  EXPECT_EQ(rescan->body, "rescanned");
  auto after = fetch(server.port(), "GET", "/api/library");
  ASSERT_TRUE(after.has_value());
  EXPECT_NE(after->body.find(R"("id":"eee555","title":"Fresh","duration_secs":null,"file_size":10,)"
                             R"("has_video":true,"has_live_chat":false,"watched":true)"),
            std::string::npos);
  EXPECT_NE(after->body.find(R"({"name":"Gamma","total_videos":1,"size_bytes":20,)"), std::string::npos);
  EXPECT_NE(after->body.find(R"("id":"ccc333","title":"Deep cut","duration_secs":61.5,"file_size":300,)"
                             R"("has_video":true,"has_live_chat":false,"watched":true)"),
            std::string::npos);
  // Looks for aaa111 with the watched flag true and must not find it, because its row was deleted.
  EXPECT_EQ(after->body.find(R"("id":"aaa111","title":"First clip","duration_secs":212.0,"file_size":1000,)"
                             R"("has_video":true,"has_live_chat":false,"watched":true)"),
            std::string::npos);
  EXPECT_EQ(state_ids(server.state()), (WatchedSet{"eee555", "ccc333"}));
}

TEST_F(WebServerTest, DownloadsStartJobsThatProgressReports) {
  // "10.0%" must arrive as progress 0.1, and the line after it as last_line.
  FakePrograms fake("yt-dlp", printing("[download]  10.0% of 1.00MiB\nfinished all", 0));
  TestServer server(config());
  auto client = HttpClient::connect(server.port());
  ASSERT_TRUE(client.has_value());
  auto trimmed = client->request("POST", "/api/download", kJsonHeader, R"({"url":"  x  "})");
  ASSERT_TRUE(trimmed.has_value());
  EXPECT_EQ(trimmed->status, 202);
  EXPECT_EQ(trimmed->header("content-type"), kText);
  EXPECT_EQ(trimmed->body, "ok");
  // Lets the first job run to its end before the second one is requested.
  ASSERT_TRUE(wait_for_jobs(server.port(), 30s).has_value());

  // The largest accepted body, in the array form of the request.
  std::string big = R"(["hello"])";
  // JSON allows blanks after the value, so padding the nine characters of ["hello"] brings the
  // body to exactly kDownloadBodyLimit bytes. One byte more is answered with 413 in the route
  // table above.
  big += std::string(kDownloadBodyLimit - big.size(), ' ');
  auto largest = client->request("POST", "/api/download", {{"Content-Type", "application/json"}}, big);
  ASSERT_TRUE(largest.has_value());
  EXPECT_EQ(largest->status, 202);

  // HEAD drains the job events as GET does: only HEAD runs until the job has finished.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  bool finished = false;
  while (!finished && std::chrono::steady_clock::now() < deadline) {
    auto head = client->request("HEAD", "/api/progress");
    ASSERT_TRUE(head.has_value());
    // Reads the job's state straight from the downloader, since a GET would drain the events
    // itself and prove nothing about HEAD. back() is the second job; it exists because its request
    // was answered with 202.
    finished = server.state().with_downloader(
        [](const Downloader& downloader) { return downloader.jobs.back().state != JobState::Running; });
    if (!finished) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(finished);
  auto progress = client->request("GET", "/api/progress");
  ASSERT_TRUE(progress.has_value());
  // Neither url names a channel, so both labels keep the placeholder. Jobs are listed in the order
  // they were requested.
  EXPECT_EQ(progress->body,
            R"({"jobs":[{"label":"channels/<channel>/","url":"x","state":"done","progress":0.1,)"
            R"("last_line":"finished all"},{"label":"channels/<channel>/","url":"hello","state":"done",)"
            R"("progress":0.1,"last_line":"finished all"}]})");
  // Each job hands yt-dlp its trimmed address last.
  std::vector<std::string> last_arguments;
  for (const auto& call : fake.calls("yt-dlp")) {
    ASSERT_FALSE(call.empty());
    last_arguments.push_back(call.back());
  }
  // The recorded calls come in no particular order, so they are sorted before comparing.
  std::sort(last_arguments.begin(), last_arguments.end());
  EXPECT_EQ(last_arguments, (std::vector<std::string>{"hello", "x"}));
}

TEST_F(WebServerTest, FailedDownloadKeepsItsLastProgress) {
  // Exit status 1 makes the job failed, but the 42.5% seen before the error stays as 0.425.
  FakePrograms fake("yt-dlp", printing("[download]  42.5% of 1.00MiB\nERROR: gone", 1));
  TestServer server(config());
  // The unknown member "extra" is ignored, and the handle after the @ becomes the folder in the
  // label.
  auto reply = fetch(server.port(), "POST", "/api/download", kJsonHeader,
                     R"({"url":"https://www.youtube.com/@somebody","extra":[1,{"a":null}]})");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 202);
  auto body = wait_for_jobs(server.port(), 30s);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(*body, R"({"jobs":[{"label":"channels/somebody/","url":"https://www.youtube.com/@somebody",)"
                   R"("state":"failed","progress":0.425,"last_line":"ERROR: gone"}]})");
}

TEST_F(WebServerTest, ParallelTogglesOfDistinctIdsAllLand) {
  TestServer server(config(), kConnectionTimeout, 8);
  constexpr int kThreads = 8;
  constexpr int kPerThread = 25;
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto client = HttpClient::connect(server.port());
      // A thread that cannot connect just ends; its missing toggles then show as a total below
      // 200.
      if (!client) return;
      for (int i = 0; i < kPerThread; ++i) {
        auto reply =
            client->request("POST", "/api/watched/id-" + std::to_string(t) + "-" + std::to_string(i));
        if (reply && reply->status == 200 && reply->body == "watched") ++ok;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(ok.load(), kThreads * kPerThread);
  WatchedSet expected{"aaa111"};
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kPerThread; ++i) expected.insert("id-" + std::to_string(t) + "-" + std::to_string(i));
  }
  // Distinct ids toggled once each must all end up watched, in the table and in the set alike,
  // next to the aaa111 from the fixture.
  EXPECT_EQ(table_ids(db_path()), expected);
  EXPECT_EQ(state_ids(server.state()), expected);
}

// Another process that holds the database's write lock (BEGIN IMMEDIATE) for `hold`, then commits.
// The child writes "L" to its pipe once it holds the lock and "R" just before it lets go.
class LockingProcess {
 public:
  // Returns once the child has reported the lock, so a test can rely on it being held as soon as
  // locked() is true. If the pipe, the fork or the child fails, locked_ stays false.
  LockingProcess(const std::filesystem::path& db_path, std::chrono::milliseconds hold) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      // Opened in the child after the fork, because an SQLite connection must not be carried from
      // one process into another.
      auto db = open_database(db_path);
      // BEGIN IMMEDIATE takes the write lock at once, without waiting for a first write. The child
      // leaves through _exit so that it does not run the exit handlers or flush the buffers it
      // inherited from the test program.
      if (!db || sqlite3_exec(db->handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        ::_exit(1);
      }
      if (::write(fds[1], "L", 1) != 1) ::_exit(1);
      std::this_thread::sleep_for(hold);
      // Written before the commit, so the signal never comes later than the release itself: while
      // released() is false, the lock is certainly still held.
      if (::write(fds[1], "R", 1) != 1) ::_exit(1);
      ::_exit(sqlite3_exec(db->handle(), "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 1);
    }
    ::close(fds[1]);
    // The parent has closed its copy of the write end, so a child that dies early shows as the end
    // of the stream and not as an endless wait.
    pipe_ = UniqueFd(fds[0]);
    std::string got;
    while (got.empty() &&
           read_some(pipe_.get(), got, std::chrono::steady_clock::now() + kIoTimeout) == ReadOutcome::Data) {
    }
    // Anything but the single letter, such as nothing at all after a failed child, counts as not
    // locked.
    locked_ = got == "L";
  }
  // Collects the child if finish() was not called, which can take as long as the rest of the hold.
  ~LockingProcess() {
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  LockingProcess(const LockingProcess&) = delete;
  LockingProcess& operator=(const LockingProcess&) = delete;

  [[nodiscard]] bool locked() const { return locked_; }
  // True once the child said it lets go; looks without waiting.
  [[nodiscard]] bool released() const {
    // The "L" was already consumed by the constructor, so what can be waiting is the "R" or the
    // hang-up of an ended child. Both make poll return non-zero.
    pollfd p{pipe_.get(), POLLIN, 0};
    return ::poll(&p, 1, 0) != 0;
  }
  // Waits until the child has committed and ended; true when it did so without a fault.
  [[nodiscard]] bool finish() {
    int status = 0;
    const bool ok =
        pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // The child has been collected, so the destructor must not wait for the same process id again.
    pid_ = -1;
    return ok;
  }

 private:
  pid_t pid_ = -1;
  UniqueFd pipe_;
  bool locked_ = false;
};

struct ToggleReply {
  int status = 0;
  std::string body;
};

// The answers of a stream of pipelined responses that ends when the server closes.
std::vector<ToggleReply> split_replies(const std::string& stream) {
  std::vector<ToggleReply> replies;
  std::size_t at = 0;
  while ((at = stream.find("HTTP/1.1 ", at)) != std::string::npos) {
    ToggleReply reply;
    // Nine is the length of "HTTP/1.1 "; atoi stops at the blank after the status number.
    reply.status = std::atoi(stream.c_str() + at + 9);
    const auto length_at = stream.find("Content-Length: ", at);
    const auto body_at = stream.find("\r\n\r\n", at);
    // A reply that was cut off before the end of its head is not counted, and the caller's check
    // on the number of replies then fails.
    if (length_at == std::string::npos || body_at == std::string::npos) break;
    // Sixteen is the length of "Content-Length: ", which has to be spelled exactly like this to be
    // found.
    const auto length = static_cast<std::size_t>(std::atoi(stream.c_str() + length_at + 16));
    reply.body = stream.substr(body_at + 4, length);
    replies.push_back(reply);
    // Jumps over the body by its length, so text inside a body is never mistaken for the next
    // status line.
    at = body_at + 4 + length;
  }
  return replies;
}

// Toggles that wait for a database another process holds locked hold up no GET request, and no
// toggle is lost: afterwards the set and the table hold each id whose successful toggles were odd.
TEST_F(WebServerTest, LockedDatabaseHoldsUpNoGetAndLosesNoToggle) {
  TestServer server(config());
  LockingProcess holder(db_path(), 7s);
  ASSERT_TRUE(holder.locked());

  // Ten connections, each with three toggles of its own id pipelined: thirty toggles waiting.
  constexpr int kConnections = 10;
  constexpr int kTogglesEach = 3;
  std::vector<RawConnection> toggles;
  for (int c = 0; c < kConnections; ++c) {
    auto raw = RawConnection::connect(server.port());
    ASSERT_TRUE(raw.has_value()) << raw.error().text;
    std::string requests;
    for (int t = 0; t < kTogglesEach; ++t) {
      // Only the third request asks to close the connection. The server therefore answers all
      // three before it closes, which is what lets read_until_closed come to an end.
      requests += fmt::format("POST /api/watched/lock-{} HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n{}\r\n",
                              c, t + 1 == kTogglesEach ? "Connection: close\r\n" : "");
    }
    // All three go out before any reply is read, so they queue up behind the lock.
    ASSERT_TRUE(raw->send(requests));
    toggles.push_back(std::move(*raw));
  }

  // Requests of every GET route, on a kept connection and on new ones, for four of the seven seconds.
  auto client = HttpClient::connect(server.port());
  ASSERT_TRUE(client.has_value());
  const std::string page(built_in_page());
  // Four seconds of a seven-second hold leave a margin of about three, so the check on released()
  // below does not hang on timing.
  const auto stop_at = std::chrono::steady_clock::now() + 4s;
  int answered = 0;
  while (std::chrono::steady_clock::now() < stop_at) {
    for (const std::string target : {"/", "/api/library", "/api/progress"}) {
      // Each route is asked on the kept connection and on a new one, because waiting toggles could
      // block either existing connections or the acceptance of new ones.
      auto kept = client->request("GET", target);
      auto fresh = fetch(server.port(), "GET", target);
      ASSERT_TRUE(kept && fresh) << target;
      EXPECT_EQ(kept->status, 200) << target;
      EXPECT_EQ(fresh->status, 200) << target;
      EXPECT_EQ(kept->body, fresh->body) << target;
      answered += 2;
    }
  }
  EXPECT_GT(answered, 0);
  // Every GET above had its answer while the other process still held the lock.
  EXPECT_FALSE(holder.released());
  // Waits for the commit, after which the toggles still waiting can go through.
  ASSERT_TRUE(holder.finish());

  std::map<std::string, int> successes;
  for (int c = 0; c < kConnections; ++c) {
    auto stream = toggles[static_cast<std::size_t>(c)].read_until_closed(60s);
    ASSERT_TRUE(stream.has_value()) << c;
    const auto replies = split_replies(*stream);
    ASSERT_EQ(replies.size(), static_cast<std::size_t>(kTogglesEach)) << *stream;
    const std::string id = fmt::format("lock-{}", c);
    for (const auto& reply : replies) {
      if (reply.status == 200) {
        // Toggles of one id run in their order: the answers of those that succeeded alternate.
        EXPECT_EQ(reply.body, successes[id] % 2 == 0 ? "watched" : "unwatched") << id;
        // Only successes count. A new id starts at 0 and must first answer "watched", then
        // "unwatched", and so on.
        ++successes[id];
      } else {
        EXPECT_EQ(reply.status, 500) << reply.body;
        EXPECT_EQ(reply.body, "database is locked");
      }
    }
  }
  WatchedSet expected{"aaa111"};
  int total = 0;
  for (const auto& [id, count] : successes) {
    total += count;
    // An id answered 500, 200, 200 has two successes and ends unwatched; one with three successes
    // ends watched.
    if (count % 2 == 1) expected.insert(id);
  }
  // Only a group that began while the lock was held for longer than the busy timeout may have
  // failed: at most the first toggle of each connection.
  EXPECT_GE(total, kConnections * (kTogglesEach - 1));
  EXPECT_EQ(table_ids(db_path()), expected);
  EXPECT_EQ(state_ids(server.state()), expected);
  auto library = fetch(server.port(), "GET", "/api/library");
  ASSERT_TRUE(library.has_value());
  // The reply is compared with a document built independently from the server's current state, so
  // a stale library answer would differ.
  EXPECT_EQ(library->body, server.state().read_library([](const auto& channels, const auto& watched) {
    return oracle_library_json(channels, watched);
  }));
}

// Toggles that wait on a database another process holds locked share their busy waits: all six are
// answered while the lock is still held, where one wait after another would take 30 seconds.
TEST_F(WebServerTest, TogglesWaitingOnALockedDatabaseAreAnsweredTogether) {
  TestServer server(config());
  // Two busy waits at most: the first toggle may start a group of its own before the others come.
  LockingProcess holder(db_path(), 12s);
  // Six separate waits adding up to 30 seconds means 5 seconds each. Two waits take 10 seconds,
  // which still ends within the 12 the lock is held.
  ASSERT_TRUE(holder.locked());
  constexpr int kToggles = 6;
  std::vector<RawConnection> toggles;
  for (int i = 0; i < kToggles; ++i) {
    auto raw = RawConnection::connect(server.port());
    ASSERT_TRUE(raw.has_value()) << raw.error().text;
    ASSERT_TRUE(raw->send(fmt::format(
        "POST /api/watched/locked-{} HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
        i)));
    toggles.push_back(std::move(*raw));
  }
  for (auto& toggle : toggles) {
    auto stream = toggle.read_until_closed(30s);
    ASSERT_TRUE(stream.has_value());
    const auto replies = split_replies(*stream);
    ASSERT_EQ(replies.size(), 1u) << *stream;
    EXPECT_EQ(replies[0].status, 500);
    EXPECT_EQ(replies[0].body, "database is locked");
  }
  // Checked after the last reply was read: all six came while the lock was held.
  EXPECT_FALSE(holder.released());
  ASSERT_TRUE(holder.finish());
  // Every toggle failed, so neither the table nor the set may have moved.
  EXPECT_EQ(table_ids(db_path()), WatchedSet{"aaa111"});
  EXPECT_EQ(state_ids(server.state()), WatchedSet{"aaa111"});
}

// A thousand toggles sent at once to a healthy database: each answered 200, none refused or lost.
TEST_F(WebServerTest, AThousandTogglesAtOnceAreAllAnswered) {
  TestServer server(config());
  constexpr int kToggles = 1000;
  std::vector<RawConnection> toggles;
  for (int i = 0; i < kToggles; ++i) {
    // All connections are opened before the first request is sent, so that the toggles arrive as
    // close together as possible.
    auto raw = RawConnection::connect(server.port());
    ASSERT_TRUE(raw.has_value()) << raw.error().text;
    toggles.push_back(std::move(*raw));
  }
  for (int i = 0; i < kToggles; ++i) {
    ASSERT_TRUE(toggles[static_cast<std::size_t>(i)].send(fmt::format(
        "POST /api/watched/many-{} HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
        i)));
  }
  WatchedSet expected{"aaa111"};
  for (int i = 0; i < kToggles; ++i) {
    // Replies are collected only after every request has been sent. Each id is used once, so each
    // answer has to be "watched".
    auto stream = toggles[static_cast<std::size_t>(i)].read_until_closed(60s);
    ASSERT_TRUE(stream.has_value()) << i;
    const auto replies = split_replies(*stream);
    ASSERT_EQ(replies.size(), 1u) << *stream;
    EXPECT_EQ(replies[0].status, 200) << replies[0].body;
    EXPECT_EQ(replies[0].body, "watched");
    expected.insert(fmt::format("many-{}", i));
  }
  EXPECT_EQ(table_ids(db_path()), expected);
  EXPECT_EQ(state_ids(server.state()), expected);
}

// One group, one transaction: each toggle answered with its own outcome, an id twice in the group
// flipped twice in its order, and a failing statement costs only its own toggle.
TEST_F(WebServerTest, AGroupOfTogglesAnswersEachWithItsOwnOutcome) {
  // The condition limits the failure to one id, so the other inserts of the same group still work.
  run_sql(db_path(),
          "CREATE TRIGGER frozen BEFORE INSERT ON watched WHEN NEW.video_id = 'frozen' "
          "BEGIN SELECT RAISE(ABORT, 'frozen id'); END;");
  // Builds the state without a server, so the test decides itself which toggles form one group.
  auto state = build_web_state(config());
  const std::vector<std::string> ids = {"x", "aaa111", "x", "frozen", "y", "x"};
  const auto answers = api_toggle_watched(*state, ids);
  // In order: x is added, aaa111 removed, x removed, frozen fails, y added, x added again. ABORT
  // undoes only its own statement and leaves the transaction open, so the toggles before and after
  // it still count and {x, y} remains.
  const std::vector<HttpAnswer> expected = {text_answer(200, "watched"),   text_answer(200, "unwatched"),
                                            text_answer(200, "unwatched"), text_answer(500, "frozen id"),
                                            text_answer(200, "watched"),   text_answer(200, "watched")};
  EXPECT_EQ(answers, expected);
  EXPECT_EQ(table_ids(db_path()), (WatchedSet{"x", "y"}));
  EXPECT_EQ(state_ids(*state), (WatchedSet{"x", "y"}));

  // A database that cannot be opened fails the whole group and changes nothing.
  std::filesystem::remove(db_path());
  std::filesystem::create_directory(db_path());
  const std::vector<std::string> more = {"z", "x"};
  for (const auto& answer : api_toggle_watched(*state, more)) EXPECT_EQ(answer.status, 500);
  // x was toggled in the failed group as well and must still be watched.
  EXPECT_EQ(state_ids(*state), (WatchedSet{"x", "y"}));
}

// Rescans run on a thread of their own: a toggle is answered while a rescan still runs.
TEST_F(WebServerTest, ARescanNeverHoldsUpAToggle) {
  auto state = build_web_state(config());
  WorkQueue work(run_toggles);
  std::promise<void> scanning;
  std::promise<void> release;
  // A shared future can be copied into the posted job, which then waits on its own copy.
  auto opened = release.get_future().share();
  // Stands in for a long rescan: it reports that it has started and then occupies the rescan
  // thread until released.
  ASSERT_TRUE(work.rescans.post([&scanning, opened] {
    scanning.set_value();
    opened.wait();
  }));
  // Without this wait the toggle could be answered before the rescan thread was busy, and the test
  // would prove nothing.
  ASSERT_EQ(scanning.get_future().wait_for(10s), std::future_status::ready);
  std::promise<HttpAnswer> toggled;
  // Calls the route directly with a callback in place of a connection; the promise carries the
  // answer back to this thread.
  serve_toggle_watched(RouteCall{state, work, "during-rescan", {}, [&toggled](HttpAnswer answer) {
                                   toggled.set_value(std::move(answer));
                                 }});
  auto answer = toggled.get_future();
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(answer.get(), text_answer(200, "watched"));
  // Comes before stop(), since the posted job waits for it without a time limit. Stopping here
  // also ends the work while the promises it refers to still exist.
  release.set_value();
  work.stop();
}

// Library answers are shared between requests while nothing changes; every change shows in the next one.
TEST_F(WebServerTest, LibraryAnswerFollowsEveryChange) {
  TestServer server(config());
  auto client = HttpClient::connect(server.port());
  ASSERT_TRUE(client.has_value());
  auto fresh_document = [&server] {
    // Renders the state anew on every call and does not touch the shared answer, so it can serve
    // as the reference for it.
    return server.state().read_library(
        [](const auto& channels, const auto& watched) { return oracle_library_json(channels, watched); });
  };
  // The watched flag that closes the record of `id`, or nothing when no record has that id.
  auto watched_flag = [](const std::string& body, const std::string& id) -> std::optional<bool> {
    // The doubled braces are fmt's way to write one brace, so the search text for aaa111 begins
    // with {"id":"aaa111",.
    const auto at = body.find(fmt::format(R"({{"id":"{}",)", id));
    if (at == std::string::npos) return std::nullopt;
    // Video records contain no nested objects, so the first closing brace ends the record; the
    // view leaves that brace out.
    const std::string_view record(body.data() + at, body.find('}', at) - at);
    return record.ends_with(R"("watched":true)");
  };
  struct Step {
    std::string name;
    std::function<void()> change;
    std::vector<std::pair<std::string, bool>> flags;  // id, watched
    // Text the answer must contain after the change; empty when the flags say enough.
    std::optional<std::string> contains;
  };
  const std::string freeze =
      "CREATE TRIGGER frozen_insert BEFORE INSERT ON watched BEGIN SELECT RAISE(ABORT, 'frozen'); END;";
  // The steps build on each other and must run in this order. ccc333, for example, is marked in
  // the third, survives the failed toggle in the fourth, and loses its mark when the fifth
  // replaces the table.
  const std::vector<Step> steps = {
      {"start", [] {}, {{"aaa111", true}, {"ccc333", false}}, {}},
      {"unmark",
       [&] { ASSERT_EQ(client->request("POST", "/api/watched/aaa111")->body, "unwatched"); },
       {{"aaa111", false}, {"ccc333", false}},
       {}},
      {"mark",
       [&] { ASSERT_EQ(client->request("POST", "/api/watched/ccc333")->body, "watched"); },
       {{"aaa111", false}, {"ccc333", true}},
       {}},
      {"failed toggle",
       [&] {
         // Blocks inserts only, and stays in the file until the next step drops it.
         run_sql(db_path(), freeze);
         ASSERT_EQ(client->request("POST", "/api/watched/ddd444")->status, 500);
       },
       {{"ccc333", true}, {"ddd444", false}},
       {}},
      {"rescan, table changed",
       [&] {
         // The trigger has to go first, or the insert of ddd444 at the end would be aborted too.
         run_sql(db_path(),
                 "DROP TRIGGER frozen_insert; DELETE FROM watched; INSERT INTO watched (video_id) VALUES "
                 "('ddd444');");
         ASSERT_EQ(client->request("POST", "/api/rescan")->body, "rescanned");
       },
       {{"ccc333", false}, {"ddd444", true}},
       {}},
      {"rescan, new file",
       [&] {
         write_sparse(root_ / "beta" / "Fresh [eee555].mkv", 10);
         ASSERT_EQ(client->request("POST", "/api/rescan")->body, "rescanned");
       },
       {{"ddd444", true}, {"eee555", false}},
       R"({"id":"eee555","title":"Fresh")"},
  };
  for (const auto& step : steps) {
    step.change();
    // Taken after the change and before the requests, so both rounds are held against the same
    // document.
    const std::string expected = fresh_document();
    // Twice: the second answer is the one shared from the first.
    for (int round = 0; round < 2; ++round) {
      auto get = client->request("GET", "/api/library");
      ASSERT_TRUE(get.has_value()) << step.name;
      EXPECT_EQ(get->body, expected) << step.name;
      for (const auto& [id, watched] : step.flags) {
        EXPECT_EQ(watched_flag(get->body, id), watched) << step.name << " " << id;
      }
      if (step.contains) {
        EXPECT_NE(get->body.find(*step.contains), std::string::npos) << step.name;
      }
      auto head = client->request("HEAD", "/api/library");
      ASSERT_TRUE(head.has_value()) << step.name;
      // HEAD is also answered from the current document, so its length must follow every change as
      // well.
      EXPECT_EQ(head->header("content-length"), std::to_string(expected.size())) << step.name;
    }
  }
}

}  // namespace
}  // namespace qf
