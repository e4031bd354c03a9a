// Throughput and p99 latency of the web API under wrk, side by side with nginx serving the
// same response bodies as static files. Needs wrk and nginx on PATH.
//
//   web_bench [seconds per run, default 10] [wrk threads, default 4] [connections, default 64]
//             [server threads, 0 or default: one per core] [rounds, default 3]
//             [videos, default 10000]
//
// Goals, at 100,000 videos with 4 wrk threads and 32 connections (web_bench 10 4 32 0 3 100000):
// GET "/api/library" and GET "/api/progress" each at least nginx's throughput and at most twice
// its p99. Beside the library's runs, a probe times a GET right after each watched toggle, which
// waits for the document's re-render, against the same GET from nginx under the same load.
//
// Each round runs both servers on both routes, one after the other; the medians over the rounds
// are printed last, so that a load that changes during the run weighs on both sides alike.

#include <fmt/core.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "channel.hpp"
#include "library/channel_walk.hpp"
#include "web/handlers.hpp"
#include "web/support/answer_text.hpp"
#include "web/web_server.hpp"
#include "web_library.hpp"

namespace fs = std::filesystem;

namespace {

// The job loop's steps are sized to this count: job j is given progress j * 0.05 and a log line of
// j * 5 percent, so 20 jobs run from 0 to 0.95 and from 0% to 95%. More jobs would go past 1.0 and
// 100%.
constexpr int kJobs = 20;

// Figures of one wrk run, latencies already converted to milliseconds. A run without a rate or a
// p99 is dropped by run_wrk, so of the three only p50_ms can still be the default 0 in a returned
// result.
struct WrkResult {
  double requests_per_second = 0;
  double p50_ms = 0;
  double p99_ms = 0;
};

using qf::bench::write_text;

// Binding with sin_port left at 0 makes the kernel pick an unused loopback port, and getsockname
// reads the choice back. The socket is closed so that nginx can bind the number, which has to be
// known before its configuration is written.
std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// wrk picks a unit for each value by its size. "us" and "ms" also end in "s", so the test for
// plain seconds has to come last: "850us" gives 0.85, "12.5ms" gives 12.5 and "1.20s" gives 1200.
// atof stops at the first letter of the unit.
double latency_ms(const std::string& value) {
  const double number = std::atof(value.c_str());
  if (value.ends_with("us")) return number / 1000.0;
  if (value.ends_with("ms")) return number;
  if (value.ends_with("s")) return number * 1000.0;
  return number;
}

// Blocks until wrk exits, then picks the figures out of its text report. The shell's 2>&1 puts
// wrk's error messages into the same text, so they show up in the "unreadable" printout when the
// rate or the p99 is missing and nothing is returned.
std::optional<WrkResult> run_wrk(const std::string& url, int seconds, int threads, int connections) {
  const std::string command =
      fmt::format("wrk -t{} -c{} -d{}s --latency '{}' 2>&1", threads, connections, seconds, url);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  ::pclose(pipe);
  WrkResult result;
  bool have_rate = false;
  bool have_p99 = false;
  std::size_t at = 0;
  while (at < output.size()) {
    // On a last line without a newline, find gives npos and min turns that into the output's size,
    // so `at` ends one past the size and the loop stops.
    const std::size_t end = std::min(output.find('\n', at), output.size());
    const std::string line = output.substr(at, end - at);
    at = end + 1;
    if (line.starts_with("Requests/sec:")) {
      result.requests_per_second = std::atof(line.substr(13).c_str());
      have_rate = true;
    }
    // The latency distribution's lines: "    50%   30.12ms".
    const auto percent = line.find_first_not_of(" \t");
    // Call this only once `percent` is known not to be npos. For "    50%   30.12ms" percent is 4,
    // substr(7) leaves "   30.12ms", and trimming both ends leaves "30.12ms" for latency_ms to
    // read by its suffix.
    auto latency_after = [&line, percent] {
      std::string value = line.substr(percent + 3);
      value.erase(0, value.find_first_not_of(" \t"));
      value.erase(value.find_last_not_of(" \t\r") + 1);
      return latency_ms(value);
    };
    // The comparison is anchored at the line's first non-blank character, so a percentage further
    // along, as in wrk's thread statistics, is not taken for the distribution's entry.
    if (percent != std::string::npos && line.compare(percent, 3, "50%") == 0) result.p50_ms = latency_after();
    if (percent != std::string::npos && line.compare(percent, 3, "99%") == 0) {
      result.p99_ms = latency_after();
      have_p99 = true;
    }
    if (line.find("Non-2xx") != std::string::npos || line.find("Socket errors") != std::string::npos) {
      std::fprintf(stderr, "wrk %s: %s\n", url.c_str(), line.c_str());
    }
  }
  if (!have_rate || !have_p99) {
    std::fprintf(stderr, "unreadable wrk output:\n%s\n", output.c_str());
    return std::nullopt;
  }
  return result;
}

// Writes a configuration that keeps nginx's pid file, error log and temporary folders under `dir`,
// then forks. "daemon off;" keeps nginx in the foreground, so the pid returned is the master
// process that main later signals and reaps. In the format string {0} is the folder, {1} the port
// and {2} the optional user line; doubled braces come out as single ones.
pid_t start_nginx(const fs::path& dir, std::uint16_t port) {
  fs::create_directories(dir / "tmp");
  write_text(dir / "nginx.conf", fmt::format(R"(worker_processes auto;
pid {0}/nginx.pid;
error_log {0}/error.log;
{2}
events {{ worker_connections 4096; }}
http {{
  access_log off;
  client_body_temp_path {0}/tmp/body;
  proxy_temp_path {0}/tmp/proxy;
  fastcgi_temp_path {0}/tmp/fastcgi;
  uwsgi_temp_path {0}/tmp/uwsgi;
  scgi_temp_path {0}/tmp/scgi;
  default_type application/json;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  server {{
    listen 127.0.0.1:{1};
    root {0}/www;
  }}
}}
)",
                                             dir.string(), port, ::geteuid() == 0 ? "user root;" : ""));
  const pid_t pid = ::fork();
  // In the child, execlp comes back only when nginx could not be started. _exit then ends the copy
  // without running the parent's exit handlers or flushing its copied stdio buffers a second time.
  if (pid == 0) {
    const std::string prefix = dir.string() + "/";
    const std::string conf = (dir / "nginx.conf").string();
    ::execlp("nginx", "nginx", "-p", prefix.c_str(), "-c", conf.c_str(), "-g", "daemon off;", nullptr);
    ::_exit(127);
  }
  return pid;
}

// The fork returns before nginx listens, so this tries to connect up to 100 times, 50 ms apart,
// which gives it about five seconds. Each try takes a new socket.
bool wait_for_port(std::uint16_t port) {
  for (int i = 0; i < 100; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  qf::tune_allocator_for_serving();
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const int wrk_threads = argc > 2 ? std::atoi(argv[2]) : 4;
  const int connections = argc > 3 ? std::atoi(argv[3]) : 64;
  const unsigned asked_threads = argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 0;
  // Resolved here instead of passing 0 on, so that the summary line prints the number of threads
  // really asked for.
  const unsigned server_threads = asked_threads > 0 ? asked_threads : qf::default_worker_count();
  const int rounds = std::max(argc > 5 ? std::atoi(argv[5]) : 3, 1);
  const int videos = std::max(argc > 6 ? std::atoi(argv[6]) : 10000, 1);

  const fs::path dir = qf::bench::make_bench_dir("qf-web-bench");
  const fs::path library = dir / "channels";
  qf::bench::make_web_library(library, videos);

  qf::Config config = qf::config_with_directory(library);
  auto state = qf::build_web_state(config);
  state->read_library([](const std::vector<qf::Channel>& channels, const qf::WatchedSet&) {
    std::fprintf(stderr, "library: %zu videos in %zu channels\n", qf::count_videos(channels),
                 channels.size());
  });
  // The states are mixed so that the progress document holds both kinds: j = 0, 3, ... 18 makes 7
  // jobs Done and leaves 13 Running.
  state->with_downloader([](qf::Downloader& downloader) {
    for (int j = 0; j < kJobs; ++j) {
      auto [sender, receiver] = qf::make_channel<qf::JobEvent>();
      downloader.jobs.push_back(
          qf::DownloadJob{std::move(receiver),
                          fmt::format("https://www.youtube.com/watch?v=job{:02}", j),
                          "channels/<channel>/",
                          {fmt::format("[download]  {}.0% of 12.34MiB at 1.00MiB/s ETA 00:10", j * 5)},
                          j * 0.05f,
                          j % 3 == 0 ? qf::JobState::Done : qf::JobState::Running});
    }
  });

  // The bodies nginx serves are the server's own answers, byte for byte.
  const std::string library_body(qf::testing::answer_body(qf::api_library(*state)));
  const std::string progress_body(qf::testing::answer_body(qf::api_progress(*state)));
  // The path under www mirrors the route, as nginx maps the URL onto its root. The file has no
  // extension, so the configuration's default_type labels it as JSON. It is written before the
  // probes toggle anything, so nginx's copy stays the same through all rounds.
  write_text(dir / "www" / "api" / "library", library_body);
  write_text(dir / "www" / "api" / "progress", progress_body);
  // The execute bit is what lets the "api" folder be entered, and the read bits open the files.
  // perm_options::add keeps the permissions already there.
  for (const auto& entry : fs::recursive_directory_iterator(dir / "www")) {
    fs::permissions(entry.path(), fs::perms::others_read | fs::perms::others_exec | fs::perms::group_read,
                    fs::perm_options::add);
  }
  std::fprintf(stderr, "bodies: library %zu bytes, progress %zu bytes\n", library_body.size(),
               progress_body.size());

  auto server = qf::WebServer::create();
  if (!server) return 1;
  auto port = (*server)->listen(state, 0);
  if (!port) return 1;
  (*server)->start(server_threads);

  const std::uint16_t nginx_port = free_port();
  const pid_t nginx = start_nginx(dir, nginx_port);
  if (!wait_for_port(nginx_port)) {
    std::fprintf(stderr, "nginx did not start\n");
    return 1;
  }

  // Results are pushed in pairs, so index i in `ours` and in `nginx` is the same round. The
  // per-round ratios below depend on this.
  struct Row {
    const char* route;
    const char* goal;
    std::vector<WrkResult> ours;
    std::vector<WrkResult> nginx;
  };
  Row rows[] = {{"/api/library", "r/s ratio >= 1, p99 ratio <= 2", {}, {}},
                {"/api/progress", "r/s ratio >= 1, p99 ratio <= 2", {}, {}}};
  // While wrk loads "/api/library", a probe toggles a video and times the GET that follows, which
  // waits for the document's re-render; on nginx the probe times the same GET of the stored bytes.
  std::vector<double> probe_ours, probe_nginx;
  // Runs wrk against one server and, when `probe_times` is given, a probe thread beside it. The
  // thread refers to the local `done` and appends to the caller's vector, so it must be joined
  // before this returns; after that the caller may read the vector without a lock.
  auto loaded = [&](std::uint16_t to, const char* route, std::vector<double>* probe_times, bool toggle) {
    std::atomic<bool> done{false};
    std::thread probe;
    if (probe_times != nullptr) {
      probe = std::thread([&, to, toggle, probe_times] {
        // Gives wrk half a second to open its connections, so that the first sample is already
        // taken under load.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        while (!done.load()) {
          // The toggle is sent before the clock starts, so only the GET is timed, including its
          // own new connection.
          if (toggle) (void)qf::bench::http_request(to, "POST", "/api/watched/id00000x0000");
          const auto start = std::chrono::steady_clock::now();
          const auto reply = qf::bench::http_request(to, "GET", "/api/library");
          // A failed reply ends the probing without adding a time; the wrk run goes on and still
          // counts.
          if (!reply || reply->status != 200) break;
          probe_times->push_back(
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
      });
    }
    auto result = run_wrk(fmt::format("http://127.0.0.1:{}{}", to, route), seconds, wrk_threads, connections);
    // Has to be set before the join, as the probe loops until it sees it.
    done = true;
    if (probe.joinable()) probe.join();
    return result;
  };
  bool failed = false;
  for (int round = 0; round < rounds && !failed; ++round) {
    for (auto& row : rows) {
      const bool library_row = std::string_view(row.route) == "/api/library";
      auto ours = loaded(*port, row.route, library_row ? &probe_ours : nullptr, true);
      auto theirs = loaded(nginx_port, row.route, library_row ? &probe_nginx : nullptr, false);
      // If either side fails, neither result is stored, which keeps the two vectors equally long.
      // `failed` also ends the outer loop, but the servers are still stopped and the finished
      // rounds printed.
      if (!ours || !theirs) {
        std::printf("%-14s failed\n", row.route);
        failed = true;
        break;
      }
      row.ours.push_back(*ours);
      row.nginx.push_back(*theirs);
    }
  }
  ::kill(nginx, SIGTERM);
  ::waitpid(nginx, nullptr, 0);
  (*server)->stop();

  // Takes a copy, so sorting leaves the caller's round order alone. The values must not be empty.
  // {3, 1, 2} gives 2, and {1, 2, 3, 4} gives 2.5.
  auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  };
  // The fields are all double so that median_of can pick any of them through a member pointer.
  struct Figures {
    double rate, p50, p99, nginx_rate, nginx_p50, nginx_p99;
  };
  auto print_row = [](const std::string& label, const Figures& f, double rate_ratio, double p99_ratio,
                      const char* goal) {
    std::printf("%-22s %13.0f %8.2f %8.2f %11.0f %8.2f %8.2f %9.2f %9.2f  %s\n", label.c_str(), f.rate, f.p50,
                f.p99, f.nginx_rate, f.nginx_p50, f.nginx_p99, rate_ratio, p99_ratio, goal);
  };
  std::printf("%d videos, library body %zu bytes; wrk -t%d -c%d -d%ds, %u server threads, %d rounds\n",
              videos, library_body.size(), wrk_threads, connections, seconds, server_threads, rounds);
  std::printf("%-22s %13s %8s %8s %11s %8s %8s %9s %9s  %s\n", "route", "quillfern r/s", "p50 ms", "p99 ms",
              "nginx r/s", "p50 ms", "p99 ms", "r/s ratio", "p99 ratio", "goal");
  for (const auto& row : rows) {
    std::vector<Figures> runs;
    std::vector<double> rate_ratios, p99_ratios;
    for (std::size_t i = 0; i < row.ours.size(); ++i) {
      const auto& ours = row.ours[i];
      const auto& theirs = row.nginx[i];
      runs.push_back(Figures{ours.requests_per_second, ours.p50_ms, ours.p99_ms, theirs.requests_per_second,
                             theirs.p50_ms, theirs.p99_ms});
      // Ratios are formed within a round and their median is taken afterwards, so the last row's
      // ratio need not equal the quotient of its two medians. With rates 100, 200, 300 against 50,
      // 400, 200 both medians are 200, but the ratios 2, 0.5 and 1.5 have the median 1.5.
      rate_ratios.push_back(ours.requests_per_second / theirs.requests_per_second);
      p99_ratios.push_back(ours.p99_ms / theirs.p99_ms);
      print_row(fmt::format("{} #{}", row.route, i + 1), runs.back(), rate_ratios.back(), p99_ratios.back(),
                "");
    }
    // Happens when the first round broke off at or before this route; median needs at least one
    // value.
    if (runs.empty()) continue;
    auto median_of = [&runs, &median](double Figures::*field) {
      std::vector<double> values;
      for (const auto& run : runs) values.push_back(run.*field);
      return median(values);
    };
    const Figures medians{median_of(&Figures::rate),      median_of(&Figures::p50),
                          median_of(&Figures::p99),       median_of(&Figures::nginx_rate),
                          median_of(&Figures::nginx_p50), median_of(&Figures::nginx_p99)};
    print_row(fmt::format("{} median", row.route), medians, median(rate_ratios), median(p99_ratios),
              row.goal);
  }
  // Either list can be empty, for instance when the first probe request failed.
  if (!probe_ours.empty() && !probe_nginx.empty()) {
    auto p99 = [](std::vector<double> values) {
      std::sort(values.begin(), values.end());
      // Integer arithmetic picks the rank: 200 samples give index 198, the second largest. Up to
      // 100 samples it is the last index, so the p99 shown is then simply the slowest probe.
      return values[std::min(values.size() - 1, values.size() * 99 / 100)];
    };
    std::printf("\nGET \"/api/library\" right after a toggle, under the load above (%zu and %zu probes)\n",
                probe_ours.size(), probe_nginx.size());
    std::printf("%-22s %13s %8s %11s %8s %9s\n", "", "quillfern p50", "p99", "nginx p50", "p99", "p50 ratio");
    std::printf("%-22s %13.2f %8.2f %11.2f %8.2f %9.2f\n", "toggle, then GET", median(probe_ours),
                p99(probe_ours), median(probe_nginx), p99(probe_nginx),
                median(probe_ours) / median(probe_nginx));
  }
  std::error_code ignored;
  // nginx has been reaped and the server stopped by now. The error_code overload keeps a failed
  // removal from throwing after the results are printed.
  fs::remove_all(dir, ignored);
  return 0;
}
