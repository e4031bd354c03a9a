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
  [[nodiscard]] InfoFacts read(const std::filesystem::path& path);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace qf
