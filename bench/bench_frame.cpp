#include "bench_frame.hpp"

#include <fmt/core.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "app/library_app.hpp"
#include "app/support/harness.hpp"
#include "app/video_rows.hpp"
#include "database/database.hpp"
#include "library/library.hpp"

namespace qf::bench {

namespace {

constexpr int kChannels = 100;
constexpr int kOwnVideos = 100;
constexpr int kPlaylists = 2;
constexpr int kPlaylistVideos = 50;  // 100 × (100 + 2 × 50) = 20,000 videos

Video random_video(std::mt19937& rng) {
  static constexpr const char* kWords[] = {"The",      "quick", "Review", "of",     "Äpfel", "and",
                                           "Night",    "drive", "LIVE",   "stream", "Part",  "ΟΔΟΣ",
                                           "tutorial", "how",   "to",     "build"};
  static constexpr char kIdChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  Video v;
  const int words = 3 + static_cast<int>(rng() % 6);
  for (int i = 0; i < words; ++i) v.title += std::string(i ? " " : "") + kWords[rng() % std::size(kWords)];
  v.title += fmt::format(" #{}", rng() % 100000);
  for (int i = 0; i < 11; ++i) v.id += kIdChars[rng() % 64];
  v.set_video_path("/library/" + v.title + " [" + v.id + "].mkv");
  v.duration_secs = static_cast<double>(rng() % 7200);
  v.file_size = rng() % 4000000000u;
  return v;
}

std::vector<Channel> big_library() {
  std::mt19937 rng(42);
  std::vector<Channel> channels;
  for (int c = 0; c < kChannels; ++c) {
    Channel ch;
    ch.name = fmt::format("Channel {:03}", c);
    ch.path = "/library/" + ch.name;
    for (int i = 0; i < kOwnVideos; ++i) ch.videos.push_back(random_video(rng));
    for (int p = 0; p < kPlaylists; ++p) {
      Playlist pl;
      pl.name = fmt::format("Playlist {}", p);
      for (int i = 0; i < kPlaylistVideos; ++i) pl.videos.push_back(random_video(rng));
      ch.playlists.push_back(std::move(pl));
    }
    channels.push_back(std::move(ch));
  }
  return channels;
}

// The list as the plain algorithm builds it each frame: every title (and, when it does not
// match, every id) lower-cased afresh, every row copied, the title order compared with
// less_ignoring_case, which lower-cases both sides of every comparison.
std::size_t reference_rows(const LibraryApp& app) {
  const std::string filter = to_lower_unicode(trim_unicode_space(app.filter));
  std::vector<VideoRow> rows;
  const auto push = [&](const std::string& channel, const Video& v) {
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
  std::stable_sort(rows.begin(), rows.end(),
                   [](const VideoRow& a, const VideoRow& b) { return less_ignoring_case(a.title, b.title); });
  return rows.size();
}

double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

}  // namespace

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

int frame_bench() {
  constexpr int kRuns = 41;
  testing::Harness h;
  LibraryApp app;
  app.db = std::move(open_in_memory().value());
  app.channels = big_library();
  const std::size_t videos = count_videos(app.channels);
  for (std::size_t i = 0; i < videos; i += 7) app.watched.insert(app.channels[0].videos[i % kOwnVideos].id);
  h.frames(app, 3);  // the title index is built once, in the first frame

  fmt::print("frame of the library window, {} videos, All view (median CPU ms of {} frames)\n", videos,
             kRuns);
  for (const char* filter : {"", "night", "zzqx"}) {
    app.filter = filter;
    h.frames(app, 2);
    const double frame = median_ms(kRuns, [&] { h.frame(app); });
    refresh_title_index(app.title_index, app.channels);
    std::size_t shown = 0;
    const double ours = median_ms(kRuns, [&] { shown = build_video_rows(app, app.title_index).size(); });
    std::size_t reference_shown = 0;
    const double reference = median_ms(9, [&] { reference_shown = reference_rows(app); });
    fmt::print(
        "  filter {:>8}: update_frame {:6.2f} (goal < 4)   all rows built and copied: ours {:6.2f}, "
        "per-frame lower-casing {:7.2f}   [{} rows{}]\n",
        fmt::format("\"{}\"", filter), frame, ours, reference, shown,
        shown == reference_shown ? "" : ", MISMATCH");
    if (shown != reference_shown) return 1;
  }
  app.filter.clear();
  app.sort_mode = SortMode::Longest;
  h.frames(app, 2);
  fmt::print("  sorted Longest: update_frame {:6.2f}\n", median_ms(kRuns, [&] { h.frame(app); }));
  return 0;
}

}  // namespace qf::bench
