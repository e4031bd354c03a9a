#include "app/position_poller.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "app/support/harness.hpp"
#include "unique_fd.hpp"

namespace qf {
namespace {

using namespace std::chrono_literals;

std::vector<PositionUpdate> drain(Receiver<PositionUpdate>& rx) {
  std::vector<PositionUpdate> out;
  for (;;) {
    auto [status, value] = rx.try_recv();
    if (status != RecvStatus::Value) break;
    out.push_back(*value);
  }
  return out;
}

TEST(PositionRequest, IsTheFortyByteGetPropertyLine) {
  EXPECT_EQ(kPositionRequest, std::string_view("{\"command\":[\"get_property\",\"time-pos\"]}\n"));
  EXPECT_EQ(kPositionRequest.size(), 40u);
}

TEST(SendPositionsFromReply, OnlyLinesWithNumericDataSend) {
  const struct {
    std::string reply;
    std::vector<double> sent;
  } cases[] = {
      {"{\"data\":12.5,\"request_id\":0,\"error\":\"success\"}\n", {12.5}},
      {"{\"data\":42}\n", {42.0}},
      {"{\"event\":\"playback-restart\"}\n{\"data\":3.25,\"error\":\"success\"}\n", {3.25}},
      {"{\"data\":null,\"error\":\"property unavailable\"}\n", {}},
      {"{\"data\":\"12\"}\n{\"data\":true}\n[1,2]\n", {}},
      {"not json\n\n{\"data\":1}", {1.0}},
      {std::string("{\"data\":\xff}\n{\"data\":2}\n"), {2.0}},
      {"{\"data\":1.5", {}},  // cut off by the end of a read
      {"{\"data\":-0.5}\n{\"data\":7e2}\n", {-0.5, 700.0}},
      // A piece counts only when the whole of it is one JSON value.
      {"{\"data\":22.0} trailing\n{\"data\":3}\n", {3.0}},
      {"{\"data\":22.0,}\n", {}},
      {"{\"data\":22.0}{\"data\":1}\n", {}},
      {"{\"x\":[1,],\"data\":4}\n", {}},
      {"{\"error\":\"success\",\"data\":8} \t\r\n", {8.0}},
  };
  for (const auto& c : cases) {
    auto [tx, rx] = make_channel<PositionUpdate>();
    EXPECT_TRUE(send_positions_from_reply(c.reply, "vid", tx));
    std::vector<PositionUpdate> expected;
    for (double d : c.sent) expected.emplace_back("vid", d);
    EXPECT_EQ(drain(rx), expected) << c.reply;
  }
}

TEST(SendPositionsFromReply, FalseOnceTheReceiverIsGone) {
  auto [tx, rx] = make_channel<PositionUpdate>();
  { auto gone = std::move(rx); }
  EXPECT_FALSE(send_positions_from_reply("{\"data\":1}\n", "vid", tx));
  EXPECT_TRUE(
      send_positions_from_reply("{\"event\":\"x\"}\n", "vid", tx));  // nothing to send, nothing failed
}

// A player stand-in listening on a Unix socket in a temporary folder.
class FakePlayerSocket {
 public:
  FakePlayerSocket() : dir_("qf-ipc"), path_(dir_.path() / "p.sock") {
    listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(listener_.get(), 4), 0);
  }
  const std::filesystem::path& path() const { return path_; }
  UniqueFd accept_one() { return UniqueFd(::accept(listener_.get(), nullptr, nullptr)); }

 private:
  testing::TempDir dir_;
  std::filesystem::path path_;
  UniqueFd listener_;
};

const PollerTiming kFast{
    .connect_tries = 20, .connect_wait = 10ms, .read_timeout = 100ms, .round_wait = 20ms};

// One request: exactly its bytes, so two requests that the stream joined under load are
// read one at a time. Bounded by a receive timeout; what arrived before an end or error.
std::string read_request(int fd) {
  timeval tv{30, 0};
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string got;
  char buf[kPositionRequest.size()];
  while (got.size() < kPositionRequest.size()) {
    const ssize_t n = ::recv(fd, buf, kPositionRequest.size() - got.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// Waits (bounded) until `count` updates have arrived, and returns them all.
std::vector<PositionUpdate> wait_for_updates(Receiver<PositionUpdate>& rx, std::size_t count) {
  std::vector<PositionUpdate> got;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
    for (auto& u : drain(rx)) got.push_back(std::move(u));
    if (got.size() < count) std::this_thread::sleep_for(5ms);
  }
  return got;
}

TEST(RunPositionPoller, AsksEachRoundSendsAnswersAndEndsWhenThePlayerCloses) {
  FakePlayerSocket player;
  auto [tx, rx] = make_channel<PositionUpdate>();
  // The GUI is woken after each answer, never before one.
  std::atomic<int> wakes{0};
  std::thread poller(
      [&, tx = tx] { run_position_poller(player.path(), "vid", tx, kFast, [&] { ++wakes; }); });
  {
    UniqueFd conn = player.accept_one();
    ASSERT_TRUE(conn);
    EXPECT_EQ(read_request(conn.get()), kPositionRequest);
    const std::string first = "{\"event\":\"pause\"}\n{\"data\":10.5,\"error\":\"success\"}\n";
    ASSERT_EQ(::send(conn.get(), first.data(), first.size(), 0), static_cast<ssize_t>(first.size()));
    EXPECT_EQ(read_request(conn.get()), kPositionRequest);
    // No answer in this round: the read times out and the next round asks again.
    EXPECT_EQ(read_request(conn.get()), kPositionRequest);
    EXPECT_GE(wakes, 1);
    const std::string third = "{\"data\":11}\n";
    ASSERT_EQ(::send(conn.get(), third.data(), third.size(), 0), static_cast<ssize_t>(third.size()));
    // A slow machine may let the poller's read time out before the answer is there; it
    // then reads it a round later, so close only once both answers have come through.
    EXPECT_EQ(wait_for_updates(rx, 2), (std::vector<PositionUpdate>{{"vid", 10.5}, {"vid", 11.0}}));
  }  // the player closes the connection
  poller.join();
  EXPECT_TRUE(drain(rx).empty());
  EXPECT_GE(wakes, 2);  // one per read that brought an answer: two, or more when one came in pieces
}

TEST(RunPositionPoller, EndsAtTheNextSendOnceTheReceiverIsDropped) {
  FakePlayerSocket player;
  auto [tx, rx] = make_channel<PositionUpdate>();
  std::thread poller([&, tx = tx] { run_position_poller(player.path(), "vid", tx, kFast); });
  UniqueFd conn = player.accept_one();
  ASSERT_TRUE(conn);
  { auto gone = std::move(rx); }
  const std::string answer = "{\"data\":1}\n";
  for (int i = 0; i < 100; ++i) {
    if (read_request(conn.get()).empty()) break;  // the poller closed its end
    (void)::send(conn.get(), answer.data(), answer.size(), MSG_NOSIGNAL);
  }
  poller.join();  // returns: the failed send ended the thread
}

TEST(RunPositionPoller, GivesUpAfterItsConnectionTries) {
  const testing::TempDir dir("qf-ipc");
  auto [tx, rx] = make_channel<PositionUpdate>();
  const PollerTiming timing{.connect_tries = 3, .connect_wait = 5ms, .read_timeout = 50ms, .round_wait = 5ms};
  const auto start = std::chrono::steady_clock::now();
  run_position_poller(dir.path() / "missing.sock", "vid", tx, timing);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 15ms);  // it waited before each of the three tries
  // A path longer than a Unix socket address can hold never connects either.
  run_position_poller(dir.path() / std::string(200, 'x'), "vid", tx, timing);
  EXPECT_TRUE(drain(rx).empty());
}

}  // namespace
}  // namespace qf
