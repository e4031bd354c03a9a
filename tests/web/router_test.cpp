/*
 * Checks how a method and a request target turn into a RouteMatch, and how an unsuccessful match
 * turns into an HTTP answer. The table of cases fixes the path rules, the next test feeds
 * match_route's result straight into routing_answer, and the last tests percent_decode alone.
 */
#include "web/router.hpp"

#include <gtest/gtest.h>

namespace qf {
namespace {

using Outcome = RouteMatch::Outcome;

struct RouteCase {
  Method method;
  std::string_view target;
  Outcome outcome;
  RouteId route;
  std::string_view id;
};

TEST(Router, MatchesExactPathsAndMethods) {
  // The query is cut off and an absolute URL is reduced to its path, while letter case and a
  // trailing slash count. An id is split off before it is decoded: "a%2Fb" is one segment and
  // gives "a/b", but a literal "a/b" matches nothing. Broken escapes stay as they are; decoded
  // bytes that aren't UTF-8, such as %FF, give BadParameter.
  const RouteCase cases[] = {
      {Method::Get, "/", Outcome::Found, RouteId::Index, ""},
      {Method::Head, "/", Outcome::Found, RouteId::Index, ""},
      {Method::Get, "/?x=1", Outcome::Found, RouteId::Index, ""},
      {Method::Get, "/api/library", Outcome::Found, RouteId::Library, ""},
      {Method::Get, "/api/library?page=2", Outcome::Found, RouteId::Library, ""},
      {Method::Get, "http://localhost:8080/api/library", Outcome::Found, RouteId::Library, ""},
      {Method::Head, "/api/progress", Outcome::Found, RouteId::Progress, ""},
      {Method::Post, "/api/download", Outcome::Found, RouteId::Download, ""},
      {Method::Post, "/api/rescan", Outcome::Found, RouteId::Rescan, ""},
      {Method::Post, "/api/watched/abc", Outcome::Found, RouteId::ToggleWatched, "abc"},
      {Method::Post, "/api/watched/abc%20def", Outcome::Found, RouteId::ToggleWatched, "abc def"},
      {Method::Post, "/api/watched/a+b", Outcome::Found, RouteId::ToggleWatched, "a+b"},
      {Method::Post, "/api/watched/a%2Fb%zz%4", Outcome::Found, RouteId::ToggleWatched, "a/b%zz%4"},
      {Method::Post, "/api/watched/%C3%A9?q", Outcome::Found, RouteId::ToggleWatched, "é"},
      {Method::Post, "/api/watched/%FF", Outcome::BadParameter, RouteId::ToggleWatched, ""},
      {Method::Get, "/api/watched/abc", Outcome::MethodNotAllowed, RouteId::ToggleWatched, ""},
      {Method::Post, "/", Outcome::MethodNotAllowed, RouteId::Index, ""},
      {Method::Other, "/api/library", Outcome::MethodNotAllowed, RouteId::Library, ""},
      {Method::Get, "/api/rescan", Outcome::MethodNotAllowed, RouteId::Rescan, ""},
      {Method::Head, "/api/download", Outcome::MethodNotAllowed, RouteId::Download, ""},
      {Method::Get, "/api/library/", Outcome::NotFound, RouteId::Index, ""},
      {Method::Get, "/API/library", Outcome::NotFound, RouteId::Index, ""},
      {Method::Post, "/api/watched/", Outcome::NotFound, RouteId::Index, ""},
      {Method::Post, "/api/watched/a/b", Outcome::NotFound, RouteId::Index, ""},
      {Method::Post, "/api/watched/a/", Outcome::NotFound, RouteId::Index, ""},
      {Method::Get, "*", Outcome::NotFound, RouteId::Index, ""},
      {Method::Get, "", Outcome::NotFound, RouteId::Index, ""},
  };
  for (const auto& c : cases) {
    const RouteMatch match = match_route(c.method, c.target);
    EXPECT_EQ(match.outcome, c.outcome) << c.target;
    // RouteId::Index in the NotFound rows is just a filler, so the route isn't compared there. The
    // id is compared in all rows and must be empty unless a route was found.
    if (c.outcome != Outcome::NotFound) {
      EXPECT_EQ(match.route, c.route) << c.target;
    }
    EXPECT_EQ(match.id, c.id) << c.target;
  }
}

TEST(Router, AnswersForUnmatchedRequests) {
  // The last member lists the methods that a 405 answer allows. %C3 starts a two-byte UTF-8
  // sequence that never ends, hence the 400.
  EXPECT_EQ(routing_answer(match_route(Method::Get, "/nope")), (HttpAnswer{404, {}, {}, {}}));
  EXPECT_EQ(routing_answer(match_route(Method::Post, "/")), (HttpAnswer{405, {}, {}, "GET,HEAD"}));
  EXPECT_EQ(routing_answer(match_route(Method::Get, "/api/download")), (HttpAnswer{405, {}, {}, "POST"}));
  EXPECT_EQ(routing_answer(match_route(Method::Post, "/api/watched/%C3")),
            text_answer(400, "Invalid URL: Invalid UTF-8 in `id`"));
}

TEST(Router, PercentDecoding) {
  // %41, %62 and %2b give "A", "b" and "+". A literal plus stays a plus, not a space, and a
  // percent sign without two hex digits is kept.
  EXPECT_EQ(percent_decode("%41%62%2b+%"), "Ab++%");
  EXPECT_EQ(percent_decode("%g1%1"), "%g1%1");
  EXPECT_EQ(percent_decode(""), "");
}

}  // namespace
}  // namespace qf
