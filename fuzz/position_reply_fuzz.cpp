// The player's IPC replies: every line whose JSON has a numeric "data" becomes one position.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/position_poller.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto [sender, receiver] = qf::make_channel<qf::PositionUpdate>();
  QF_FUZZ_CHECK(qf::send_positions_from_reply(bytes, "vid", sender));
  std::size_t updates = 0;
  for (;;) {
    auto [status, update] = receiver.try_recv();
    if (!update) break;
    QF_FUZZ_CHECK(update->first == "vid");
    ++updates;
  }
  // At most one position a line.
  QF_FUZZ_CHECK(updates <= 1 + static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')));
  return 0;
}
