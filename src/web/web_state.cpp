/*
 * Answers library and progress requests from stored documents, writing a new one when the state
 * behind it has moved. Changes to the library or the watched set bump a generation under an
 * exclusive lock, and a library document carries the two generations it was written from, so
 * comparing numbers tells whether it still fits. Watched changes also enter a journal of ids, from
 * which the next document is brought up to date, until a reload or a full journal forces a whole
 * rewrite. Progress has no generations: the jobs are polled, then compared with marks kept beside
 * the JSON.
 */
#include "web/web_state.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "library/scanner.hpp"

namespace qf {

WebState::WebState(std::filesystem::path db_path, std::filesystem::path library_root,
                   std::vector<Channel> library, WatchedSet watched, Downloader downloader)
    : db_path_(std::move(db_path)),
      library_root_(std::move(library_root)),
      library_(std::move(library)),
      watched_(std::move(watched)),
      downloader_(std::move(downloader)) {}

// Reads both generations, so the caller must hold the library and watched locks, at least shared.
// Null, before the first document is stored, counts as stale.
bool WebState::is_current(const LibraryDocument* document) const {
  return document != nullptr && document->library_generation == library_generation_ &&
         document->watched_generation == watched_generation_;
}

std::shared_ptr<const LibraryDocument> WebState::library_document() {
  auto stored_if_current = [this](const std::vector<Channel>&, const WatchedSet&) {
    auto document = library_document_.load(std::memory_order_acquire);
    return is_current(document.get()) ? document : nullptr;
  };
  if (auto document = read_library(stored_if_current)) return document;
  std::lock_guard rendering(render_mutex_);
  bool written = false;
  auto document =
      read_library([this, &written](const std::vector<Channel>& channels, const WatchedSet& watched) {
        // Looked up again because another request may have stored a current document while this
        // one waited for the render lock.
        auto previous = library_document_.load(std::memory_order_acquire);
        if (is_current(previous.get())) return previous;
        auto next = std::make_shared<const LibraryDocument>(
            LibraryDocument{.library_generation = library_generation_,
                            .watched_generation = watched_generation_,
                            .pieces = next_pieces(previous.get(), channels, watched)});
        // Stored while both shared locks are still held, so neither generation can move between
        // writing the pieces and publishing them.
        library_document_.store(next, std::memory_order_release);
        written = true;
        return next;
      });
  // Runs after read_library has let go of its shared locks: taking the exclusive watched lock
  // while holding the shared one would deadlock.
  if (written) forget_changes_up_to(document->watched_generation);
  return document;
}

LibraryPieces WebState::next_pieces(const LibraryDocument* previous, const std::vector<Channel>& channels,
                                    const WatchedSet& watched) const {
  // With a whole change at generation 6, a document from 5 is written anew, since the journal was
  // cleared at that point; one from 6 already includes that change and can be patched from the
  // journal.
  if (previous == nullptr || previous->library_generation != library_generation_ ||
      previous->watched_generation < whole_change_generation_) {
    return write_library_pieces(channels, watched);
  }
  std::vector<std::string> changed;
  for (const auto& [generation, id] : changed_ids_) {
    // An id toggled twice since the previous document is listed twice.
    if (generation > previous->watched_generation) changed.push_back(id);
  }
  return rewrite_library_pieces(previous->pieces, channels, watched, changed);
}

void WebState::forget_changes_up_to(std::uint64_t generation) {
  std::unique_lock lock(watched_mutex_);
  // A toggle may land between the rendering and this lock; its higher generation keeps it in the
  // journal for the next document.
  std::erase_if(changed_ids_, [generation](const auto& change) { return change.first <= generation; });
}

std::vector<Channel> WebState::replace_library(std::vector<Channel> channels) {
  std::unique_lock lock(library_mutex_);
  library_.swap(channels);
  ++library_generation_;
  return channels;
}

bool WebState::is_watched(const std::string& id) const {
  std::shared_lock lock(watched_mutex_);
  return watched_.contains(id);
}

void WebState::set_watched(std::span<const WatchedChange> changes) {
  if (changes.empty()) return;
  // Past this many ids a document is written whole anyway, and the list stops growing.
  constexpr std::size_t kChangedIdsLimit = 4096;
  std::unique_lock lock(watched_mutex_);
  // One bump covers the whole call: three changes made at generation 7 all enter the journal as 8,
  // and a document from 7 picks up all three.
  ++watched_generation_;
  for (const WatchedChange& change : changes) {
    if (change.watched) {
      watched_.insert(change.id);
    } else {
      watched_.erase(change.id);
    }
    if (reloads_ > 0) changes_while_reloading_.push_back(change);
    if (changed_ids_.size() < kChangedIdsLimit) {
      changed_ids_.emplace_back(watched_generation_, change.id);
    } else {
      // The id that finds the journal full is not listed, as the whole rewrite covers it; later
      // ids of the same call start the journal again under the same generation.
      changed_whole();
    }
  }
}

void WebState::changed_whole() {
  changed_ids_.clear();
  // Must follow the bump of the watched generation, or a document from before the change would
  // still pass as patchable.
  whole_change_generation_ = watched_generation_;
}

void WebState::begin_reload() {
  std::unique_lock lock(watched_mutex_);
  ++reloads_;
}

void WebState::finish_reload(std::optional<WatchedSet> ids) {
  {
    std::unique_lock lock(watched_mutex_);
    // Without a set, from a load that threw or returned none, the old set and its generation stay,
    // but the reload is still counted as ended below.
    if (ids) {
      // Each change landed in the table before it was made here, so whether or not the read saw
      // it, making it again gives the table's state.
      for (const WatchedChange& change : changes_while_reloading_) {
        if (change.watched) {
          ids->insert(change.id);
        } else {
          ids->erase(change.id);
        }
      }
      watched_.swap(*ids);
      ++watched_generation_;
      changed_whole();
    }
    // Reloads may overlap, so the recorded changes stay until the last one has applied them.
    if (--reloads_ == 0) changes_while_reloading_.clear();
  }
  // `ids` now holds the old set, freed outside the lock.
}

namespace {

bool same_jobs(const ProgressDocument& document, const Downloader& downloader) {
  if (document.marks.size() != downloader.jobs.size()) return false;
  for (std::size_t i = 0; i < document.marks.size(); ++i) {
    const auto& mark = document.marks[i];
    const DownloadJob& job = downloader.jobs[i];
    const std::string_view last_line =
        job.log.empty() ? std::string_view() : std::string_view(job.log.back());
    // Compared by their bits: a NaN fraction equals itself here.
    if (mark.state != job.state ||
        std::bit_cast<std::uint32_t>(mark.progress) != std::bit_cast<std::uint32_t>(job.progress) ||
        mark.last_line != last_line) {
      return false;
    }
  }
  return true;
}

std::shared_ptr<const ProgressDocument> write_progress_document(const Downloader& downloader) {
  auto document = std::make_shared<ProgressDocument>();
  document->marks.reserve(downloader.jobs.size());
  for (const DownloadJob& job : downloader.jobs) {
    document->marks.push_back({.state = job.state,
                               .progress = job.progress,
                               .last_line = job.log.empty() ? std::string() : job.log.back()});
  }
  write_progress_json(downloader, document->json);
  document->body.parts.push_back(document->json);
  // The size is taken from the finished JSON, so this has to come after the writing.
  document->body.size = document->json.size();
  return document;
}

}  // namespace

std::shared_ptr<const ProgressDocument> WebState::progress_document() {
  const auto lock = lock_downloader();
  // Polled before the comparison, so that events which arrived since the last request show up as
  // changed marks.
  poll_download_jobs(downloader_);
  if (!progress_document_ || !same_jobs(*progress_document_, downloader_)) {
    progress_document_ = write_progress_document(downloader_);
  }
  return progress_document_;
}

// Progress polls hold the downloader lock for a few microseconds each: a waiter that spins briefly
// takes it without the sleep and wake-up that blocking costs both threads. Then it blocks as usual.
std::unique_lock<std::mutex> WebState::lock_downloader() {
  constexpr int kSpins = 128;
  for (int i = 0; i < kSpins; ++i) {
    // The successful try_lock already owns the mutex; adopt_lock hands that ownership to the guard
    // instead of locking again.
    if (downloader_mutex_.try_lock()) return std::unique_lock<std::mutex>(downloader_mutex_, std::adopt_lock);
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  return std::unique_lock<std::mutex>(downloader_mutex_);
}

std::shared_ptr<WebState> build_web_state(const Config& config) {
  const std::filesystem::path& dir = config.backup.directory;
  // A folder that cannot be made simply scans as empty.
  create_library_root(dir);
  std::filesystem::path db_path = database_path_in(dir);
  std::vector<Channel> library = scan_library(dir);
  WatchedSet watched;
  // If the database does not open or the ids cannot be read, the watched set stays empty and the
  // start goes on.
  if (auto db = open_database(db_path)) {
    if (auto ids = load_watched_ids(*db)) watched = std::move(*ids);
  }
  Downloader downloader;
  downloader.root = dir;
  downloader.cookie_browser = config.player.browser;
  return std::make_shared<WebState>(std::move(db_path), dir, std::move(library), std::move(watched),
                                    std::move(downloader));
}

}  // namespace qf
