/*
 * Decides which route a request reaches by reducing its target to a path and scanning one constant
 * table in order. match_route checks the path first, then the method, and decodes the path
 * parameter last. Its result carries the route's id, which route() turns back into a table row by
 * plain indexing. routing_answer does that to fill in Allow, so the table's order must follow the
 * enum.
 */
#include "web/router.hpp"

#include <array>
#include <cstddef>
#include <utility>

#include "text.hpp"
#include "web/handlers.hpp"

namespace qf {
namespace {

// Used by the table row and by match_route, so both agree on where the id starts. The closing
// slash belongs to the prefix.
constexpr std::string_view kWatchedPrefix = "/api/watched/";

// Registered in this order; each route's place is its id.
constexpr std::array<Route, 6> kRoutes{{
    {"/", RouteId::Index, RouteMethods::GetAndHead, BodyPolicy::Drop, serve_index},
    {"/api/library", RouteId::Library, RouteMethods::GetAndHead, BodyPolicy::Drop, serve_library},
    {"/api/progress", RouteId::Progress, RouteMethods::GetAndHead, BodyPolicy::Drop, serve_progress},
    {"/api/download", RouteId::Download, RouteMethods::Post, BodyPolicy::Json, serve_download},
    {kWatchedPrefix, RouteId::ToggleWatched, RouteMethods::Post, BodyPolicy::Drop, serve_toggle_watched},
    {"/api/rescan", RouteId::Rescan, RouteMethods::Post, BodyPolicy::Drop, serve_rescan},
}};
// Rescan is the last enumerator, so 5 + 1 = 6 rows are expected.
static_assert(kRoutes.size() == static_cast<std::size_t>(RouteId::Rescan) + 1);
// Runs at compile time: a row out of its enum position stops the build instead of making route()
// return another route's row.
constexpr bool routes_follow_enum() {
  for (std::size_t i = 0; i < kRoutes.size(); ++i) {
    if (static_cast<std::size_t>(kRoutes[i].id) != i) return false;
  }
  return true;
}
static_assert(routes_follow_enum(), "route() looks routes up by their id");

// Returns -1 for anything but a hex digit; percent_decode tests for that before it does arithmetic
// with the value.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equal_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

}  // namespace

// The index has no range check, so the id must be one of the enumerators.
const Route& route(RouteId id) { return kRoutes[static_cast<std::size_t>(id)]; }

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a trailing "%4" is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      // For "%2F" this is 2 * 16 + 15 = 47, the slash.
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      // Skipping the digits means decoded output is not decoded again: "%2541" becomes "%41", not
      // "A".
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string_view target_path(std::string_view target) {
  for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (starts_with_ignoring_case(target, scheme)) {
      target.remove_prefix(scheme.size());
      const auto slash = target.find_first_of("/?");
      target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
      if (target.front() == '?') return "/";
      break;
    }
  }
  return target.substr(0, target.find('?'));
}

RouteMatch match_route(Method method, std::string_view target) {
  const std::string_view path = target_path(target);
  const Route* entry = nullptr;
  std::string_view segment;
  for (const auto& candidate : kRoutes) {
    if (candidate.id == RouteId::ToggleWatched) {
      if (!path.starts_with(kWatchedPrefix)) continue;
      segment = path.substr(kWatchedPrefix.size());
      // Tested before decoding: "/api/watched/a/b" does not match, while "a%2Fb" is one segment
      // and yields the id "a/b".
      if (segment.empty() || segment.find('/') != std::string_view::npos) continue;
      entry = &candidate;
      break;
    }
    if (path == candidate.path) {
      entry = &candidate;
      break;
    }
  }
  if (entry == nullptr) return RouteMatch{};
  const bool allowed = entry->methods == RouteMethods::GetAndHead
                           ? (method == Method::Get || method == Method::Head)
                           : method == Method::Post;
  // The id goes along because routing_answer needs the row to name the permitted methods.
  if (!allowed) return RouteMatch{RouteMatch::Outcome::MethodNotAllowed, entry->id, {}};
  if (entry->id != RouteId::ToggleWatched) return RouteMatch{RouteMatch::Outcome::Found, entry->id, {}};
  std::string id = percent_decode(segment);
  // Only the decoded bytes can show this: "%FF" is plain ASCII until it is decoded.
  if (!is_valid_utf8(id)) return RouteMatch{RouteMatch::Outcome::BadParameter, entry->id, {}};
  return RouteMatch{RouteMatch::Outcome::Found, entry->id, std::move(id)};
}

HttpAnswer routing_answer(const RouteMatch& match) {
  switch (match.outcome) {
    case RouteMatch::Outcome::MethodNotAllowed: {
      const bool is_get = route(match.route).methods == RouteMethods::GetAndHead;
      return HttpAnswer{.status = 405, .allow = is_get ? "GET,HEAD" : "POST"};
    }
    case RouteMatch::Outcome::BadParameter:
      return text_answer(400, "Invalid URL: Invalid UTF-8 in `id`");
    case RouteMatch::Outcome::NotFound:
    case RouteMatch::Outcome::Found:
      break;
  }
  return HttpAnswer{.status = 404};
}

}  // namespace qf
