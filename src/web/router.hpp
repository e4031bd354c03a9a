#pragma once

// The route table: per route its path, the methods it takes, how it reads the body and the handler;
// and which route a request's method and target reach, before any handler runs.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "web/http_answer.hpp"
#include "web/web_state.hpp"
#include "web/work_queue.hpp"

namespace qf {

enum class RouteId : std::uint8_t { Index, Library, Progress, Download, ToggleWatched, Rescan };

enum class Method : std::uint8_t { Get, Head, Post, Other };

enum class RouteMethods : std::uint8_t { GetAndHead, Post };

// How a route takes the request body. Every body is bounded by kDownloadBodyLimit (body_reader.hpp).
enum class BodyPolicy : std::uint8_t {
  // Read and dropped, so that the next request on the connection can be found; one over the bound
  // ends the connection after the answer.
  Drop,
  // Read whole for the handler after the media type was found to be JSON (415 otherwise); one over
  // the bound is answered 413.
  Json,
};

// What a handler gets of its request.
struct RouteCall {
  std::shared_ptr<WebState> state;
  WorkQueue& work;   // the threads for database work and rescans
  std::string id;    // the path parameter, percent-decoded
  std::string body;  // BodyPolicy::Json only
  Reply reply;
};

using RouteHandler = void (*)(RouteCall call);

struct Route {
  std::string_view path;  // for a route with a path parameter, what precedes it
  RouteId id;
  RouteMethods methods;
  BodyPolicy body;
  RouteHandler handler;
};

[[nodiscard]] const Route& route(RouteId id);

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
