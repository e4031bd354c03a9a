#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "web/support/web_test_support.hpp"

namespace qf {
namespace {

using namespace qf::web_test;
using namespace std::chrono_literals;

// Googletest builds a new fixture object per test, so watched marks or files left by one test
// don't reach the next. A server made in a test body is destroyed before `work_`, so its library
// outlives it.
class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override { write_fixture_library(work_.path() / "channels"); }
  [[nodiscard]] Config config() const { return config_with_directory(work_.path() / "channels"); }
  TempDir work_;
};

// Searches the whole stream, bodies included, so it counts right only while no body holds
// "HTTP/1.". When no line end follows, `npos - at` is still at least the rest of the stream, and
// substr stops at the end.
std::vector<std::string> status_lines(const std::string& stream) {
  std::vector<std::string> lines;
  for (auto at = stream.find("HTTP/1."); at != std::string::npos; at = stream.find("HTTP/1.", at + 1)) {
    lines.push_back(stream.substr(at, stream.find("\r\n", at) - at));
  }
  return lines;
}

// Sends `request` on a connection of its own; all the server sent until it closed.
std::optional<std::string> exchange(std::uint16_t port, const std::string& request) {
  auto raw = RawConnection::connect(port);
  // A failed connect, a failed send and a connection still open after 10 s all give nullopt, so
  // callers assert has_value() before looking at the text.
  if (!raw || !raw->send(request)) return std::nullopt;
  return raw->read_until_closed(10s);
}

struct Continued {
  std::string interim;                // what came before the body was sent
  std::optional<std::string> answer;  // the rest, until the server closed
};

// Sends `head`, which asks for 100-continue, and `body` only once the interim answer came.
Continued send_after_continue(std::uint16_t port, const std::string& head, const std::string& body) {
  Continued result;
  auto raw = RawConnection::connect(port);
  if (!raw || !raw->send(head)) return result;
  char interim[64] = {};
  ssize_t n = 0;
  // One recv is enough: the body is still unsent, so the interim answer, 25 bytes with its blank
  // line, is all the server should have to say. Silence ends in the receive timeout set by
  // RawConnection::connect, and then both members stay empty.
  do {
    n = ::recv(raw->fd(), interim, sizeof interim - 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return result;
  result.interim.assign(interim, static_cast<std::size_t>(n));
  if (raw->send(body)) result.answer = raw->read_until_closed(10s);
  return result;
}

// Goes through fetch, hence a new connection per call, so it also proves that the server still
// accepts clients. The prefix holds only if "Alpha" is listed first.
bool library_answers(std::uint16_t port) {
  auto reply = fetch(port, "GET", "/api/library");
  return reply && reply->status == 200 && reply->body.starts_with(R"({"channels":[{"name":"Alpha")");
}

TEST_F(ConnectionTest, PipelinedRequestsAreAnsweredInOrder) {
  TestServer server(config());
  // All five requests leave in one send. The 404 in the middle must not end the connection, and
  // the unused body "abc" must be consumed, or it would be read as the start of the HEAD request.
  // The closing request comes last so that the read ends.
  auto stream = exchange(server.port(),
                         "GET /api/progress HTTP/1.1\r\nHost: x\r\n\r\n"
                         "POST /api/watched/p1 HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"
                         "GET /nope HTTP/1.1\r\nHost: x\r\n\r\n"
                         "POST /api/watched/p1 HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc"
                         "HEAD / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(stream.has_value());
  EXPECT_EQ(status_lines(*stream),
            (std::vector<std::string>{"HTTP/1.1 200 OK", "HTTP/1.1 200 OK", "HTTP/1.1 404 Not Found",
                                      "HTTP/1.1 200 OK", "HTTP/1.1 200 OK"}));
  // Both POSTs toggle the same id, first on, then off. The blank line in the search text ties the
  // word to the start of a body, so "unwatched" can't match as "watched", and comparing the
  // positions proves the order.
  const auto watched = stream->find("\r\n\r\nwatched");
  const auto unwatched = stream->find("\r\n\r\nunwatched");
  ASSERT_NE(watched, std::string::npos);
  ASSERT_NE(unwatched, std::string::npos);
  EXPECT_LT(watched, unwatched);
  EXPECT_NE(stream->find("Connection: close"), std::string::npos);
}

TEST_F(ConnectionTest, Http10ClosesUnlessAskedToKeepAlive) {
  TestServer server(config());
  auto once = exchange(server.port(), "GET /api/progress HTTP/1.0\r\n\r\n");
  ASSERT_TRUE(once.has_value());
  EXPECT_TRUE(once->starts_with("HTTP/1.0 200 OK\r\n"));
  EXPECT_TRUE(once->ends_with("\r\n\r\n{\"jobs\":[]}"));

  // The first request asks to stay open and the second doesn't, so two status lines show that the
  // connection survived one answer and closed after the next.
  auto twice = exchange(server.port(),
                        "GET /api/progress HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"
                        "GET /api/progress HTTP/1.0\r\n\r\n");
  ASSERT_TRUE(twice.has_value());
  EXPECT_EQ(status_lines(*twice), (std::vector<std::string>{"HTTP/1.0 200 OK", "HTTP/1.0 200 OK"}));
  EXPECT_NE(twice->find("Connection: keep-alive"), std::string::npos);
}

TEST_F(ConnectionTest, BodiesByChunksAndAfterContinue) {
  TestServer server(config());
  // Two chunks of one byte each, "{" and "}", must be joined to "{}" before parsing; the error at
  // column 2 shows that the parser saw both.
  auto reply =
      exchange(server.port(),
               "POST /api/download HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
               "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n1\r\n{\r\n1\r\n}\r\n0\r\n\r\n");
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->starts_with("HTTP/1.1 422 Unprocessable Entity\r\n")) << *reply;
  EXPECT_TRUE(reply->ends_with("missing field `url` at line 1 column 2"));

  // A chunked body over the bound is refused once it passes the bound.
  std::string request =
      "POST /api/download HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nTransfer-Encoding: "
      "chunked\r\n\r\n";
  // 1 << 20 is 1048576, or 100000 in hex, which is the size line put before the chunk. Three
  // chunks make 3 MiB, and no closing zero chunk follows, so the refusal can't come from having
  // reached the end of the body.
  const std::string chunk(1 << 20, ' ');
  for (int i = 0; i < 3; ++i) request += "100000\r\n" + chunk + "\r\n";
  auto refused = exchange(server.port(), request);
  ASSERT_TRUE(refused.has_value());
  EXPECT_TRUE(refused->starts_with("HTTP/1.1 413 Payload Too Large\r\n")) << refused->substr(0, 100);
  EXPECT_TRUE(refused->ends_with("Failed to buffer the request body: length limit exceeded"));

  struct ContinueCase {
    std::string head;
    std::string body;
    std::string starts;
    std::string ends;
  };
  const ContinueCase continued[] = {
      {"POST /api/download HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
       "Content-Length: 2\r\nExpect: 100-continue\r\nConnection: close\r\n\r\n",
       "[]", "HTTP/1.1 422 ", ""},
      // A body that a route ignores is awaited the same way, then dropped.
      {"POST /api/rescan HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n"
       "Expect: 100-continue\r\nConnection: close\r\n\r\n",
       "hello", "HTTP/1.1 200 OK\r\n", "\r\n\r\nrescanned"},
  };
  for (const auto& c : continued) {
    SCOPED_TRACE(c.head.substr(0, c.head.find('\r')));
    const auto got = send_after_continue(server.port(), c.head, c.body);
    EXPECT_EQ(got.interim, "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(got.answer.has_value());
    EXPECT_TRUE(got.answer->starts_with(c.starts)) << *got.answer;
    EXPECT_TRUE(got.answer->ends_with(c.ends)) << *got.answer;
  }
}

// Requests whose framing or host a proxy in front could read otherwise, and heads that cannot be
// parsed: each is answered with its reason, and nothing after it on the connection is read.
TEST_F(ConnectionTest, RequestsTheStandardRefusesAreAnsweredThenClosed) {
  struct Case {
    std::string name;
    std::string request;
    std::string status;  // the whole status line
    std::string text;    // the answer's body
  };
  const std::string post = "POST /api/rescan HTTP/1.1\r\nHost: x\r\n";
  const std::string smuggled = "GET /api/progress HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string bad = "HTTP/1.1 400 Bad Request";
  const std::string together = "Transfer-Encoding together with Content-Length";
  const std::string not_final = "Transfer-Encoding other than a final chunked";
  std::string many_headers = "GET / HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; i < 10'000; ++i) many_headers += "X-" + std::to_string(i) + ": y\r\n";
  const Case cases[] = {
      {"unknown coding and a length",
       post + "Transfer-Encoding: xchunked\r\nContent-Length: 11\r\n\r\nhello world" + smuggled, bad,
       together},
      {"chunked, then a length",
       post + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n0\r\n\r\n" + smuggled, bad, together},
      {"a length, then chunked",
       post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled, bad, together},
      {"identity coding", post + "Transfer-Encoding: identity\r\n\r\n" + smuggled, bad, not_final},
      {"chunked not last", post + "Transfer-Encoding: chunked, gzip\r\n\r\n0\r\n\r\n", bad, not_final},
      {"chunked twice in a list", post + "Transfer-Encoding: chunked, chunked\r\n\r\n0\r\n\r\n", bad,
       not_final},
      {"chunked in two headers",
       post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", bad, not_final},
      {"a coding not implemented", post + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n",
       "HTTP/1.1 501 Not Implemented", "Transfer coding not implemented: gzip"},
      {"two lengths", post + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", bad,
       "Differing Content-Length values"},
      {"two lengths in a list", post + "Content-Length: 3, 4\r\n\r\nabcd", bad,
       "Differing Content-Length values"},
      {"no Host", "GET /api/progress HTTP/1.1\r\n\r\n", bad, "Missing Host header"},
      {"two Hosts", "GET /api/progress HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n", "HTTP/1.0 400 Bad Request",
       "More than one Host header"},
      {"a 1 MiB header line", "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(1 << 20, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large", "Request header fields too large"},
      {"10,000 headers", many_headers + "\r\n", "HTTP/1.1 431 Request Header Fields Too Large",
       "Request header fields too large"},
      {"bare line feeds", "GET /api/progress HTTP/1.1\nHost: x\n\n", bad, "Malformed request: bad version"},
      {"an HTTP/0.9 line", "GET /\r\n\r\n", bad, "Malformed request: bad target"},
      {"garbage", "\x01\x02 this is not HTTP\r\n\r\n", bad, "Malformed request: bad method"},
      {"a broken chunk in a dropped body", post + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" + smuggled, bad,
       "Malformed request: bad chunk"},
      // Allowed, but an HTTP/1.0 message with a coding is not trusted to end where it says.
      {"HTTP/1.0 with chunked",
       "POST /api/rescan HTTP/1.0\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" +
           smuggled,
       "HTTP/1.0 200 OK", "rescanned"},
  };
  TestServer server(config());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto stream = exchange(server.port(), c.request);
    ASSERT_TRUE(stream.has_value()) << "not closed";
    EXPECT_EQ(status_lines(*stream), std::vector<std::string>{c.status}) << *stream;
    EXPECT_TRUE(stream->ends_with("\r\n\r\n" + c.text)) << *stream;
    if (c.status.find(" 200 ") == std::string::npos) {
      EXPECT_NE(stream->find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos);
    }
    // HTTP/1.0 closes unless told otherwise.
    EXPECT_EQ(stream->find("keep-alive"), std::string::npos);
    if (c.status.starts_with("HTTP/1.1")) {
      EXPECT_NE(stream->find("Connection: close\r\n"), std::string::npos);
    }
  }
  EXPECT_TRUE(library_answers(server.port()));
}

TEST_F(ConnectionTest, ThousandConcurrentKeepAliveConnectionsAreAllAnswered) {
  // Eight server threads face a thousand connections that are all open before the first request,
  // so a thread can't be tied to one connection. Both ends live in this process, which therefore
  // needs about two thousand descriptors.
  TestServer server(config(), kConnectionTimeout, 8);
  constexpr int kConnections = 1000;
  std::vector<HttpClient> clients;
  clients.reserve(kConnections);
  for (int i = 0; i < kConnections; ++i) {
    auto client = HttpClient::connect(server.port());
    ASSERT_TRUE(client.has_value()) << i << ": " << client.error().text;
    clients.push_back(std::move(*client));
  }
  constexpr int kThreads = 8;
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 2; ++round) {
        // Thread t takes clients t, t + 8, t + 16 and so on, 125 each, so no client is used by two
        // threads and none needs a lock. The second round reuses the same connections, which is
        // what tests keep-alive.
        for (int i = t; i < kConnections; i += kThreads) {
          auto reply = clients[static_cast<std::size_t>(i)].request(
              "GET", round == 0 ? "/api/progress" : "/api/library");
          if (reply && reply->status == 200) ++answered;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(answered.load(), 2 * kConnections);
}

TEST_F(ConnectionTest, MisbehavingClientsHoldUpNobody) {
  TestServer server(config(), 1s);
  auto garbage = RawConnection::connect(server.port());
  auto stalled = RawConnection::connect(server.port());
  auto silent = RawConnection::connect(server.port());
  auto deaf = RawConnection::connect(server.port());
  auto huge_header = RawConnection::connect(server.port());
  ASSERT_TRUE(garbage && stalled && silent && deaf && huge_header);
  ASSERT_TRUE(garbage->send("\x01\x02 this is not HTTP\r\n\r\n"));
  ASSERT_TRUE(stalled->send("GET /api/library HTTP/1.1\r\nHost: x\r\nX-Slow: "));
  ASSERT_TRUE(huge_header->send("GET / HTTP/1.1\r\nX-Big: " + std::string(64 * 1024, 'a') + "\r\n\r\n"));
  // Many pipelined library requests whose answers are never read fill the socket buffers.
  std::string burst;
  for (int i = 0; i < 200; ++i) burst += "GET /api/library HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_TRUE(deaf->send(burst));

  for (int i = 0; i < 20; ++i) ASSERT_TRUE(library_answers(server.port())) << i;

  // Malformed and oversized requests are refused and end their connection at once.
  auto garbage_end = garbage->read_until_closed(5s);
  ASSERT_TRUE(garbage_end.has_value());
  EXPECT_TRUE(garbage_end->starts_with("HTTP/1.1 400 Bad Request\r\n")) << *garbage_end;
  auto huge_end = huge_header->read_until_closed(5s);
  ASSERT_TRUE(huge_end.has_value());
  EXPECT_TRUE(huge_end->starts_with("HTTP/1.1 431 ")) << *huge_end;
  // Idle and stalled connections are closed by the timeout, with nothing sent.
  auto stalled_end = stalled->read_until_closed(10s);
  ASSERT_TRUE(stalled_end.has_value());
  EXPECT_TRUE(stalled_end->empty());
  auto silent_end = silent->read_until_closed(10s);
  ASSERT_TRUE(silent_end.has_value());
  EXPECT_TRUE(silent_end->empty());
  EXPECT_TRUE(library_answers(server.port()));
}

}  // namespace
}  // namespace qf
