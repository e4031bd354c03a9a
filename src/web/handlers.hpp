#pragma once

// The six request handlers, and the route table's entries that run them: the first four run to
// their end on the serving thread; the toggle and the rescan run on the work thread, because they
// wait on SQLite and the disk.

#include <string>

#include "web/body_reader.hpp"
#include "web/http_answer.hpp"
#include "web/router.hpp"
#include "web/web_state.hpp"

namespace qf {

// The answer when the work thread already has kWorkQueueLimit jobs waiting.
inline constexpr std::string_view kWorkQueueFullText =
    "Too many requests are waiting for the database; try again later";

[[nodiscard]] HttpAnswer index_page();
[[nodiscard]] HttpAnswer api_library(WebState& state);
// The body is written into `buffer`, so that a connection can hand back the capacity of its last one.
[[nodiscard]] HttpAnswer api_progress(WebState& state, std::string buffer = {});
[[nodiscard]] HttpAnswer api_download(WebState& state, StartDownloadRequest request);
// Blocks while the database is locked. Run only on the work thread: it is the one writer of the
// watched set, so the set cannot change between the choice of the statement and its result.
[[nodiscard]] HttpAnswer api_toggle_watched(WebState& state, const std::string& id);
// Blocks for the scan; run only on the work thread. Answers through `reply` before the old library
// is freed, then gives the freed memory back to the system.
void api_rescan(WebState& state, const Reply& reply);

void serve_index(RouteCall call);
void serve_library(RouteCall call);
void serve_progress(RouteCall call);
void serve_download(RouteCall call);
void serve_toggle_watched(RouteCall call);
void serve_rescan(RouteCall call);

}  // namespace qf
