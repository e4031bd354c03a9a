// Times scan_library on synthetic yt-dlp libraries of 1,000, 10,000 and 100,000 videos against
// a floor that makes the scanner's own system calls with the same number of threads, with and
// without a simdjson parse of each info file (see Floor), and weighs the heap the result holds.
//
//   scan_bench [--sizes 1000,10000,100000] [--dir FOLDER] [--remove]
//
// The libraries are generated once under FOLDER (default $TMPDIR/qf-scan-bench, about 2.6 GB for
// 100,000 videos) and reused by later runs; --remove deletes them at the end.

#include <dirent.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <optional>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "library/channel_walk.hpp"
#include "library/scanner.hpp"
#include "library/work_sharing.hpp"

namespace {

namespace fs = std::filesystem;

// Each channel holds five folders of videos: its own (loose videos) and four playlists.
constexpr int kFoldersPerChannel = 5;
constexpr int kVideosPerFolder = 20;
constexpr int kVideosPerChannel = kFoldersPerChannel * kVideosPerFolder;
// The floor runs as many threads as a scan may use at most; the generator uses this number too.
constexpr std::size_t kFloorThreads = qf::kMaxScanThreads;
// library_of compares this whole text with the marker file, so changing it makes every library be
// generated anew. A change to what make_channel writes needs a new text here, or old libraries are
// reused.
constexpr const char* kLayoutVersion = "layout 2: 5 folders x 20 videos, info files of about 23 KB\n";

// Goals and the figures before the compact model and the open-folder scan, for the printout.
constexpr double kRatioGoal = 1.3;
// Bytes per video, like kHeapBefore. The goals are only printed; the result of measure does not
// depend on them.
constexpr double kHeapGoal = 600.0;
constexpr double kHeapBefore = 2173.0;  // the path-per-file model, measured on this layout
constexpr double kRssGoal = 1.3;

std::string video_id(std::mt19937& rng) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string id;
  // The alphabet has 64 characters, so the remainder reaches each of them and not the terminating
  // null.
  for (int i = 0; i < 11; ++i) id += kAlphabet[rng() % 64];
  return id;
}

// Filler for one entry of "formats": the 80 random letters at its end give the info file much of
// its bulk.
std::string signed_url(std::mt19937& rng, const std::string& id, int itag) {
  std::string url = fmt::format(
      "https://rr{}---sn-4g5edn6r.googlevideo.com/videoplayback?expire=1734567890&ei=Xyz{}&ip=203.0.113.7"
      "&id=o-A{}&itag={}&source=youtube&requiressl=yes&mh=Ab&mm=31%2C29&mn=sn-4g5edn6r&ms=au%2Crdu&mv=m",
      rng() % 20, id, id, itag);
  url += "&sig=";
  for (int i = 0; i < 80; ++i) url += static_cast<char>('A' + rng() % 26);
  return url;
}

// An info file shaped as yt-dlp writes it, about 23 KB, most of it formats and captions.
std::string info_json(std::mt19937& rng, const std::string& id, const std::string& title, int channel) {
  // The JSON is put together as text and nothing is escaped, so id and title must hold no quotes
  // or backslashes. In the fmt strings {{ and }} each give one literal brace.
  std::string out = "{";
  out += fmt::format(R"("id": "{}", "title": "{}", "formats": [)", id, title);
  for (int f = 0; f < 13; ++f) {
    // The comma goes before each entry but the first, as JSON allows none after the last.
    if (f) out += ", ";
    // One of the pieces is delimited with j because its text has a closing parenthesis followed by
    // a quote, which would end a plain raw string early.
    out += fmt::format(
        R"({{"format_id": "{}", "format_note": "{}p", "ext": "mp4", "protocol": "https", "acodec": "none",)"
        R"( "vcodec": "avc1.64001F", "url": "{}", "width": {}, "height": {}, "fps": 30, "quality": {},)"
        R"( "dynamic_range": "SDR", "tbr": {}.{}, "filesize": {}, "asr": null, "has_drm": false,)"
        R"j( "http_headers": {{"User-Agent": "Mozilla/5.0 (X11; Linux x86_64)", "Sec-Fetch-Mode": "navigate"}},)j"
        R"( "video_ext": "mp4", "audio_ext": "none", "format": "{} - 1280x720 720p"}})",
        100 + f, 144 + f * 12, signed_url(rng, id, 100 + f), 256 + f * 16, 144 + f * 9, f, rng() % 5000,
        rng() % 1000, rng(), 100 + f);
  }
  out += R"(], "thumbnails": [)";
  for (int t = 0; t < 12; ++t) {
    if (t) out += ", ";
    out += fmt::format(
        R"({{"url": "https://i.ytimg.com/vi/{}/hq{}.jpg?sqp=-oaymwEmCOADEOgC8quKqQMa8AEB-AH-BIAC4AOKAgwIABABGGUgZShlMA8=)"
        R"(&rs=AOn4CLD{}", "preference": {}, "id": "{}", "height": {}, "width": {}, "resolution": "{}x{}"}})",
        id, t, id, t - 12, t, 90 + t * 10, 120 + t * 16, 120 + t * 16, 90 + t * 10);
  }
  out += fmt::format(
      R"(], "description": "Episode about {} \u2014 with caf\u00e9 notes and \ud83d\udd0d links.\nhttps://example.org/{}\n",)"
      R"( "channel_id": "UC{}", "channel_url": "https://www.youtube.com/channel/UC{}", "duration": {},)"
      R"( "view_count": {}, "age_limit": 0, "webpage_url": "https://www.youtube.com/watch?v={}",)"
      R"( "categories": ["Education"], "tags": ["one", "two", "three"], "playable_in_embed": true,)"
      R"( "live_status": "not_live", "automatic_captions": {{)",
      title, id, channel, channel, rng() % 7200, rng(), id);
  static constexpr const char* kFormats[] = {"json3", "srv1", "srv2", "srv3", "ttml", "vtt"};
  // Six languages of six formats each: 36 caption entries with a URL apiece.
  for (int lang = 0; lang < 6; ++lang) {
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
  // The first brace closes "automatic_captions"; the last two close "_version" and the whole
  // object.
  out += fmt::format(R"(}}, "uploader": "Channel {}", "uploader_id": "@channel{}", "channel": "Channel {}",)"
                     R"( "channel_follower_count": {}, "upload_date": "20240101", "availability": "public",)"
                     R"( "epoch": 1734546000, "_type": "video", "_version": {{"version": "2024.12.13"}}}})",
                     channel, channel, channel, rng() % 1000000);
  return out;
}

// The stream is a temporary, closed by the end of the statement, so the file is there when
// make_channel resizes it next.
void write_file(const fs::path& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

// One channel's folders and files; returns the bytes of its info files.
std::uint64_t make_channel(const fs::path& root, int c) {
  // Seeded by the channel's number, so its contents do not depend on which thread makes it or
  // when.
  std::mt19937 rng(20241221u + static_cast<unsigned>(c));
  std::uint64_t info_bytes = 0;
  const auto channel = root / fmt::format("Channel {:04}", c);
  for (int v = 0; v < kVideosPerChannel; ++v) {
    // Videos 0 to 19 give 0, the channel's own folder; 20 to 39 give "Playlist 1", and 80 to 99
    // "Playlist 4".
    const int folder_index = v / kVideosPerFolder;
    auto folder = channel;
    if (folder_index > 0) folder /= fmt::format("Playlist {}", folder_index);
    // Repeated for every video of a folder; one that exists already is not an error.
    fs::create_directories(folder);
    const std::string id = video_id(rng);
    // The escaped bytes are one three-byte UTF-8 character, so the file names are not pure ASCII.
    const std::string title = fmt::format("Episode {} \xE2\x80\x94 {} of channel {}", v, rng() % 1000, c);
    const std::string stem = (folder / (title + " [" + id + "]")).native();
    const std::string info = info_json(rng, id, title, c);
    info_bytes += info.size();
    write_file(stem + ".info.json", info);
    // The image and the description have fixed sizes: the floor stats them like any entry but does
    // not open them.
    write_file(stem + ".webp", std::string(2000, 'w'));
    write_file(stem + ".description", std::string(1500, 'd'));
    // A sparse media file: a realistic size without the disk space.
    const std::string media = stem + ".mkv";
    write_file(media, "");
    // From 50 MB to just under 150 MB. The file must exist already, which is why an empty one is
    // written first.
    fs::resize_file(media, 50'000'000 + rng() % 100'000'000);
  }
  return info_bytes;
}

// A file that cannot be opened gives an empty string.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The library of `videos` videos under `base`, made unless a complete one is there already.
fs::path library_of(const fs::path& base, int videos) {
  const fs::path root = base / std::to_string(videos);
  // Kept beside the library, not in it, so neither the scan nor the floor comes across it.
  const fs::path marker = base / (std::to_string(videos) + ".complete");
  // A run that was cut short leaves no matching marker, and an older layout leaves another text;
  // both lead to a new library.
  if (fs::exists(marker) && read_text(marker) == kLayoutVersion) return root;
  std::error_code ec;
  // Clears what such a run or layout left behind, so that old files do not mix with the new ones.
  fs::remove_all(root, ec);
  fs::create_directories(root);
  // Whole channels only, so `videos` must be a multiple of 100; parse_sizes rounds down to one.
  const int channels = videos / kVideosPerChannel;
  fmt::print("generating {} videos in {} ...\n", videos, root.native());
  std::atomic<int> next{0};
  std::atomic<std::uint64_t> info_bytes{0};
  std::vector<std::jthread> threads;
  for (std::size_t t = 0; t < kFloorThreads; ++t) {
    threads.emplace_back([&] {
      // next++ hands each number to one thread, so no channel is made twice. A thread stops when
      // the number it draws is past the last channel.
      for (int c = next++; c < channels; c = next++) info_bytes += make_channel(root, c);
    });
  }
  // Destroying a jthread joins it, so past this line all channels are written and info_bytes is
  // final.
  threads.clear();
  // A plain file among the channel folders, which the floor stats and then leaves out of its list.
  write_file(root / "archive.txt", "youtube abc\n");
  fmt::print("  info files: {:.1f} KB each on average\n",
             static_cast<double>(info_bytes.load()) / videos / 1000.0);
  // Written last, so that its presence means the generation ran to its end.
  write_file(marker, kLayoutVersion);
  return root;
}

// The floor: the scanner's own system calls, made by plain C code with the same threads and
// nothing else. Per channel and playlist folder: openat relative to its parent, one
// faccessat, the listing, and an fstatat of each media file only (the listing's d_type says
// what every other entry is); then, per run of 32 info files of one folder, one open of the
// folder by its full path and for each file openat, fstat, read to the end and close; last,
// per channel, the stat of the one info file that gives the channel's details. With
// Parse::Simdjson each info file is also parsed once by simdjson's DOM parser, which is the
// floor the scan's ratio is held to.
enum class Parse { None, Simdjson };

bool is_media_name(std::string_view name) {
  static constexpr std::string_view kMedia[] = {".mkv", ".mp4", ".m4v", ".mov", ".avi", ".webm"};
  for (std::string_view ext : kMedia)
    if (name.size() > ext.size() && name.ends_with(ext)) return true;
  return false;
}

class Floor {
 public:
  explicit Floor(Parse parse) : parse_(parse) {}

  // Bytes of info files read; `parsed` counts the documents simdjson accepted.
  std::uint64_t run(const std::string& root, std::uint64_t* parsed = nullptr) {
    DIR* dir = ::opendir(root.c_str());
    if (dir == nullptr) return 0;
    const int root_fd = ::dirfd(dir);
    std::vector<Channel> channels;
    (void)::faccessat(root_fd, ".", X_OK, AT_EACCESS);
    while (const dirent* d = ::readdir(dir)) {
      const std::string_view name(d->d_name);
      if (name == "." || name == "..") continue;
      if (d->d_type == DT_DIR) channels.push_back({std::string(name), {}, {}});
    }
    // Listing, shared out by channel.
    for_each_parallel(channels.size(), [&](Reader&, std::size_t i) {
      Channel& c = channels[i];
      list(root_fd, root, c.name, c, true);
    });
    // Info files, shared out by runs of one folder's files.
    struct Run {
      const Folder* folder;
      std::size_t first, last;
    };
    std::vector<Run> runs;
    for (const Channel& c : channels)
      for (const Folder& f : c.folders)
        for (std::size_t k = 0; k < f.info_files.size(); k += kInfoRun)
          runs.push_back({&f, k, std::min(f.info_files.size(), k + kInfoRun)});
    std::atomic<std::uint64_t> bytes{0}, documents{0};
    for_each_parallel(runs.size(), [&](Reader& reader, std::size_t i) {
      const Run& run = runs[i];
      const int folder = ::open(run.folder->path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (folder < 0) return;
      for (std::size_t k = run.first; k < run.last; ++k) {
        const auto size = reader.read_at(folder, run.folder->info_files[k].c_str());
        if (!size) continue;
        bytes += *size;
        if (parse_ == Parse::Simdjson) {
          simdjson::dom::element doc;
          if (reader.parser.parse(reader.buffer.get(), *size, false).get(doc) == simdjson::SUCCESS)
            ++documents;
        }
      }
      ::close(folder);
    });
    // The channel's details: one status of an info file named after a loose media file.
    for_each_parallel(channels.size(), [&](Reader&, std::size_t i) {
      const Channel& c = channels[i];
      if (c.first_media.empty()) return;
      const std::string path =
          root + "/" + c.name + "/" + c.first_media.substr(0, c.first_media.rfind('.')) + ".info.json";
      struct stat st {};
      (void)::stat(path.c_str(), &st);
    });
    ::closedir(dir);
    if (parsed != nullptr) *parsed = documents;
    return bytes;
  }

 private:
  static constexpr std::size_t kInfoRun = 32;

  struct Folder {
    std::string path;
    std::vector<std::string> info_files;
  };
  struct Channel {
    std::string name;
    std::vector<Folder> folders;
    std::string first_media;
  };

  struct Reader {
    simdjson::dom::parser parser;
    std::unique_ptr<char[]> buffer;
    std::size_t capacity = 0;

    std::optional<std::size_t> read_at(int folder, const char* name) {
      const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
      if (fd < 0) return std::nullopt;
      struct stat st {};
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
      }
      if (static_cast<std::size_t>(st.st_size) + 1 > capacity) {
        capacity = static_cast<std::size_t>(st.st_size) + 1;
        buffer = std::make_unique_for_overwrite<char[]>(capacity + simdjson::SIMDJSON_PADDING);
      }
      std::size_t used = 0;
      for (;;) {
        const ssize_t n = ::read(fd, buffer.get() + used, capacity - used);
        if (n <= 0) break;
        used += static_cast<std::size_t>(n);
        if (used == capacity) break;
      }
      ::close(fd);
      return used;
    }
  };

  template <class Work>
  void for_each_parallel(std::size_t count, Work work) {
    std::atomic<std::size_t> next{0};
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < std::min(kFloorThreads, count); ++t) {
      threads.emplace_back([&] {
        Reader& reader = readers_[threads_started_++ % kFloorThreads];
        for (std::size_t i = next++; i < count; i = next++) work(reader, i);
      });
    }
  }

  // Lists one folder opened relative to `parent`; a channel's sub-folders are its playlists.
  void list(int parent, const std::string& parent_path, const std::string& name, Channel& channel,
            bool is_channel) {
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      ::close(fd);
      return;
    }
    (void)::faccessat(fd, ".", X_OK, AT_EACCESS);
    Folder folder{parent_path + "/" + name, {}};
    std::vector<std::string> playlists;
    while (const dirent* d = ::readdir(dir)) {
      const std::string_view entry(d->d_name);
      if (entry == "." || entry == "..") continue;
      unsigned char type = d->d_type;
      if (type == DT_UNKNOWN || type == DT_LNK) {
        struct stat st {};
        if (::fstatat(fd, d->d_name, &st, 0) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
      } else if (type == DT_REG && is_media_name(entry)) {
        struct stat st {};
        if (::fstatat(fd, d->d_name, &st, 0) != 0) continue;
        if (is_channel && channel.first_media.empty()) channel.first_media = entry;
      }
      if (type == DT_DIR && is_channel) playlists.emplace_back(entry);
      if (type == DT_REG && entry.ends_with(".info.json")) folder.info_files.emplace_back(entry);
    }
    for (const std::string& p : playlists) list(fd, folder.path, p, channel, false);
    channel.folders.push_back(std::move(folder));
    ::closedir(dir);
  }

  Parse parse_;
  std::array<Reader, kFloorThreads> readers_;
  std::atomic<std::size_t> threads_started_{0};
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Needs at least one value. The run counts used here are odd, so the middle one is a measured
// time.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::size_t heap_in_use() {
  const struct mallinfo2 info = ::mallinfo2();
  // glibc counts blocks it maps on their own, as it does large ones, in hblkhd and not in
  // uordblks, so both are needed.
  return info.uordblks + info.hblkhd;
}

std::size_t resident_bytes() {
  std::ifstream in("/proc/self/statm");
  // The file counts in pages: the total size comes first and is only read to get past it.
  std::size_t pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Runs one scan on a thread of its own, as a web request's rescan does.
std::vector<qf::Channel> scan_on_fresh_thread(const fs::path& root) {
  std::vector<qf::Channel> channels;
  // The temporary thread is joined at once, so `channels` is complete on return and outlives the
  // reference the thread holds.
  std::jthread([&] { channels = qf::scan_library(root); }).join();
  return channels;
}

bool measure(const fs::path& root, int expected_videos) {
  const int runs = expected_videos >= 100000 ? 7 : expected_videos >= 10000 ? 21 : 51;
  // One untimed pass of the floor warms the page cache for everything that follows.
  Floor io_floor(Parse::None);
  Floor parse_floor(Parse::Simdjson);
  std::uint64_t parsed = 0;
  (void)parse_floor.run(root.native(), &parsed);
  // Rescans as the web mode runs them: each on a fresh thread, the old library freed after
  // the new one is built, then the freed memory handed back.
  auto library = scan_on_fresh_thread(root);
  ::malloc_trim(0);
  const std::size_t rss_first = resident_bytes();
  std::string rss_steps;
  for (int rescan = 0; rescan < 10; ++rescan) {
    auto fresh = scan_on_fresh_thread(root);
    std::swap(library, fresh);
    fresh.clear();
    fresh.shrink_to_fit();
    ::malloc_trim(0);
    rss_steps += fmt::format(" {:.0f}", static_cast<double>(resident_bytes()) / 1e6);
  }
  const std::size_t rss_tenth = resident_bytes();


  std::vector<double> floor_times, parse_times, scan_times;
  std::size_t videos = 0;
  double heap_per_video = 0;
  for (int run = 0; run < runs; ++run) {
    auto start = std::chrono::steady_clock::now();
    (void)io_floor.run(root.native());
    floor_times.push_back(seconds_since(start));

    start = std::chrono::steady_clock::now();
    (void)parse_floor.run(root.native());
    parse_times.push_back(seconds_since(start));

    const std::size_t heap_before = heap_in_use();
    start = std::chrono::steady_clock::now();
    auto channels = qf::scan_library(root);
    scan_times.push_back(seconds_since(start));
    heap_per_video = static_cast<double>(heap_in_use() - heap_before) /
                     static_cast<double>(std::max<std::size_t>(1, qf::count_videos(channels)));
    videos = qf::count_videos(channels);
  }

  const double floor_median = median(floor_times);
  const double scan_median = median(scan_times);
  fmt::print("{} videos ({} channels x {} folders), medians over {} runs, {} threads on both sides:\n",
             videos, expected_videos / kVideosPerChannel, kFoldersPerChannel, runs, kFloorThreads);
  const double parse_median = median(parse_times);
  fmt::print("  floor: the scanner's system calls        {:9.4f} s\n", floor_median);
  fmt::print("  floor with a simdjson parse of each info {:9.4f} s   (the reference; {} documents)\n",
             parse_median, parsed);
  fmt::print(
      "  scan_library                            {:9.4f} s   ratio {:.2f} to the parse floor (goal: at most "
      "{:.1f}), {:.2f} to the I/O floor\n",
      scan_median, scan_median / parse_median, kRatioGoal, scan_median / floor_median);
  fmt::print(
      "  heap in use per video (mallinfo2)       {:9.0f} B   goal: at most {:.0f} B; before: {:.0f} B\n",
      heap_per_video, kHeapGoal, kHeapBefore);
  fmt::print("  resident after 1 / 10 rescans           {:6.0f} MB / {:.0f} MB   ratio {:.2f} (goal: at most {:.1f})\n",
             static_cast<double>(rss_first) / 1e6, static_cast<double>(rss_tenth) / 1e6,
             static_cast<double>(rss_tenth) / static_cast<double>(rss_first), kRssGoal);
  fmt::print("  resident after each rescan (MB)        {}\n", rss_steps);
  return videos == static_cast<std::size_t>(expected_videos);
}

std::vector<int> parse_sizes(const std::string& text) {
  std::vector<int> sizes;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');) {
    const int n = std::atoi(part.c_str());
    // Rounds down to whole channels: 1250 becomes 1200. Anything below 100 is dropped, as is text
    // that is no number, which atoi turns into 0.
    if (n >= kVideosPerChannel) sizes.push_back(n / kVideosPerChannel * kVideosPerChannel);
  }
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  fs::path base = fs::path(tmp && *tmp ? tmp : "/tmp") / "qf-scan-bench";
  std::vector<int> sizes = {1000, 10000, 100000};
  bool remove = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Given last without a value, this option fails the test and ends up at the usage message.
    if (arg == "--sizes" && i + 1 < argc) {
      sizes = parse_sizes(argv[++i]);
    } else if (arg == "--dir" && i + 1 < argc) {
      base = argv[++i];
    } else if (arg == "--remove") {
      remove = true;
    } else {
      fmt::print(stderr, "usage: scan_bench [--sizes 1000,10000,100000] [--dir FOLDER] [--remove]\n");
      return 2;
    }
  }
  bool ok = true;
  // measure stands before `&& ok`, so an earlier failure does not skip the sizes that follow.
  for (const int videos : sizes) ok = measure(library_of(base, videos), videos) && ok;
  if (remove) {
    std::error_code ec;
    // Deletes the whole base folder, markers and any other contents included, so --dir must name a
    // folder with nothing else to keep.
    fs::remove_all(base, ec);
  } else {
    fmt::print("libraries kept in {} for the next run (--remove deletes them)\n", base.native());
  }
  return ok ? 0 : 1;
}
