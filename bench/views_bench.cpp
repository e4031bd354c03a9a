// Times the JSON writers of the web API on an in-memory library of 1,000 to 100,000 videos:
// the "/api/library" document as the server writes it again after a watched toggle (one piece per
// channel, only the toggled channel's rewritten, its bytes checked against the whole) and after a
// rescan (every channel written), and the "/api/progress" document of 20 jobs; beside each, the
// floor of copying its bytes once.

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "library/support/video_edit.hpp"
#include "web/support/answer_text.hpp"
#include "web/views.hpp"

namespace {

constexpr int kVideosPerChannel = 1000;
constexpr int kPlaylistsPerChannel = 4;
constexpr int kVideosPerPlaylist = 150;  // the rest of a channel's videos are loose

template <class F>
double median_ms(int runs, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

qf::Video make_video(int channel, int number) {
  qf::Video video;
  video.id = fmt::format("v{:06}c{:03}x", number, channel);
  // Every tenth title holds characters that need escapes, every seventh non-ASCII letters.
  video.title = fmt::format("Episode {} of channel {}: a title of typical length", number, channel);
  if (number % 10 == 0) video.title += " \"quoted\" \\ part";
  if (number % 7 == 0) video.title += " — Ünïcödé 日本語";
  qf::testing::set_video_path(video, std::filesystem::path(fmt::format("/backup/Channel {}/{} [{}].mkv",
                                                                       channel, video.title, video.id)));
  video.duration_secs = 60.5 + number;
  video.file_size = 100'000'000ULL + static_cast<std::uint64_t>(number) * 4096;
  video.has_live_chat = number % 13 == 0;
  return video;
}

// Every second video is watched; the set is filled in an order unrelated to the library's, as marks are made.
std::vector<qf::Channel> make_library(int videos, qf::WatchedSet& watched) {
  std::vector<qf::Channel> channels;
  std::vector<std::string> marked;
  for (int c = 0; c * kVideosPerChannel < videos; ++c) {
    qf::Channel channel;
    channel.name = fmt::format("Channel {:03}", c);
    channel.meta =
        qf::ChannelMeta{1000U + static_cast<unsigned>(c), fmt::format("https://www.youtube.com/@c{}", c),
                        fmt::format("Uploader {}", c)};
    for (int p = 0; p < kPlaylistsPerChannel; ++p)
      channel.playlists.push_back({fmt::format("Playlist {}", p), {}, {}});
    const int count = std::min(kVideosPerChannel, videos - c * kVideosPerChannel);
    for (int v = 0; v < count; ++v) {
      qf::Video video = make_video(c, v);
      if (v % 2 == 0) marked.push_back(video.id);
      const int playlist = v / kVideosPerPlaylist;
      if (playlist < kPlaylistsPerChannel) {
        channel.playlists[static_cast<std::size_t>(playlist)].videos.push_back(std::move(video));
      } else {
        channel.videos.push_back(std::move(video));
      }
    }
    channels.push_back(std::move(channel));
  }
  std::shuffle(marked.begin(), marked.end(), std::mt19937(7));
  for (auto& id : marked) watched.insert(std::move(id));
  return channels;
}

double copy_floor_ms(int runs, const std::string& bytes) {
  return median_ms(runs, [&] {
    std::string copy;
    copy.resize_and_overwrite(bytes.size(), [&](char* p, std::size_t n) {
      std::memcpy(p, bytes.data(), n);
      return n;
    });
    if (copy.size() != bytes.size()) std::abort();
  });
}

}  // namespace

int main() {
  std::printf("%-40s %10s %10s %8s\n", "document", "median ms", "floor ms", "ratio");
  for (const int videos : {1000, 10000, 100000}) {
    qf::WatchedSet watched;
    const std::vector<qf::Channel> library = make_library(videos, watched);
    const int runs = videos >= 100000 ? 15 : 41;
    const std::string toggled = library.front().videos.front().id;
    // As the server does: the document kept per channel, only the toggled video's channel written again.
    qf::LibraryPieces pieces = qf::write_library_pieces(library, watched);
    const std::vector<std::string> changed{toggled};
    const double pieces_ms = median_ms(runs, [&] {
      if (!watched.erase(toggled)) watched.insert(toggled);
      pieces = qf::rewrite_library_pieces(pieces, library, watched, changed);
    });
    const std::string whole = qf::testing::joined(qf::write_library_pieces(library, watched).body);
    if (qf::testing::joined(pieces.body) != whole) {
      std::fprintf(stderr, "the rewritten pieces differ from the whole document\n");
      return 1;
    }
    const double whole_pieces = median_ms(runs, [&] { pieces = qf::write_library_pieces(library, watched); });
    const double floor = copy_floor_ms(runs, whole);
    std::printf("%-40s %10.2f %10.2f %8.1f  goal <= 10 ms at 100000\n",
                fmt::format("library of {}, one channel rewritten", videos).c_str(), pieces_ms, floor,
                pieces_ms / floor);
    std::printf("%-40s %10.2f %10.2f %8.1f\n", "  every channel written (rescan)", whole_pieces, floor,
                whole_pieces / floor);
    std::fprintf(stderr, "  (%zu bytes)\n", whole.size());
  }
  qf::Downloader downloader;
  for (int j = 0; j < 20; ++j) {
    auto [sender, receiver] = qf::make_channel<qf::JobEvent>();
    qf::DownloadJob job{std::move(receiver), {}, {}, {}, 0.0f, qf::JobState::Running};
    job.url = fmt::format("https://www.youtube.com/watch?v=abcdefgh{:03}", j);
    job.label = fmt::format("Channel {:03}", j);
    job.progress = 0.05f * static_cast<float>(j);
    job.log.push_back(fmt::format("[download]  {}.0% of  512.00MiB at  3.14MiB/s ETA 02:31", j * 5));
    downloader.jobs.push_back(std::move(job));
  }
  std::string buffer;
  const double progress = median_ms(20001, [&] { qf::write_progress_json(downloader, buffer); });
  const double floor = copy_floor_ms(20001, buffer);
  std::printf("%-40s %10.4f %10.4f %8.1f\n", "progress, 20 jobs", progress, floor, progress / floor);
  return 0;
}
