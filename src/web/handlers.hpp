#pragma once

// The six request handlers, and the route table's entries that run them: the first four run to
// their end on the serving thread; the toggle and the rescan run on threads of their own, because
// they wait on SQLite and the disk.

#include <span>
#include <string>
#include <vector>

#include "web/body_reader.hpp"
#include "web/http_answer.hpp"
#include "web/router.hpp"
#include "web/web_state.hpp"

namespace qf {

[[nodiscard]] HttpAnswer index_page();
[[nodiscard]] HttpAnswer api_library(WebState& state);
[[nodiscard]] HttpAnswer api_progress(WebState& state);
[[nodiscard]] HttpAnswer api_download(WebState& state, StartDownloadRequest request);
// The toggles of POST "/api/watched/:id" that wait together: toggles `ids` in their order in one transaction,
// and answers each with its own outcome; the set changes only for the statements that the commit made last.
// Blocks while the database is locked. Run only on the toggle thread: it is the one writer of single ids, so
// the set cannot change between the choice of a statement and its result but by a reload that keeps the
// change.
[[nodiscard]] std::vector<HttpAnswer> api_toggle_watched(WebState& state, std::span<const std::string> ids);
// The toggle thread's runner: the jobs waiting, answered group by group.
void run_toggles(std::vector<ToggleJob>& jobs);
// Blocks for the scan; run only on the rescan thread. Answers through `reply` once the old library
// is freed, the new document written and the freed memory given back to the system.
void api_rescan(WebState& state, const Reply& reply);

void serve_index(RouteCall call);
void serve_library(RouteCall call);
void serve_progress(RouteCall call);
void serve_download(RouteCall call);
void serve_toggle_watched(RouteCall call);
void serve_rescan(RouteCall call);

}  // namespace qf
