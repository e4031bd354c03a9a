#include "web/handlers.hpp"

#include <malloc.h>

#include <utility>

#include "library/library.hpp"
#include "web/page.hpp"
#include "web/views.hpp"

namespace qf {
namespace {

// Hands `work` to the work thread, which answers with its result; 503 when too many jobs wait.
template <class Work>
void run_on_work_thread(RouteCall& call, Work work) {
  auto job = [state = call.state, reply = call.reply, work = std::move(work)]() mutable {
    work(*state, reply);
  };
  if (!call.work.try_post(std::move(job))) call.reply(text_answer(503, std::string(kWorkQueueFullText)));
}

}  // namespace

HttpAnswer index_page() { return HttpAnswer{200, kHtmlType, std::string(built_in_page()), {}, {}}; }

HttpAnswer api_library(WebState& state) {
  // While nothing changed, every request sends the document the last one wrote.
  std::shared_ptr<const LibraryDocument> document = state.library_document(write_library_json);
  HttpAnswer answer{200, kJsonType, {}, {}, {}};
  answer.shared_body = std::shared_ptr<const std::string>(document, &document->json);
  return answer;
}

HttpAnswer api_progress(WebState& state, std::string buffer) {
  state.with_downloader([&buffer](Downloader& downloader) {
    poll_download_jobs(downloader);
    write_progress_json(downloader, buffer);
  });
  return HttpAnswer{200, kJsonType, std::move(buffer), {}, {}};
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

HttpAnswer api_toggle_watched(WebState& state, const std::string& id) {
  auto db = open_database(state.db_path());
  if (!db) return text_answer(500, db.error().text);
  // No lock is held while SQLite waits for another writer: library requests go on meanwhile.
  const bool watched = state.is_watched(id);
  auto done = run_id_statement(*db, watched ? kClearWatchedSql : kMarkWatchedSql, id);
  if (!done) return text_answer(500, done.error().text);
  state.set_watched(id, !watched);
  return text_answer(200, watched ? "unwatched" : "watched");
}

void api_rescan(WebState& state, const Reply& reply) {
  std::vector<Channel> scanned = scan_library(state.library_root());
  // Copied here, the library's many small blocks fill the room its previous copy left in this
  // thread's heap instead of lying among the scan threads' leftovers: freeing it gives whole pages back.
  std::vector<Channel> channels = scanned;
  if (auto db = open_database(state.db_path())) {
    if (auto ids = load_watched_ids(*db)) state.replace_watched(std::move(*ids));
  }
  std::vector<Channel> old = state.replace_library(std::move(channels));
  reply(text_answer(200, "rescanned"));
  // The page asks for the library next: written here, no serving thread has to write it.
  (void)state.library_document(write_library_json);
  old = {};
  scanned = {};
  malloc_trim(0);
}

void serve_index(RouteCall call) { call.reply(index_page()); }

void serve_library(RouteCall call) { call.reply(api_library(*call.state)); }

void serve_progress(RouteCall call) { call.reply(api_progress(*call.state, std::move(call.buffer))); }

void serve_download(RouteCall call) {
  auto request = read_start_download_body(call.body);
  if (!request) return call.reply(text_answer(request.error().status, std::move(request.error().text)));
  call.reply(api_download(*call.state, std::move(*request)));
}

void serve_toggle_watched(RouteCall call) {
  run_on_work_thread(call, [id = std::move(call.id)](WebState& state, const Reply& reply) {
    reply(api_toggle_watched(state, id));
  });
}

void serve_rescan(RouteCall call) { run_on_work_thread(call, api_rescan); }

}  // namespace qf
