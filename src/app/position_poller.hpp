#pragma once

// Asks a running mpv for its playback position over its JSON IPC socket and
// sends each answer to the GUI.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "channel.hpp"

namespace qf {

// A video's id and the position the player reported for it, in seconds.
using PositionUpdate = std::pair<std::string, double>;

// The request written in every round: 39 bytes of JSON and a line feed.
inline constexpr std::string_view kPositionRequest = "{\"command\":[\"get_property\",\"time-pos\"]}\n";
static_assert(kPositionRequest.size() == 40);

struct PollerTiming {
  int connect_tries = 20;
  std::chrono::milliseconds connect_wait{500};
  std::chrono::milliseconds read_timeout{3000};
  std::chrono::milliseconds round_wait{5000};
};

struct PositionPollerArgs {
  std::filesystem::path socket_path;
  std::string video_id;
  Sender<PositionUpdate> updates;
  PollerTiming timing;
  // Called after each answer is sent, so the GUI takes it without waiting for input; may be empty.
  std::function<void()> wake;
};

// The thread's start routine.
void position_poller_entry(PositionPollerArgs args);

// Connects (retrying), then polls until the player goes away or the receiver is dropped;
// `wake` (when set) runs after every answer that was sent on.
void run_position_poller(const std::filesystem::path& socket_path, const std::string& video_id,
                         const Sender<PositionUpdate>& updates, const PollerTiming& timing = {},
                         const std::function<void()>& wake = {});

// Sends one update per line of `bytes` whose JSON has a numeric "data"; false
// once a send fails (the receiver is gone).
[[nodiscard]] bool send_positions_from_reply(std::string_view bytes, const std::string& video_id,
                                             const Sender<PositionUpdate>& updates);

}  // namespace qf
