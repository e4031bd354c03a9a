/*
 * Hands out process-wide unique numbers, starting at 1, from one atomic counter.
 */
#include "app/stamped.hpp"

#include <atomic>

namespace qf {

namespace {
std::atomic<std::uint64_t> last_stamp{0};
}  // namespace

std::uint64_t fresh_stamp() noexcept { return last_stamp.fetch_add(1, std::memory_order_relaxed) + 1; }

}  // namespace qf
