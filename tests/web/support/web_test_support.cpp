/*
 * Gives the web tests their library on disk, two kinds of client and a running server. HttpClient
 * builds and parses messages with Beast, while RawConnection sends bytes as given and reports when
 * the server closes, which malformed or unfinished requests need. Clients and polling helpers hand
 * failures back as values; TestServer ends the process if it can't start. Its constructor returns
 * with the server started, so port() can be used right away.
 */
#include "web/support/web_test_support.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace qf::web_test {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

void write_file(const std::filesystem::path& path, const std::string& contents) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

void write_sparse(const std::filesystem::path& path, std::uint64_t size) {
  // The file must exist before resize_file can extend it. The added range reads as zeros without
  // being written.
  write_file(path, "");
  std::filesystem::resize_file(path, size);
}

// The quotes and the line break in the second clip's name force escaping wherever the name is
// shown. That clip has no info file, and "Deep cut" has one with just a duration, so missing
// metadata is covered too.
void write_fixture_library(const std::filesystem::path& root) {
  const auto alpha = root / "Alpha";
  write_sparse(alpha / "First clip [aaa111].mkv", 1000);
  write_file(alpha / "First clip [aaa111].info.json",
             R"({"id":"aaa111","duration":212,"channel_follower_count":42,)"
             R"("channel_url":"https://www.youtube.com/@alpha","uploader":"Alpha Uploader"})");
  write_sparse(alpha / "Second \"quoted\"\nline [bbb222].mp4", 500);
  write_file(alpha / "Second \"quoted\"\nline [bbb222].live_chat.json", "{}\n");
  write_sparse(alpha / "Playlist One" / "Deep cut [ccc333].webm", 300);
  write_file(alpha / "Playlist One" / "Deep cut [ccc333].info.json", R"({"duration":61.5})");
  write_file(root / "beta" / "No media [ddd444].description", "words\n");
}

std::optional<std::string> HttpReply::header(const std::string& lower_name) const {
  const auto it = headers.find(lower_name);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

// `stream` is built on `io`, so `io` must be declared first and destroyed last. `buffer` lives as
// long as the connection because a read may take in bytes past the current response.
struct HttpClient::Impl {
  net::io_context io;
  beast::tcp_stream stream{io};
  beast::flat_buffer buffer;
};

// The special members are defined here, where Impl is complete; unique_ptr couldn't delete it from
// the header.
HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

namespace {

// Bounds blocking recv and send calls made directly on the descriptor. One that runs out without
// moving a byte returns -1, which RawConnection::send reports as false.
void set_socket_timeouts(int fd) {
  timeval tv{};
  tv.tv_sec = kIoTimeout.count();
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Changes ASCII letters only, whatever the locale, so header names can be looked up in one
// spelling.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

Result<HttpClient> HttpClient::connect(std::uint16_t port) {
  auto impl = std::make_unique<Impl>();
  beast::error_code ec;
  impl->stream.socket().connect(tcp::endpoint(net::ip::address_v4::loopback(), port), ec);
  if (ec) return fail(ec.message());
  set_socket_timeouts(impl->stream.socket().native_handle());
  return HttpClient(std::move(impl));
}

Result<HttpReply> HttpClient::request(const std::string& method, const std::string& target,
                                      const Headers& headers, const std::string& body) {
  http::request<http::string_body> req;
  req.method_string(method);
  req.target(target);
  req.version(11);
  req.set(http::field::host, "127.0.0.1");
  // insert keeps an earlier field of the same name, so a test can send a header twice.
  for (const auto& [name, value] : headers) req.insert(name, value);
  // A POST without a body still goes through prepare_payload and gets "Content-Length: 0"; other
  // methods without a body carry no length.
  if (!body.empty() || method == "POST") {
    req.body() = body;
    req.prepare_payload();
  }
  beast::error_code ec;
  http::write(impl_->stream, req, ec);
  if (ec) return fail("write: " + ec.message());
  // A parser takes a single message, so a new one is made per response, while the buffer carries
  // over. The limit is raised to 64 MiB for large answers.
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  // An answer to HEAD may state a length but has no body; without this the read would wait for
  // bytes that never come.
  parser.skip(method == "HEAD");
  http::read(impl_->stream, impl_->buffer, parser, ec);
  if (ec) return fail("read: " + ec.message());
  HttpReply reply;
  const auto& res = parser.get();
  reply.status = static_cast<int>(res.result_int());
  // Of repeated header names, the map keeps the last value.
  for (const auto& field : res)
    reply.headers[lower(std::string(field.name_string()))] = std::string(field.value());
  reply.body = res.body();
  return reply;
}

Result<HttpReply> fetch(std::uint16_t port, const std::string& method, const std::string& target,
                        const Headers& headers, const std::string& body) {
  // The connection ends with this local client; the reply owns its strings, so it stays valid.
  auto client = HttpClient::connect(port);
  if (!client) return std::unexpected(client.error());
  return client->request(method, target, headers, body);
}

Result<RawConnection> RawConnection::connect(std::uint16_t port) {
  // UniqueFd owns the socket from here on, so the early returns don't leak it.
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fail(std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return fail(std::strerror(errno));
  }
  set_socket_timeouts(fd.get());
  return RawConnection(std::move(fd));
}

bool RawConnection::send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A send may take only part of the bytes, so `done` marks where to go on. MSG_NOSIGNAL turns
    // writing to a closed connection into an error; otherwise SIGPIPE could kill the test process.
    const ssize_t n = ::send(fd_.get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> RawConnection::read_until_closed(std::chrono::milliseconds timeout) {
  std::string out;
  // One deadline covers all the reads, so a server that trickles bytes can't extend the wait. On a
  // timeout the bytes gathered so far are dropped.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    switch (read_some(fd_.get(), out, deadline)) {
      case ReadOutcome::Data:
        break;
      case ReadOutcome::Closed:
        return out;
      case ReadOutcome::TimedOut:
      case ReadOutcome::Failed:
        return std::nullopt;
    }
  }
}

ReadOutcome read_some(int fd, std::string& out, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Worked out anew after an interrupted call, so signals don't lengthen the wait. The cast
    // rounds down, so less than a millisecond left counts as timed out.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return ReadOutcome::TimedOut;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return ReadOutcome::TimedOut;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // A server that closes with unread input often causes a reset instead of an orderly end, and
    // for these tests both mean that it hung up.
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return ReadOutcome::Closed;
    if (n < 0) return ReadOutcome::Failed;
    out.append(buffer, static_cast<std::size_t>(n));
    return ReadOutcome::Data;
  }
}

TestServer::TestServer(const Config& config, std::chrono::steady_clock::duration timeout, unsigned threads)
    : state_(build_web_state(config)) {
  auto server = WebServer::create(timeout);
  if (!server) std::abort();
  server_ = std::move(*server);
  // Port 0 lets the system pick a free one, so servers don't collide; listen returns the real
  // number. Listening comes before start, so clients can connect once the constructor returns.
  auto port = server_->listen(state_, 0);
  if (!port) std::abort();
  port_ = *port;
  server_->start(threads);
}

// The server is stopped while its state and other members still exist.
TestServer::~TestServer() { server_->stop(); }

std::optional<std::string> wait_for_jobs(std::uint16_t port, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    auto reply = fetch(port, "GET", "/api/progress");
    // A failed fetch is retried until the deadline. A job list with nothing running returns at
    // once, so a job must already be listed before this is called to wait for it.
    if (reply && reply->body.find("\"state\":\"running\"") == std::string::npos) return reply->body;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

}  // namespace qf::web_test
