// Resident memory of the web mode after the start-up scan and after each POST "/api/rescan", beside
// the allocator's in-use heap bytes (mallinfo2), and each rescan's answer time against the start-up
// scan's time.
//
//   rescan_memory_bench [videos, default 100000] [rescans, default 10]
//
// Goals: resident memory after every rescan at most 1.3 times that after the start-up scan; a
// rescan answers within 1.2 times the start-up scan's time (medians over the rescans).

#include <fmt/core.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "web/web_server.hpp"
#include "web_library.hpp"

namespace fs = std::filesystem;

namespace {

double resident_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

double heap_in_use_mb() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / 1e6;
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool expect(int status, const std::optional<qf::bench::Reply>& reply, const char* what) {
  if (reply && reply->status == status) return true;
  std::fprintf(stderr, "%s failed\n", what);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  qf::tune_allocator_for_serving();
  const int videos = std::max(argc > 1 ? std::atoi(argv[1]) : 100000, 1);
  const int rescans = std::max(argc > 2 ? std::atoi(argv[2]) : 10, 1);

  const fs::path dir = qf::bench::make_bench_dir("qf-rescan-bench");
  const fs::path library = dir / "channels";
  qf::bench::make_web_library(library, videos);

  const auto started = std::chrono::steady_clock::now();
  auto state = qf::build_web_state(qf::config_with_directory(library));
  const double startup_ms = ms_since(started);

  auto server = qf::WebServer::create();
  if (!server) return 1;
  auto port = (*server)->listen(state, 0);
  if (!port) return 1;
  (*server)->start(qf::default_worker_count());

  // The page loads the library after every rescan; so does this run, after the start-up too.
  if (!expect(200, qf::bench::http_request(*port, "GET", "/api/library"), "GET /api/library")) return 1;
  const double startup_rss = resident_mb();
  std::printf("%d videos (small info files), %d rescans\n", videos, rescans);
  std::printf("%-10s %12s %12s %10s %12s %12s\n", "", "time ms", "vs start-up", "RSS MB", "vs start-up",
              "heap MB");
  std::printf("%-10s %12.0f %12.2f %10.0f %12.2f %12.0f\n", "start-up", startup_ms, 1.0, startup_rss, 1.0,
              heap_in_use_mb());

  std::vector<double> times;
  double worst_rss = 0;
  for (int i = 1; i <= rescans; ++i) {
    const auto asked = std::chrono::steady_clock::now();
    if (!expect(200, qf::bench::http_request(*port, "POST", "/api/rescan"), "POST /api/rescan")) return 1;
    times.push_back(ms_since(asked));
    // The work thread runs its jobs in order: once these two toggles are answered, the rescan has
    // freed the old library and given the memory back.
    for (int t = 0; t < 2; ++t) {
      if (!expect(200, qf::bench::http_request(*port, "POST", "/api/watched/settle"), "toggle")) return 1;
    }
    if (!expect(200, qf::bench::http_request(*port, "GET", "/api/library"), "GET /api/library")) return 1;
    const double rss = resident_mb();
    worst_rss = std::max(worst_rss, rss);
    std::printf("%-10s %12.0f %12.2f %10.0f %12.2f %12.0f\n", fmt::format("rescan {}", i).c_str(), times.back(),
                times.back() / startup_ms, rss, rss / startup_rss, heap_in_use_mb());
  }
  (*server)->stop();
  std::printf("\n%-34s %10s %10s  %s\n", "figure", "value", "reference", "goal");
  std::printf("%-34s %10.0f %10.0f  %s\n", "rescan answer ms (median)", median(times), startup_ms,
              "<= 1.2 x start-up scan");
  std::printf("%-34s %10.2f %10s  %s\n", "  ratio", median(times) / startup_ms, "", "<= 1.20");
  std::printf("%-34s %10.0f %10.0f  %s\n", "largest RSS MB after a rescan", worst_rss, startup_rss,
              "<= 1.3 x after start-up");
  std::printf("%-34s %10.2f %10s  %s\n", "  ratio", worst_rss / startup_rss, "", "<= 1.30");
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}
