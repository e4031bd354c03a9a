/*
 * Measures how much CPU time one frame of the library window takes as the library grows.
 * frame_bench passes the sizes to measure, which builds one Bench per size, puts it in the state
 * of a case with start and then collects samples from timed_frame. The samples shrink to medians
 * in Figures; for cases that show the plain list, plain_rebuild is timed too and its row count
 * checked against the harness's oracle. frame_bench prints one line per size and case, with the
 * first size as the reference. Only a wrong row count makes the result non-zero; a missed goal is
 * just printed.
 */
#include "bench_frame.hpp"

#include <fmt/core.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "app/library_app.hpp"
#include "app/support/harness.hpp"
#include "app/video_rows.hpp"
#include "app/window/frame.hpp"
#include "database/database.hpp"
#include "library/name_order.hpp"
#include "library/support/video_edit.hpp"
#include "library/unicode_text.hpp"
#include "script_titles.hpp"

namespace qf::bench {

namespace {

// Five folders per channel: its own videos and four playlists, 20 videos each.
constexpr std::size_t kPlaylists = 4;
constexpr std::size_t kPerFolder = 20;
constexpr std::size_t kPerChannel = kPerFolder * (kPlaylists + 1);
constexpr double kGoalMs = 2.0;
// The frame right after a typed or erased letter builds the list once.
constexpr double kKeystrokeGoalMs = 4.0;
constexpr double kGoalRatio = 2.0;
// Odd, so the median is a real middle sample: index 100 of 201 sorted times.
constexpr int kRuns = 201;

Video random_video(std::mt19937& rng) {
  static constexpr char kIdChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  Video v;
  v.title = script_title(rng, static_cast<unsigned>(rng()));
  // The alphabet has exactly 64 characters, so the remainder reaches each of them and never the
  // terminating zero.
  for (int i = 0; i < 11; ++i) v.id += kIdChars[rng() % 64];
  qf::testing::set_video_path(v, "/library/" + v.title + " [" + v.id + "].mkv");
  v.duration_secs = static_cast<double>(rng() % 7200);
  v.file_size = rng() % 4000000000u;
  return v;
}

// `videos` videos (rounded up to whole folders), kPerChannel to a channel.
std::vector<Channel> synthetic_library(std::size_t videos) {
  // The seed is fixed, so the random draws repeat from run to run and from size to size.
  std::mt19937 rng(42);
  std::vector<Channel> channels;
  std::size_t left = videos;
  for (int c = 0; left > 0; ++c) {
    Channel ch;
    ch.name = fmt::format("Channel {:04}", c);
    ch.path = "/library/" + ch.name;
    // Takes from the shared `left`, so the total is exactly `videos` and the last folder may be
    // short. With 130, channel 0 takes 100; channel 1 gets 20 of its own and one playlist of 10.
    const auto fill = [&](std::vector<Video>& into) {
      for (std::size_t i = 0; i < kPerFolder && left > 0; ++i, --left) into.push_back(random_video(rng));
    };
    fill(ch.videos);
    for (std::size_t p = 0; p < kPlaylists && left > 0; ++p) {
      Playlist pl;
      pl.name = fmt::format("Playlist {}", p);
      fill(pl.videos);
      ch.playlists.push_back(std::move(pl));
    }
    channels.push_back(std::move(ch));
  }
  return channels;
}

// The list as the plain algorithm builds it each frame: every title (and, when it does not
// match, every id) lower-cased afresh, every row copied, the rows sorted again.
std::size_t plain_rebuild(const LibraryApp& app) {
  const std::string filter = to_lower_unicode(trim_unicode_space(app.filter));
  std::vector<VideoRow> rows;
  const auto push = [&](const std::string& channel, const Video& v) {
    // An empty filter lets every video through. The id is lower-cased only when the title does not
    // match.
    if (!filter.empty() && to_lower_unicode(v.title).find(filter) == std::string::npos &&
        to_lower_unicode(v.id).find(filter) == std::string::npos)
      return;
    std::optional<double> resume;
    if (auto it = app.positions.find(v.id); it != app.positions.end()) resume = it->second;
    rows.push_back({v.duration_secs, v.file_size, resume, channel, v.title, v.id, v.video_path(),
                    v.thumbnail_path(), v.has_live_chat, app.watched.contains(v.id)});
  };
  for (const Channel& c : app.channels) {
    for (const Video& v : c.videos) push(c.name, v);
    for (const Playlist& p : c.playlists)
      for (const Video& v : p.videos) push(c.name, v);
  }
  // Descending order swaps the operands instead of reversing the result, so the stable sort keeps
  // rows with equal keys in library order both ways.
  const auto by = [&](auto key, bool descending) {
    std::stable_sort(rows.begin(), rows.end(), [&](const VideoRow& a, const VideoRow& b) {
      return descending ? key(b) < key(a) : key(a) < key(b);
    });
  };
  // A missing duration or size counts as zero, which puts such rows first in ascending order.
  const auto duration = [](const VideoRow& r) { return r.duration_secs.value_or(0.0); };
  const auto size = [](const VideoRow& r) { return r.file_size.value_or(0); };
  switch (app.sort_mode) {
    case SortMode::Title:
      std::stable_sort(rows.begin(), rows.end(), [](const VideoRow& a, const VideoRow& b) {
        return less_ignoring_case(a.title, b.title);
      });
      break;
    case SortMode::Shortest:
      by(duration, false);
      break;
    case SortMode::Longest:
      by(duration, true);
      break;
    case SortMode::Smallest:
    case SortMode::Largest:
      by(size, false);
      // Reversing also turns ties around: sizes A=5, B=5, C=9 sort to A, B, C and come out as C,
      // B, A, where a descending stable sort would give C, A, B.
      if (app.sort_mode == SortMode::Largest) std::reverse(rows.begin(), rows.end());
      break;
  }
  return rows.size();
}

// Reads the CPU clock of the calling thread, so waiting and work on other threads are not counted.
// 2 s and 500,000 ns give 2000.5.
double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Case {
  const char* name;
  SortMode sort;
  const char* filter;
  bool continue_watching = false;
  bool scrolling = false;
  // Each timed frame follows one change from these: an untimed frame is drawn with them first.
  const char* from_filter = nullptr;
  // Null or empty means no change. An empty string would not do for the filter, since it is itself
  // a valid earlier filter.
  std::optional<SortMode> from_sort = {};
  [[nodiscard]] bool changes() const { return from_filter != nullptr || from_sort.has_value(); }
  [[nodiscard]] bool keystroke() const { return from_filter != nullptr; }
};

// Results are matched to these entries by index, both in measure and when printing.
constexpr Case kCases[] = {
    {"Title", SortMode::Title, ""},
    {"Shortest", SortMode::Shortest, ""},
    {"Longest", SortMode::Longest, ""},
    {"Smallest", SortMode::Smallest, ""},
    {"Largest", SortMode::Largest, ""},
    {"Title, filter", SortMode::Title, "night"},
    {"Longest, filter", SortMode::Longest, "night"},
    {"Largest, filter", SortMode::Largest, "night"},
    {"Title, no match", SortMode::Title, "zzqx"},
    {"Continue Watching", SortMode::Title, "", true},
    {"Title, scrolling", SortMode::Title, "", false, true},
    {"letter typed", SortMode::Title, "night", false, false, "nigh"},
    {"letter erased", SortMode::Title, "nigh", false, false, "night"},
    {"sort changed", SortMode::Longest, "", false, false, nullptr, SortMode::Shortest},
};

// The defaults stand for cases without a plain rebuild: zero prints as a dash, and rows_match
// stays true so they cannot fail the run.
struct Figures {
  double frame = 0.0;
  double plain = 0.0;
  bool rows_match = true;
};

// One library size in its own headless window.
struct Bench {
  testing::Harness h;
  LibraryApp app;

  explicit Bench(std::size_t videos) {
    app.db = std::move(open_in_memory().value());
    app.channels = synthetic_library(videos);
    // Every 7th video watched, every 50th with a saved position.
    PositionMap positions;
    // Counts through the whole library from 0, so 1,000 videos pick 143 as watched and 20 with a
    // position; video 0 gets both, at position 0.
    std::size_t n = 0;
    for (const Channel& c : app.channels) {
      const auto each = [&](const Video& v) {
        if (n % 7 == 0) app.watched.insert(v.id);
        if (n % 50 == 0) positions.emplace(v.id, static_cast<double>(n % 3600));
        ++n;
      };
      for (const Video& v : c.videos) each(v);
      for (const Playlist& p : c.playlists)
        for (const Video& v : p.videos) each(v);
    }
    app.positions = std::move(positions);
    h.frames(app, 3);
  }
  // Must run before the timed frames of a case: it sets the state they rely on and draws three
  // untimed frames, so the switch from the previous case is not measured.
  void start(const Case& c) {
    app.sort_mode = c.sort;
    app.filter = c.filter;
    app.view = c.continue_watching ? LibraryView{LibraryView::ContinueWatching{}} : LibraryView{};
    // ImGui gives the wheel to the window under the mouse, so the pointer has to be placed before
    // the scrolling case.
    h.move_mouse(ImVec2(800.0f, 400.0f));
    h.frames(app, 3);
  }
  double timed_frame(const Case& c) {
    if (c.scrolling) h.scroll(-3.0f);
    if (c.changes()) {
      // The old state is drawn off the clock, then the new one is set, so the timed frame is the
      // first to meet the change. "letter typed" draws "nigh" and times "night"; "sort changed"
      // keeps its filter and goes from Shortest to Longest.
      app.filter = c.from_filter ? c.from_filter : c.filter;
      app.sort_mode = c.from_sort.value_or(c.sort);
      h.frame(app);
      app.filter = c.filter;
      app.sort_mode = c.sort;
    }
    const double t0 = cpu_ms();
    h.frame(app);
    return cpu_ms() - t0;
  }
};

// Sorts its own copy. The vector must not be empty; an even count would give the upper of the two
// middle values.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The figures of every case for every size; the sizes take turns frame by frame, so a
// change in the machine's load falls on all of them alike.
std::vector<std::vector<Figures>> measure(const std::vector<std::size_t>& sizes) {
  std::vector<std::unique_ptr<Bench>> benches;
  for (std::size_t videos : sizes) benches.push_back(std::make_unique<Bench>(videos));
  // Indexed by size first, then by case.
  std::vector<std::vector<Figures>> out(sizes.size(), std::vector<Figures>(std::size(kCases)));
  for (std::size_t k = 0; k < std::size(kCases); ++k) {
    const Case& c = kCases[k];
    for (auto& b : benches) b->start(c);
    std::vector<std::vector<double>> times(sizes.size());
    for (int run = 0; run < kRuns; ++run)
      for (std::size_t s = 0; s < sizes.size(); ++s) times[s].push_back(benches[s]->timed_frame(c));
    for (std::size_t s = 0; s < sizes.size(); ++s) {
      Figures& f = out[s][k];
      f.frame = median(times[s]);
      // plain_rebuild walks the whole library in the state the app is left in, so it has no
      // counterpart for Continue Watching, and scrolling or a preceding change would not alter its
      // work.
      if (c.continue_watching || c.scrolling || c.changes()) continue;
      std::size_t plain_rows = 0;
      f.plain = median_ms(5, [&] { plain_rows = plain_rebuild(benches[s]->app); });
      // Compares counts only; the order of the rows plays no part.
      f.rows_match = plain_rows == testing::oracle_video_rows(benches[s]->app).size();
    }
  }
  return out;
}

}  // namespace

// `runs` must be at least 1, or there is no middle element to return. Work that `f` hands to other
// threads does not show in the figure.
double median_ms(int runs, const std::function<void()>& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const double t0 = cpu_ms();
    f();
    times.push_back(cpu_ms() - t0);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

int frame_bench(const std::vector<std::size_t>& sizes) {
  // Also protects the use of the first size as the reference further down.
  if (sizes.empty()) return 0;
  fmt::print(
      "update_frame of the library window, All view unless named (median CPU ms of {} frames)\n"
      "  reference: the same case at {} videos; goal: <= {} ms and <= {}x the reference\n"
      "  plain rebuild: the list built, copied and sorted from scratch, as every frame did before\n"
      "  \"letter typed\", \"letter erased\": the frame right after that keystroke (\"night\" from "
      "\"nigh\" and back; goal: <= {} ms)\n"
      "  \"sort changed\": the frame right after that change (no goal)\n",
      kRuns, sizes.front(), kGoalMs, kGoalRatio, kKeystrokeGoalMs);
  fmt::print("  {:>7}  {:<18} {:>9} {:>9} {:>7}  {:<6} {:>13}\n", "videos", "case", "frame", "reference",
             "ratio", "goal", "plain rebuild");
  const std::vector<std::vector<Figures>> all = measure(sizes);
  const std::vector<Figures>& reference = all.front();
  bool ok = true;
  for (std::size_t s = 0; s < sizes.size(); ++s) {
    const std::size_t videos = sizes[s];
    const std::vector<Figures>& figures = all[s];
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
      const Figures& f = figures[i];
      // For the first size this is 1 by construction, so only the absolute goal can fail there.
      const double ratio = f.frame / reference[i].frame;
      const Case& c = kCases[i];
      // A keystroke frame has only the absolute limit. Other frames need both: 1.5 ms against a
      // reference of 0.6 ms is under 2 ms, but its ratio of 2.5 misses.
      const bool met =
          c.keystroke() ? f.frame <= kKeystrokeGoalMs : f.frame <= kGoalMs && ratio <= kGoalRatio;
      const char* verdict = c.changes() && !c.keystroke() ? "-" : met ? "met" : "MISSED";
      fmt::print("  {:>7}  {:<18} {:>9.3f} {:>9.3f} {:>7.2f}  {:<6} {:>13}{}\n", videos, kCases[i].name,
                 f.frame, reference[i].frame, ratio, verdict,
                 f.plain > 0.0 ? fmt::format("{:.2f}", f.plain) : std::string("-"),
                 f.rows_match ? "" : "  ROW COUNT MISMATCH");
      ok = ok && f.rows_match;
    }
  }
  return ok ? 0 : 1;
}

}  // namespace qf::bench
