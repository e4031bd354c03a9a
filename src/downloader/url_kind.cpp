#include "downloader/url_kind.hpp"

#include <array>

namespace qf {

std::optional<std::string_view> segment_after(std::string_view text, std::string_view marker) {
  const auto at = text.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  auto rest = text.substr(at + marker.size());
  // The stop characters are ASCII, so a byte search never splits a multi-byte character.
  rest = rest.substr(0, rest.find_first_of("/?&#"));
  if (rest.empty()) return std::nullopt;
  return rest;
}

UrlKind classify_url(std::string_view address) {
  if (address.find("playlist?list=") != std::string_view::npos) return UrlKind::playlist();
  // Tried in this fixed order, not by where they stand in the address.
  constexpr std::array<std::string_view, 3> channel_markers{"/@", "/channel/", "/c/"};
  for (const auto marker : channel_markers) {
    const auto segment = segment_after(address, marker);
    if (segment && *segment != "." && *segment != "..") return UrlKind::channel_named(std::string(*segment));
  }
  if (address.find("watch?v=") != std::string_view::npos ||
      address.find("youtu.be/") != std::string_view::npos) {
    return UrlKind::video();
  }
  return UrlKind::other();
}

std::optional<std::string_view> download_address_fault(std::string_view address) {
  if (address.find('\0') != std::string_view::npos) return "URL contains a NUL character";
  return std::nullopt;
}

}  // namespace qf
