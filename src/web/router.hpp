#pragma once

// Which route a request's method and target reach, before any handler runs.

#include <cstdint>
#include <string>
#include <string_view>

#include "web/http_answer.hpp"

namespace qf {

enum class RouteId : std::uint8_t { Index, Library, Progress, Download, ToggleWatched, Rescan };

enum class Method : std::uint8_t { Get, Head, Post, Other };

struct RouteMatch {
  enum class Outcome : std::uint8_t { Found, NotFound, MethodNotAllowed, BadParameter };
  Outcome outcome = Outcome::NotFound;
  RouteId route = RouteId::Index;
  std::string id;  // percent-decoded, for ToggleWatched
  bool operator==(const RouteMatch&) const = default;
};

// Every "%" with two hex digits becomes that byte; anything else, "+" included, stays.
[[nodiscard]] std::string percent_decode(std::string_view text);

// The path of a request target: the query dropped, an absolute form reduced to its path.
[[nodiscard]] std::string_view target_path(std::string_view target);

[[nodiscard]] RouteMatch match_route(Method method, std::string_view target);

// The answer for a match that is not Found: 404, 405 with Allow, or 400 for an id that is not UTF-8.
[[nodiscard]] HttpAnswer routing_answer(const RouteMatch& match);

}  // namespace qf
