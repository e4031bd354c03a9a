// The router's reading of a request target: the path, its percent-decoding and the match.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "web/router.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view target(reinterpret_cast<const char*>(data), size);
  // An escape such as %41 shrinks from three bytes to one, so decoding must never make the target
  // longer.
  QF_FUZZ_CHECK(qf::percent_decode(target).size() <= target.size());
  const std::string_view path = qf::target_path(target);
  QF_FUZZ_CHECK(path.size() <= target.size());
  for (const auto method : {qf::Method::Get, qf::Method::Head, qf::Method::Post, qf::Method::Other}) {
    // The match gets the raw target, not the path cut out above; only a match without a route is
    // then turned into an answer.
    const qf::RouteMatch match = qf::match_route(method, target);
    if (match.outcome != qf::RouteMatch::Outcome::Found) (void)qf::routing_answer(match);
  }
  return 0;
}
