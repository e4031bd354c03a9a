#include "web/handlers.hpp"

#include <mutex>
#include <shared_mutex>
#include <utility>

#include "library/library.hpp"
#include "web/page.hpp"
#include "web/views.hpp"

namespace qf {
namespace {

// Progress polls hold the downloader lock for a few microseconds each: a waiter that spins briefly
// takes it without the sleep and wake-up that blocking costs both threads. Then it blocks as usual.
std::unique_lock<std::mutex> lock_after_short_spin(std::mutex& mutex) {
  constexpr int kSpins = 128;
  for (int i = 0; i < kSpins; ++i) {
    if (mutex.try_lock()) return std::unique_lock<std::mutex>(mutex, std::adopt_lock);
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  return std::unique_lock<std::mutex>(mutex);
}

}  // namespace

HttpAnswer index_page() { return HttpAnswer{200, kHtmlType, std::string(built_in_page()), {}, {}}; }

HttpAnswer api_library(WebState& state) {
  std::shared_ptr<const LibraryDocument> document;
  {
    // Read under the shared locks: readers never wait for one another, and while nothing changed
    // they send the document the last one wrote instead of writing it again.
    std::shared_lock library(state.library_mutex);
    std::shared_lock watched(state.watched_mutex);
    document = state.library_document.load(std::memory_order_acquire);
    if (!document || document->library_generation != state.library_generation ||
        document->watched_generation != state.watched_generation) {
      // About the previous document's size, so that writing the new one never grows its buffer.
      std::string json;
      if (document) json.reserve(document->json.size() + document->json.size() / 16);
      write_library_json(state.library, state.watched, json);
      document = std::make_shared<const LibraryDocument>(
          LibraryDocument{state.library_generation, state.watched_generation, std::move(json)});
      state.library_document.store(document, std::memory_order_release);
    }
  }
  HttpAnswer answer{200, kJsonType, {}, {}, {}};
  answer.shared_body = std::shared_ptr<const std::string>(document, &document->json);
  return answer;
}

HttpAnswer api_progress(WebState& state, std::string buffer) {
  {
    const auto lock = lock_after_short_spin(state.downloader_mutex);
    poll_download_jobs(state.downloader);
    write_progress_json(state.downloader, buffer);
  }
  return HttpAnswer{200, kJsonType, std::move(buffer), {}, {}};
}

HttpAnswer api_download(WebState& state, StartDownloadRequest request) {
  const std::string_view trimmed = trim_unicode_space(request.url);
  if (trimmed.empty()) return text_answer(400, "empty URL");
  if (const auto fault = download_address_fault(trimmed)) return text_answer(400, std::string(*fault));
  std::string url(trimmed);
  const UrlKind kind = classify_url(url);
  {
    std::lock_guard lock(state.downloader_mutex);
    start_download(state.downloader, std::move(url), kind);
  }
  return text_answer(202, "ok");
}

HttpAnswer api_toggle_watched(WebState& state, const std::string& id) {
  auto db = open_database(state.db_path);
  if (!db) return text_answer(500, db.error().text);
  std::unique_lock lock(state.watched_mutex);
  if (state.watched.contains(id)) {
    auto done = run_id_statement(*db, kClearWatchedSql, id);
    if (!done) return text_answer(500, done.error().text);
    state.watched.erase(id);
    ++state.watched_generation;
    return text_answer(200, "unwatched");
  }
  auto done = run_id_statement(*db, kMarkWatchedSql, id);
  if (!done) return text_answer(500, done.error().text);
  state.watched.insert(id);
  ++state.watched_generation;
  return text_answer(200, "watched");
}

HttpAnswer api_rescan(WebState& state) {
  std::vector<Channel> channels = scan_library(state.library_root);
  if (auto db = open_database(state.db_path)) {
    if (auto ids = load_watched_ids(*db)) {
      std::unique_lock lock(state.watched_mutex);
      state.watched.swap(*ids);
      ++state.watched_generation;
    }
  }
  {
    std::unique_lock lock(state.library_mutex);
    state.library.swap(channels);
    ++state.library_generation;
  }
  // `channels` now holds the old list, released here outside the lock.
  return text_answer(200, "rescanned");
}

}  // namespace qf
