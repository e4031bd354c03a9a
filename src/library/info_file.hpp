#pragma once

// Reading yt-dlp info files: the video's duration and the channel facts.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>

#include "library/model.hpp"

namespace qf {

// What one info file yields; `meta` is absent when the file could not be read or parsed.
struct InfoFacts {
  std::optional<double> duration_secs;
  std::optional<ChannelMeta> meta;
};

// Larger info files count as unreadable and are not read: yt-dlp's are well under a megabyte, and
// one huge file must not take a scan's memory.
inline constexpr std::size_t kMaxInfoFileBytes = 64u << 20;

// One reused parser and read buffer; not shared between threads.
class InfoFileReader {
 public:
  InfoFileReader();
  ~InfoFileReader();
  InfoFileReader(InfoFileReader&&) noexcept;
  InfoFileReader& operator=(InfoFileReader&&) noexcept;
  InfoFileReader(const InfoFileReader&) = delete;
  InfoFileReader& operator=(const InfoFileReader&) = delete;

  // Reads the whole file once and parses it as strict JSON (valid UTF-8, one value, nothing after it).
  // Any failure, running out of memory included, gives no facts for this file alone.
  [[nodiscard]] InfoFacts read(const std::filesystem::path& path) noexcept;
  // The same for `name` inside the open folder `folder_fd`.
  [[nodiscard]] InfoFacts read_at(int folder_fd, const char* name) noexcept;

 private:
  InfoFacts parse_file(int folder_fd, const char* name);

  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace qf
