#pragma once

// Helpers of the web tests: a fixture library, a real HTTP client over
// 127.0.0.1, raw sockets for misbehaving clients, and an in-process server.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "error.hpp"
#include "support/temp_dir.hpp"
#include "unique_fd.hpp"
#include "web/web_server.hpp"
#include "web/web_state.hpp"

namespace qf::web_test {

inline constexpr std::chrono::seconds kIoTimeout{10};

using qf::testing::TempDir;

// Writes `contents` at `path`, making the missing folders.
void write_file(const std::filesystem::path& path, const std::string& contents);
// A file of `size` bytes without writing them.
void write_sparse(const std::filesystem::path& path, std::uint64_t size);

// Two channels: "Alpha" with metadata, two loose videos and a playlist; "beta" without
// metadata holding a video that has no media file.
void write_fixture_library(const std::filesystem::path& root);

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpReply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  [[nodiscard]] std::optional<std::string> header(const std::string& lower_name) const;
};

// A keep-alive HTTP/1.1 client on one connection to 127.0.0.1.
class HttpClient {
 public:
  [[nodiscard]] static Result<HttpClient> connect(std::uint16_t port);
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  [[nodiscard]] Result<HttpReply> request(const std::string& method, const std::string& target,
                                          const Headers& headers = {}, const std::string& body = {});

 private:
  struct Impl;
  explicit HttpClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// One request on a connection of its own.
[[nodiscard]] Result<HttpReply> fetch(std::uint16_t port, const std::string& method,
                                      const std::string& target, const Headers& headers = {},
                                      const std::string& body = {});

// A plain TCP connection for clients that misbehave.
class RawConnection {
 public:
  [[nodiscard]] static Result<RawConnection> connect(std::uint16_t port);
  [[nodiscard]] bool send(const std::string& bytes);
  // Everything until the server closes, or nothing when it stays open past `timeout`.
  [[nodiscard]] std::optional<std::string> read_until_closed(std::chrono::milliseconds timeout);
  [[nodiscard]] int fd() const { return fd_.get(); }

 private:
  explicit RawConnection(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

enum class ReadOutcome { Data, Closed, TimedOut, Failed };
// Waits until `fd` can be read or `deadline` passes, then appends what one read gives to `out`.
// A reset connection counts as closed.
[[nodiscard]] ReadOutcome read_some(int fd, std::string& out, std::chrono::steady_clock::time_point deadline);

// A server on an ephemeral port over the library of `config`, served by its own threads.
class TestServer {
 public:
  explicit TestServer(const Config& config, std::chrono::steady_clock::duration timeout = kConnectionTimeout,
                      unsigned threads = 4);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;
  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] WebState& state() { return *state_; }

 private:
  std::shared_ptr<WebState> state_;
  std::unique_ptr<WebServer> server_;
  std::uint16_t port_ = 0;
};

// Polls GET "/api/progress" until no job runs; the last body, or nothing after `timeout`.
[[nodiscard]] std::optional<std::string> wait_for_jobs(std::uint16_t port, std::chrono::milliseconds timeout);

}  // namespace qf::web_test
