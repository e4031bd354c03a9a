/*
 * Polls a player over a Unix stream socket: each round sleeps, writes the fixed request, reads
 * once and turns the bytes into position updates on a channel. The entry function hands its
 * arguments to the polling loop, which holds the socket in a UniqueFd for as long as it runs.
 * Failures are not reported: the loop simply returns when connecting, writing, reading or sending
 * on fails, and only a read timeout lets it go on.
 */
#include "app/position_poller.hpp"

#include <simdjson.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "text.hpp"
#include "unique_fd.hpp"

namespace qf {
namespace {

UniqueFd connect_unix(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& native = path.native();
  // A path too long for sockaddr_un can never be connected to.
  if (native.size() >= sizeof addr.sun_path) return {};
  // The zeroed struct and the strict size check above leave at least one zero byte after the path,
  // so it stays terminated.
  std::memcpy(addr.sun_path, native.data(), native.size());
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  int rc;
  do {
    rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return {};
  return fd;
}

enum class WriteOutcome { Written, Failed };

// Loops because send may take only part of the request: after 15 of the 40 bytes the next call
// starts at byte 15. MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE,
// which by default ends the process.
WriteOutcome write_request(int fd) {
  std::size_t done = 0;
  while (done < kPositionRequest.size()) {
    const ssize_t n =
        ::send(fd, kPositionRequest.data() + done, kPositionRequest.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return WriteOutcome::Failed;
    done += static_cast<std::size_t>(n);
  }
  return WriteOutcome::Written;
}

}  // namespace

bool send_positions_from_reply(std::string_view bytes, const std::string& video_id,
                               const Sender<PositionUpdate>& updates) {
  // The DOM parser checks the whole piece: text after the value or a stray comma refuses it.
  simdjson::dom::parser parser;
  std::size_t start = 0;
  // For "a\nb" the pieces are "a" and "b"; the last one sets start to size + 1, which ends the
  // loop.
  while (start <= bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view piece = bytes.substr(start, end - start);
    start = end + 1;
    if (piece.empty() || !is_valid_utf8(piece)) continue;
    simdjson::dom::element root;
    if (parser.parse(simdjson::padded_string(piece)).get(root) != simdjson::SUCCESS) continue;
    simdjson::dom::object object;
    if (root.get_object().get(object) != simdjson::SUCCESS) continue;
    simdjson::dom::element data;
    if (object.at_key("data").get(data) != simdjson::SUCCESS) continue;
    double seconds = 0.0;
    switch (data.type()) {
      case simdjson::dom::element_type::INT64:
        seconds = static_cast<double>(data.get_int64().value_unsafe());
        break;
      case simdjson::dom::element_type::UINT64:
        seconds = static_cast<double>(data.get_uint64().value_unsafe());
        break;
      case simdjson::dom::element_type::DOUBLE:
        seconds = data.get_double().value_unsafe();
        break;
      default:
        // Goes on with the next line of the outer loop; a null or string value sends nothing.
        continue;
    }
    if (!updates.send(PositionUpdate{video_id, seconds})) return false;
  }
  return true;
}

void run_position_poller(const std::filesystem::path& socket_path, const std::string& video_id,
                         const Sender<PositionUpdate>& updates, const PollerTiming& timing,
                         const std::function<void()>& wake) {
  UniqueFd fd;
  for (int attempt = 0; attempt < timing.connect_tries && !fd; ++attempt) {
    std::this_thread::sleep_for(timing.connect_wait);
    fd = connect_unix(socket_path);
  }
  if (!fd) return;
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timing.read_timeout.count() / 1000);
  // The part below a second goes into microseconds: 1500 ms gives 1 s and 500000 µs.
  tv.tv_usec = static_cast<suseconds_t>((timing.read_timeout.count() % 1000) * 1000);
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

  char buffer[4096];
  for (;;) {
    std::this_thread::sleep_for(timing.round_wait);
    if (write_request(fd.get()) != WriteOutcome::Written) return;
    ssize_t n;
    do {
      n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    } while (n < 0 && errno == EINTR);
    // A timeout keeps the connection: a late answer is picked up by a later round's read, possibly
    // together with the next one.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return;
    if (!send_positions_from_reply(std::string_view(buffer, static_cast<std::size_t>(n)), video_id, updates))
      return;
    if (wake) wake();
  }
}

void position_poller_entry(PositionPollerArgs args) {
  run_position_poller(args.socket_path, args.video_id, args.updates, args.timing, args.wake);
}

}  // namespace qf
