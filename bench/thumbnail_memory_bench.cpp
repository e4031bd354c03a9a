// Desktop memory while thumbnails load: the real window (build/quillfern) under an Xvfb of
// its own, over a library of 10,000 videos (100 channels) whose thumbnails are real 1280 x 720
// JPEG, WebP and PNG files (30 distinct pictures, hard-linked under every video's name, so
// every card decodes its own file). The list is scrolled from top to bottom with the mouse
// wheel (xdotool) in steps that give each step's cards time to load, and VmRSS of the
// process is read from /proc/PID/status along the way.
//
//   reference: VmRSS once the first frame's thumbnails have loaded, in the same run
//   goal:      VmRSS after scrolling through every card at most 250 MB
//
//   thumbnail_memory_bench [videos [steps]]      defaults 10000 and 1400 (15 wheel notches each)
//
// The library is made under $TMPDIR and deleted afterwards; the last screenshot is kept as
// build/bench/thumbnail-memory-end.png for a look at where the scrolling ended.

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/support/child.hpp"
#include "app/support/harness.hpp"
#include "app/support/screenshot.hpp"
#include "app/support/test_images.hpp"

namespace {

using namespace std::chrono_literals;
using qf::testing::FixtureLibrary;

constexpr double kGoalMb = 250.0;
constexpr int kPictures = 30;
constexpr int kNotchesPerStep = 15;

// Resident memory of `pid` in MB; negative when it cannot be read.
double vm_rss_mb(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/status", pid));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return -1.0;
}

// A photo-like picture: gradients with grain, a different tint for each.
qf::RgbaImage picture(int n) {
  qf::RgbaImage img = qf::testing::gradient_image(1280, 720);
  std::mt19937 rng(static_cast<unsigned>(n));
  for (std::size_t i = 0; i < img.pixels.size(); i += 4)
    for (int c = 0; c < 3; ++c)
      img.pixels[i + c] = static_cast<std::uint8_t>(
          std::clamp(int(img.pixels[i + c]) + (c == n % 3 ? 40 : 0) + int(rng() % 31) - 15, 0, 255));
  return img;
}

void make_library(FixtureLibrary& fixture, int videos) {
  const std::filesystem::path pictures = fixture.base() / "pictures";
  std::filesystem::create_directories(pictures);
  static constexpr const char* kExt[] = {"jpg", "webp", "png"};
  for (int p = 0; p < kPictures; ++p) {
    const qf::RgbaImage img = picture(p);
    const char* ext = kExt[p % 3];
    const auto file = pictures / fmt::format("{}.{}", p, ext);
    if (p % 3 == 0) qf::testing::write_bytes(file, qf::testing::encode_jpeg(img));
    if (p % 3 == 1) qf::testing::write_bytes(file, qf::testing::encode_webp(img));
    if (p % 3 == 2) qf::testing::write_bytes(file, qf::testing::encode_png(img));
  }
  for (int i = 0; i < videos; ++i) {
    const std::string title = fmt::format("Video {:05}", i);
    const std::string id = fmt::format("vid{:08}", i);
    const auto media = fixture.add_video(fmt::format("Channel {:03}", i / 100),
                                         {.title = title, .id = id, .duration = 60.0 + i % 3600});
    const int p = i % kPictures;
    std::filesystem::create_hard_link(
        pictures / fmt::format("{}.{}", p, kExt[p % 3]),
        media.parent_path() / fmt::format("{} [{}].{}", title, id, kExt[p % 3]));
  }
  fixture.write_config();
}

}  // namespace

int main(int argc, char** argv) {
  const int videos = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int steps = argc > 2 ? std::atoi(argv[2]) : 1400;
  if (videos <= 0 || steps <= 0) {
    fmt::print(stderr, "usage: thumbnail_memory_bench [videos [steps]]\n");
    return 2;
  }
  qf::testing::Xvfb xvfb;
  if (!xvfb.ok()) {
    fmt::print(stderr, "Xvfb did not start\n");
    return 1;
  }
  FixtureLibrary fixture;
  make_library(fixture, videos);
  const pid_t pid = qf::testing::start_desktop(QUILLFERN_BINARY, xvfb.display(), fixture.base());
  const std::string window = qf::testing::wait_for_window(xvfb.display(), pid, "quillfern");
  if (pid <= 0 || window.empty()) {
    fmt::print(stderr, "the window did not show: {}\n",
               qf::testing::read_file(fixture.base() / "stderr.txt"));
    qf::testing::stop_child(pid);
    return 1;
  }
  const auto shot = fixture.base() / "shot.png";
  if (qf::testing::screenshot_at_rest(xvfb.display(), window, shot).width == 0) {
    fmt::print(stderr, "the window never came to rest\n");
    qf::testing::stop_child(pid);
    return 1;
  }
  const double first = vm_rss_mb(pid);
  const auto x = [&](std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"env", "DISPLAY=" + xvfb.display()});
    (void)qf::testing::run_output(argv);
  };
  // Over the middle of the video list, right of the channel sidebar.
  x({"xdotool", "mousemove", "--window", window, "760", "420"});
  fmt::print("VmRSS of the desktop window over {} videos with thumbnails (MB)\n", videos);
  fmt::print("  {:>6}  {:>8}\n", "step", "VmRSS");
  fmt::print("  {:>6}  {:>8.1f}   first frame loaded (reference)\n", 0, first);
  double peak = first;
  double rss = first;
  const auto start = std::chrono::steady_clock::now();
  for (int step = 1; step <= steps; ++step) {
    x({"xdotool", "click", "--repeat", std::to_string(kNotchesPerStep), "--delay", "1", "5"});
    std::this_thread::sleep_for(60ms);
    rss = vm_rss_mb(pid);
    peak = std::max(peak, rss);
    if (step % 100 == 0 || step == steps) fmt::print("  {:>6}  {:>8.1f}\n", step, rss);
    if (rss < 0) break;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::this_thread::sleep_for(1s);
  rss = vm_rss_mb(pid);
  (void)qf::testing::screenshot(xvfb.display(), window, shot);
  qf::testing::keep_screenshot(shot, QUILLFERN_BENCH_DIR, "thumbnail-memory-end.png");
  qf::testing::stop_child(pid);
  if (rss < 0) {
    fmt::print(stderr, "the window exited while scrolling: {}\n",
               qf::testing::read_file(fixture.base() / "stderr.txt"));
    return 1;
  }
  fmt::print("  scrolled {} wheel notches in {:.0f} s\n", steps * kNotchesPerStep, seconds);
  fmt::print("  after scrolling {:.1f} MB, peak {:.1f} MB, {:.2f}x the first frame; goal <= {:.0f} MB: {}\n",
             rss, peak, rss / first, kGoalMb, peak <= kGoalMb ? "met" : "MISSED");
  return 0;
}
