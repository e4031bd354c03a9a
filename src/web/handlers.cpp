#include "web/handlers.hpp"

#include <malloc.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "database/database.hpp"
#include "downloader/downloader.hpp"
#include "downloader/url_kind.hpp"
#include "library/scanner.hpp"
#include "library/unicode_text.hpp"
#include "web/page.hpp"
#include "web/views.hpp"

namespace qf {
namespace {

// One toggle's outcome: its new state, or the text of the error that stopped it.
struct ToggleOutcome {
  bool watched = false;
  std::optional<std::string> error;
};

}  // namespace

HttpAnswer index_page() {
  return HttpAnswer{.status = 200, .content_type = kHtmlType, .body = std::string(built_in_page())};
}

HttpAnswer api_library(WebState& state) {
  // While nothing changed, every request sends the document the last one wrote.
  std::shared_ptr<const LibraryDocument> document = state.library_document();
  return HttpAnswer{.status = 200,
                    .content_type = kJsonType,
                    .shared_body = std::shared_ptr<const BodyPieces>(document, &document->pieces.body)};
}

HttpAnswer api_progress(WebState& state) {
  // While no job changed, every poll sends the document an earlier one wrote.
  std::shared_ptr<const ProgressDocument> document = state.progress_document();
  return HttpAnswer{.status = 200,
                    .content_type = kJsonType,
                    .shared_body = std::shared_ptr<const BodyPieces>(document, &document->body)};
}

HttpAnswer api_download(WebState& state, StartDownloadRequest request) {
  const std::string_view trimmed = trim_unicode_space(request.url);
  if (trimmed.empty()) return text_answer(400, "empty URL");
  if (const auto fault = download_address_fault(trimmed)) return text_answer(400, std::string(*fault));
  std::string url(trimmed);
  const UrlKind kind = classify_url(url);
  state.with_downloader(
      [&url, &kind](Downloader& downloader) { start_download(downloader, std::move(url), kind); });
  return text_answer(202, "ok");
}

std::vector<HttpAnswer> api_toggle_watched(WebState& state, std::span<const std::string> ids) {
  auto answers_all = [&ids](const std::string& text) {
    return std::vector<HttpAnswer>(ids.size(), text_answer(500, text));
  };
  auto db = open_database(state.db_path());
  if (!db) return answers_all(db.error().text);
  // One transaction for the group: one wait for another writer's lock, one sync to the disk.
  // No lock of ours is held meanwhile: library requests go on.
  if (auto begun = run_statements(*db, "BEGIN IMMEDIATE"); !begun) return answers_all(begun.error().text);
  // The state of each id after the statements so far: an id toggled twice in the group flips twice.
  std::unordered_map<std::string_view, bool> planned;
  std::vector<ToggleOutcome> outcomes;
  outcomes.reserve(ids.size());
  for (const std::string& id : ids) {
    const auto known = planned.find(id);
    const bool watched = known != planned.end() ? known->second : state.is_watched(id);
    auto done = run_id_statement(*db, watched ? kClearWatchedSql : kMarkWatchedSql, id);
    if (!done) {
      // Most failures undo only their own statement; some (a full disk, a lost lock) end the
      // transaction, and with it every statement before.
      if (!in_transaction(*db)) return answers_all(done.error().text);
      outcomes.push_back({.watched = watched, .error = std::move(done.error().text)});
      continue;
    }
    planned[id] = !watched;
    outcomes.push_back({.watched = !watched, .error = std::nullopt});
  }
  if (auto committed = run_statements(*db, "COMMIT"); !committed) {
    (void)run_statements(*db, "ROLLBACK");
    return answers_all(committed.error().text);
  }
  // The set changes only now that the table has.
  std::vector<WatchedChange> changes;
  changes.reserve(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (!outcomes[i].error) changes.push_back({.id = ids[i], .watched = outcomes[i].watched});
  }
  state.set_watched(changes);
  std::vector<HttpAnswer> answers;
  answers.reserve(ids.size());
  for (auto& outcome : outcomes) {
    answers.push_back(outcome.error ? text_answer(500, std::move(*outcome.error))
                                    : text_answer(200, outcome.watched ? "watched" : "unwatched"));
  }
  return answers;
}

void run_toggles(std::vector<ToggleJob>& jobs) {
  // Each server has one state; a group holds the jobs of one state in their order.
  for (std::size_t first = 0; first < jobs.size();) {
    std::size_t last = first;
    std::vector<std::string> ids;
    while (last < jobs.size() && jobs[last].state == jobs[first].state) ids.push_back(jobs[last++].id);
    auto answers = api_toggle_watched(*jobs[first].state, ids);
    for (std::size_t i = first; i < last; ++i) jobs[i].reply(std::move(answers[i - first]));
    first = last;
  }
}

void api_rescan(WebState& state, const Reply& reply) {
  std::vector<Channel> scanned = scan_library(state.library_root());
  // Copied here, the library's many small blocks fill the room its previous copy left in this
  // thread's heap instead of lying among the scan threads' leftovers: freeing it gives whole pages back.
  std::vector<Channel> channels = scanned;
  // Its own connection, on its own thread: a toggle never waits for a rescan.
  state.reload_watched([&state]() -> std::optional<WatchedSet> {
    auto db = open_database(state.db_path());
    if (!db) return std::nullopt;
    auto ids = load_watched_ids(*db);
    if (!ids) return std::nullopt;
    return std::move(*ids);
  });
  // The old list is freed before the answer, so that an answered rescan holds one library only.
  (void)state.replace_library(std::move(channels));
  scanned = {};
  // The page asks for the library next: written here, no serving thread has to write it.
  (void)state.library_document();
  // What the old library and the scan left goes back to the system before the answer, so that a
  // client that rescans again and again never finds more than one rescan's memory held.
  malloc_trim(0);
  reply(text_answer(200, "rescanned"));
}

void serve_index(RouteCall call) { call.reply(index_page()); }

void serve_library(RouteCall call) { call.reply(api_library(*call.state)); }

void serve_progress(RouteCall call) { call.reply(api_progress(*call.state)); }

void serve_download(RouteCall call) {
  auto request = read_start_download_body(call.body);
  if (!request) return call.reply(text_answer(request.error().status, std::move(request.error().text)));
  call.reply(api_download(*call.state, std::move(*request)));
}

// A job that is never run (the server stopping) drops its reply, which closes its connection.
void serve_toggle_watched(RouteCall call) {
  (void)call.work.toggles.post(
      ToggleJob{.state = call.state, .id = std::move(call.id), .reply = std::move(call.reply)});
}

void serve_rescan(RouteCall call) {
  (void)call.work.rescans.post(
      [state = call.state, reply = std::move(call.reply)] { api_rescan(*state, reply); });
}

}  // namespace qf
