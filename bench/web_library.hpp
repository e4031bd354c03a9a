#pragma once

// What the web benchmarks share: a synthetic library and plain loopback HTTP.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qf::bench {

// `videos` videos in channels of 200 (half loose, half in two playlists), each a sparse media file
// beside a small info file: the web benchmarks need the library's shape, not its side files' bulk.
void make_web_library(const std::filesystem::path& root, int videos);

void write_text(const std::filesystem::path& path, const std::string& text);

// A fresh folder under the system's temporary folder, readable by others (nginx may run as nobody).
[[nodiscard]] std::filesystem::path make_bench_dir(const char* name);

struct Reply {
  int status = 0;
  std::uint64_t body_bytes = 0;
  std::string body_start;  // the first few kilobytes
};

// One request on a connection of its own to 127.0.0.1:`port`; nothing when it fails.
[[nodiscard]] std::optional<Reply> http_request(std::uint16_t port, const std::string& method,
                                                const std::string& target);

}  // namespace qf::bench
