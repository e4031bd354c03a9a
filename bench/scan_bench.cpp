// Times scan_library on a synthetic yt-dlp library against the floor of the same work's I/O:
// listing and stat-ing every entry and reading every info file's bytes once.

#include <dirent.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "library/library.hpp"

namespace {

constexpr int kChannels = 50;
constexpr int kVideosPerChannel = 40;
constexpr int kPlaylistsPerChannel = 3;
constexpr int kVideosPerPlaylist = 8;  // the rest of a channel's videos are loose
constexpr int kRuns = 9;

std::string video_id(std::mt19937& rng) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string id;
  for (int i = 0; i < 11; ++i) id += kAlphabet[rng() % 64];
  return id;
}

std::string signed_url(std::mt19937& rng, const std::string& id, int itag) {
  std::string url = fmt::format(
      "https://rr{}---sn-4g5edn6r.googlevideo.com/videoplayback?expire=1734567890&ei=Xyz{}&ip=203.0.113.7"
      "&id=o-A{}&itag={}&source=youtube&requiressl=yes&mh=Ab&mm=31%2C29&mn=sn-4g5edn6r&ms=au%2Crdu&mv=m&mvi=3"
      "&pl=24&initcwndbps=1987500&vprv=1&svpuc=1&mime=video%2Fmp4&gir=yes&clen={}&dur=1234.567&lmt=17001234"
      "&mt=1734546000&fvip=4&keepalive=yes&c=IOS&txp=5535434&sparams=expire%2Cei%2Cip%2Cid%2Citag%2Csource",
      rng() % 20, id, id, itag, rng());
  url += "&sig=";
  for (int i = 0; i < 120; ++i) url += static_cast<char>('A' + rng() % 26);
  return url;
}

// An info file as yt-dlp writes it, about 200 KB, most of it in formats, thumbnails and captions.
std::string info_json(std::mt19937& rng, const std::string& id, const std::string& title, int channel) {
  std::string out = "{";
  out += fmt::format(R"("id": "{}", "title": "{}", "formats": [)", id, title);
  for (int f = 0; f < 60; ++f) {
    if (f) out += ", ";
    out += fmt::format(
        R"({{"format_id": "{}", "format_note": "{}p", "ext": "mp4", "protocol": "https", "acodec": "none",)"
        R"( "vcodec": "avc1.64001F", "url": "{}", "width": {}, "height": {}, "fps": 30, "quality": {},)"
        R"( "dynamic_range": "SDR", "tbr": {}.{}, "filesize": {}, "asr": null, "source_preference": -1,)"
        R"( "has_drm": false, "container": "mp4_dash", "http_headers": {{"User-Agent": "Mozilla/5.0 (X11;)"
        R"( Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36",)"
        R"( "Accept": "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",)"
        R"( "Accept-Language": "en-us,en;q=0.5", "Sec-Fetch-Mode": "navigate"}}, "aspect_ratio": 1.78,)"
        R"( "video_ext": "mp4", "audio_ext": "none", "format": "{} - 1280x720 720p"}})",
        100 + f, 144 + f * 12, signed_url(rng, id, 100 + f), 256 + f * 16, 144 + f * 9, f, rng() % 5000,
        rng() % 1000, rng(), 100 + f);
  }
  out += R"(], "thumbnails": [)";
  for (int t = 0; t < 42; ++t) {
    if (t) out += ", ";
    out += fmt::format(
        R"({{"url": "https://i.ytimg.com/vi/{}/hq{}.jpg?sqp=-oaymwEmCOADEOgC8quKqQMa8AEB-AH-BIAC4AOKAgwIABABGGUgZShlMA8=)"
        R"(&rs=AOn4CLD{}", "preference": {}, "id": "{}", "height": {}, "width": {}, "resolution": "{}x{}"}})",
        id, t, id, t - 42, t, 90 + t * 10, 120 + t * 16, 120 + t * 16, 90 + t * 10);
  }
  out += fmt::format(
      R"(], "description": "Episode about {} \u2014 with caf\u00e9 notes and \ud83d\udd0d links.\nhttps://example.org/{}\n",)"
      R"( "channel_id": "UC{}", "channel_url": "https://www.youtube.com/channel/UC{}", "duration": {},)"
      R"( "view_count": {}, "age_limit": 0, "webpage_url": "https://www.youtube.com/watch?v={}",)"
      R"( "categories": ["Education"], "tags": ["one", "two", "three"], "playable_in_embed": true,)"
      R"( "live_status": "not_live", "automatic_captions": {{)",
      title, id, channel, channel, rng() % 7200, rng(), id);
  static constexpr const char* kFormats[] = {"json3", "srv1", "srv2", "srv3", "ttml", "vtt"};
  for (int lang = 0; lang < 60; ++lang) {
    if (lang) out += ", ";
    out += fmt::format(R"("l{}": [)", lang);
    for (int k = 0; k < 6; ++k) {
      if (k) out += ", ";
      out += fmt::format(
          R"({{"ext": "{}", "url": "https://www.youtube.com/api/timedtext?v={}&ei=Xyz&caps=asr&opi=112496729)"
          R"(&xoaf=5&hl=en&ip=0.0.0.0&ipbits=0&expire=1734567890&sparams=ip%2Cipbits%2Cexpire%2Cv%2Cei)"
          R"(&signature=ABCDEF0123456789&key=yt8&kind=asr&lang=en&tlang=l{}&fmt={}", "name": "Language {}"}})",
          kFormats[k], id, lang, kFormats[k], lang);
    }
    out += "]";
  }
  out += fmt::format(R"(}}, "uploader": "Channel {}", "uploader_id": "@channel{}", "channel": "Channel {}",)"
                     R"( "channel_follower_count": {}, "upload_date": "20240101", "availability": "public",)"
                     R"( "epoch": 1734546000, "_type": "video", "_version": {{"version": "2024.12.13"}}}})",
                     channel, channel, channel, rng() % 1000000);
  return out;
}

void write_file(const std::filesystem::path& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

std::uint64_t make_library(const std::filesystem::path& root) {
  std::mt19937 rng(20241221);
  std::uint64_t info_bytes = 0;
  for (int c = 0; c < kChannels; ++c) {
    const auto channel = root / fmt::format("Channel {:02}", c);
    for (int v = 0; v < kVideosPerChannel; ++v) {
      const int playlist = v / kVideosPerPlaylist;
      auto folder = channel;
      if (playlist < kPlaylistsPerChannel) folder /= fmt::format("Playlist {}", playlist);
      std::filesystem::create_directories(folder);
      const std::string id = video_id(rng);
      const std::string title = fmt::format("Episode {} \xE2\x80\x94 {} of channel {}", v, rng() % 1000, c);
      const std::string stem = (folder / (title + " [" + id + "]")).native();
      const std::string info = info_json(rng, id, title, c);
      info_bytes += info.size();
      write_file(stem + ".info.json", info);
      write_file(stem + ".webp", std::string(12000, 'w'));
      write_file(stem + ".description", std::string(1500, 'd'));
      // A sparse media file: a realistic size without the disk space.
      const std::string media = stem + ".mkv";
      write_file(media, "");
      std::filesystem::resize_file(media, 50'000'000 + rng() % 100'000'000);
    }
  }
  write_file(root / "archive.txt", "youtube abc\n");
  return info_bytes;
}

struct Floor {
  std::unique_ptr<char[]> buffer;
  std::size_t capacity = 0;
  std::uint64_t bytes = 0;

  void read_whole(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) + 1 > capacity) {
      capacity = static_cast<std::size_t>(st.st_size) + 1;
      buffer = std::make_unique_for_overwrite<char[]>(capacity);
    }
    for (;;) {
      const ssize_t n = ::read(fd, buffer.get(), capacity);
      if (n <= 0) break;
      bytes += static_cast<std::uint64_t>(n);
    }
    ::close(fd);
  }

  void walk(const std::string& folder, int depth) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> entries;
    while (const dirent* d = ::readdir(dir)) {
      const std::string_view name(d->d_name);
      if (name != "." && name != "..") entries.emplace_back(name);
    }
    ::closedir(dir);
    for (const auto& name : entries) {
      const std::string path = folder + "/" + name;
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode) && depth < 2) {
        walk(path, depth + 1);
      } else if (S_ISREG(st.st_mode) && depth > 0 && name.ends_with(".info.json")) {
        read_whole(path);
      }
    }
  }
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qf-scan-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    fmt::print(stderr, "cannot make a temporary folder\n");
    return 1;
  }
  const std::filesystem::path root = pattern;
  const std::uint64_t info_bytes = make_library(root);

  // One untimed pass of each, so both start from a warm page cache.
  Floor warm;
  warm.walk(root.native(), 0);
  const auto first = qf::scan_library(root);

  std::vector<double> floor_times, scan_times;
  std::size_t videos = 0;
  for (int run = 0; run < kRuns; ++run) {
    Floor floor;
    auto start = std::chrono::steady_clock::now();
    floor.walk(root.native(), 0);
    floor_times.push_back(seconds_since(start));

    start = std::chrono::steady_clock::now();
    const auto channels = qf::scan_library(root);
    scan_times.push_back(seconds_since(start));
    videos = qf::count_videos(channels);
  }

  const double floor_median = median(floor_times);
  const double scan_median = median(scan_times);
  fmt::print("library: {} videos in {} channels, {} info files of {:.1f} MB in all\n", videos, first.size(),
             kChannels * kVideosPerChannel, static_cast<double>(info_bytes) / 1e6);
  fmt::print("floor (list, stat, read info files): median {:.4f} s over {} runs\n", floor_median, kRuns);
  fmt::print("scan_library:                        median {:.4f} s over {} runs\n", scan_median, kRuns);
  fmt::print("ratio scan / floor: {:.2f} (goal: at most 1.5)\n", scan_median / floor_median);

  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return videos == static_cast<std::size_t>(kChannels * kVideosPerChannel) ? 0 : 1;
}
