#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qf {

// The kind of a download address. `channel` holds the segment for Kind::Channel only.
struct UrlKind {
  enum class Kind : std::uint8_t { Video, Playlist, Channel, Other };
  Kind kind = Kind::Other;
  std::string channel;

  [[nodiscard]] static UrlKind video() { return {Kind::Video, {}}; }
  [[nodiscard]] static UrlKind playlist() { return {Kind::Playlist, {}}; }
  [[nodiscard]] static UrlKind channel_named(std::string segment) {
    return {Kind::Channel, std::move(segment)};
  }
  [[nodiscard]] static UrlKind other() { return {Kind::Other, {}}; }
  bool operator==(const UrlKind&) const = default;
};

[[nodiscard]] UrlKind classify_url(std::string_view address);

// Why a trimmed address cannot be handed to yt-dlp, or none. A NUL would cut the argument short:
// yt-dlp would download, and write into a folder named after, a part of what the job shows.
[[nodiscard]] std::optional<std::string_view> download_address_fault(std::string_view address);

// The segment after the first occurrence of `marker`, up to '/', '?', '&' or '#'; none when empty.
[[nodiscard]] std::optional<std::string_view> segment_after(std::string_view text, std::string_view marker);

}  // namespace qf
