// Resident memory of the web mode over long use, beside the allocator's in-use heap bytes
// (mallinfo2): first plain POST "/api/rescan"s, then rounds of what the page does around a
// rescan (POST "/api/rescan", GET "/api/library", a watched toggle, GET "/api/library"); also each
// rescan's answer time against the start-up scan's. Memory is read at the end of each round, after
// the rescan has freed the old library (it answers only then) and both documents were sent.
//
//   rescan_memory_bench [videos, default 100000] [rounds, default 100] [plain rescans, default 10]
//
// Goals: resident memory after every round at most 1.3 times that after the first round, and no
// upward trend over the last 50 rounds (slope of a least-squares line, MB per round, about 0);
// a rescan answers within 1.2 times the start-up scan's time (medians).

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
#include <string>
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

// MB per round of the least-squares line through `values`.
double slope(const std::vector<double>& values) {
  const auto n = static_cast<double>(values.size());
  if (values.size() < 2) return 0;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto x = static_cast<double>(i);
    sx += x;
    sy += values[i];
    sxx += x * x;
    sxy += x * values[i];
  }
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

bool expect(int status, const std::optional<qf::bench::Reply>& reply, const char* what) {
  if (reply && reply->status == status) return true;
  std::fprintf(stderr, "%s failed\n", what);
  return false;
}

struct Sample {
  double rescan_ms;
  double rss_mb;
  double heap_mb;
};

void print_sample(const std::string& label, const Sample& s, double startup_ms, double reference_rss) {
  std::printf("%-12s %10.0f %12.2f %10.0f %12.2f %10.0f\n", label.c_str(), s.rescan_ms,
              s.rescan_ms / startup_ms, s.rss_mb, s.rss_mb / reference_rss, s.heap_mb);
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  qf::tune_allocator_for_serving();
  const int videos = std::max(argc > 1 ? std::atoi(argv[1]) : 100000, 1);
  const int rounds = std::max(argc > 2 ? std::atoi(argv[2]) : 100, 1);
  const int plain = std::max(argc > 3 ? std::atoi(argv[3]) : 10, 0);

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

  auto rescan = [&](std::vector<double>& times) {
    const auto asked = std::chrono::steady_clock::now();
    if (!expect(200, qf::bench::http_request(*port, "POST", "/api/rescan"), "POST /api/rescan")) std::exit(1);
    times.push_back(ms_since(asked));
    return times.back();
  };
  auto get_library = [&] {
    if (!expect(200, qf::bench::http_request(*port, "GET", "/api/library"), "GET /api/library")) std::exit(1);
  };

  get_library();
  const double startup_rss = resident_mb();
  std::printf("%d videos (small info files), %d plain rescans, then %d rounds\n", videos, plain, rounds);
  std::printf("%-12s %10s %12s %10s %12s %10s\n", "", "rescan ms", "vs start-up", "RSS MB", "vs reference",
              "heap MB");
  print_sample("start-up", {startup_ms, startup_rss, heap_in_use_mb()}, startup_ms, startup_rss);

  std::vector<double> times;
  std::vector<double> plain_rss;
  for (int i = 1; i <= plain; ++i) {
    const double ms = rescan(times);
    plain_rss.push_back(resident_mb());
    print_sample(fmt::format("plain {}", i), {ms, plain_rss.back(), heap_in_use_mb()}, startup_ms,
                 startup_rss);
  }

  std::printf("rounds: rescan, GET library, toggle, GET library (RSS against round 1)\n");
  std::vector<double> round_rss;
  for (int i = 1; i <= rounds; ++i) {
    const double ms = rescan(times);
    get_library();
    if (!expect(200, qf::bench::http_request(*port, "POST", "/api/watched/id00000x0000"), "toggle")) return 1;
    get_library();
    round_rss.push_back(resident_mb());
    print_sample(fmt::format("round {}", i), {ms, round_rss.back(), heap_in_use_mb()}, startup_ms,
                 round_rss.front());
  }
  (*server)->stop();

  const double first = round_rss.front();
  const double worst = *std::max_element(round_rss.begin(), round_rss.end());
  const std::vector<double> last50(round_rss.end() - std::min<std::ptrdiff_t>(50, std::ssize(round_rss)),
                                   round_rss.end());
  std::printf("\n%-40s %10s %10s  %s\n", "figure", "value", "reference", "goal");
  std::printf("%-40s %10.0f %10.0f  %s\n", "rescan answer ms (median)", median(times), startup_ms,
              "<= 1.2 x start-up scan");
  std::printf("%-40s %10.2f %10s  %s\n", "  ratio", median(times) / startup_ms, "", "<= 1.20");
  if (!plain_rss.empty()) {
    const double plain_worst = *std::max_element(plain_rss.begin(), plain_rss.end());
    std::printf("%-40s %10.0f %10.0f  %s\n", "largest RSS MB after a plain rescan", plain_worst, startup_rss,
                "<= 1.3 x after start-up");
    std::printf("%-40s %10.2f %10s  %s\n", "  ratio", plain_worst / startup_rss, "", "<= 1.30");
  }
  std::printf("%-40s %10.0f %10.0f  %s\n", "largest RSS MB after a round", worst, first, "<= 1.3 x round 1");
  std::printf("%-40s %10.2f %10s  %s\n", "  ratio", worst / first, "", "<= 1.30");
  std::printf("%-40s %10.3f %10s  %s\n", "RSS slope, last 50 rounds (MB/round)", slope(last50), "",
              "about 0");
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}
