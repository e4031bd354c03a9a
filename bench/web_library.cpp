/*
 * Builds the surroundings of a web benchmark and talks to a server on loopback. A temporary
 * directory is made first, then filled with a synthetic tree of channels in which each media file
 * has a JSON sidecar of the same stem. The HTTP client sends one request per connection and reads
 * until the server closes it, counting the whole answer but keeping only its start.
 */
#include "web_library.hpp"

#include <fmt/core.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace qf::bench {

constexpr int kVideosPerChannel = 200;
constexpr std::size_t kKeptBytes = 4096;

// Replaces an existing file. The temporary stream is closed at the end of the statement, so
// callers can resize or read the file at once.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

void make_web_library(const fs::path& root, int videos) {
  // Rounds up: 450 videos make 3 channels, the last with 50.
  const int channels = (videos + kVideosPerChannel - 1) / kVideosPerChannel;
  for (int c = 0; c < channels; ++c) {
    const fs::path channel = root / fmt::format("Channel {:04}", c);
    for (int v = 0; v < kVideosPerChannel && c * kVideosPerChannel + v < videos; ++v) {
      // The first 100 videos lie directly in the channel; the rest alternate between "Playlist 0"
      // and "Playlist 1".
      const fs::path folder =
          v < kVideosPerChannel / 2 ? channel : channel / fmt::format("Playlist {}", v % 2);
      const std::string stem =
          fmt::format("Video number {} of channel {} with a longer title [id{:05}x{:04}]", v, c, v, c);
      const fs::path media = folder / (stem + ".mkv");
      write_text(media, "");
      // Gives the empty file a plausible, distinct size without writing any data.
      fs::resize_file(media, 1000000 + static_cast<std::uintmax_t>(v) * 1000);
      write_text(
          folder / (stem + ".info.json"),
          fmt::format(
              R"({{"id":"id{:05}x{:04}","duration":{}.5,"channel_follower_count":{},"uploader":"U{}"}})", v,
              c, 60 + v, 1000 + c, c));
    }
  }
}

fs::path make_bench_dir(const char* name) {
  // mkdtemp replaces the X's in place, so the string must be writable. It creates the directory
  // for the owner alone; the permissions are then widened so that other accounts can enter.
  std::string pattern = (fs::temp_directory_path() / fmt::format("{}-XXXXXX", name)).string();
  if (::mkdtemp(pattern.data()) == nullptr) std::exit(1);
  fs::permissions(pattern, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  return pattern;
}

std::optional<Reply> http_request(std::uint16_t port, const std::string& method, const std::string& target) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::optional<Reply> reply;
  const std::string request = fmt::format(
      "{} {} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", method, target);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    // Only the start of the answer is kept, so that a large body leaves nothing in this process's heap.
    std::string start;
    std::uint64_t bytes = 0;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // The test precedes the append, so start may pass kKeptBytes by less than one more portion.
      if (start.size() < kKeptBytes) start.append(buffer, std::min(static_cast<std::size_t>(n), kKeptBytes));
      bytes += static_cast<std::uint64_t>(n);
    }
    const auto body_at = start.find("\r\n\r\n");
    if (start.starts_with("HTTP/1.1 ") && body_at != std::string::npos) {
      // The status follows the 9 characters of "HTTP/1.1 ". With 1000 bytes received and the blank
      // line found at 120, the body size is 876.
      reply = Reply{std::atoi(start.c_str() + 9), bytes - (body_at + 4), start.substr(body_at + 4)};
    }
  }
  ::close(fd);
  return reply;
}

}  // namespace qf::bench
