// The download request body: its reader and the media-type check.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "text.hpp"
#include "web/body_reader.hpp"

// Hands the raw input to the download body reader and checks both outcomes: an accepted URL is
// valid UTF-8, and a refusal has status 400 or 422 and a text that names a line.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto request = qf::read_start_download_body(body);
  if (request) {
    QF_FUZZ_CHECK(qf::is_valid_utf8(request->url));
  } else {
    QF_FUZZ_CHECK(request.error().status == 400 || request.error().status == 422);
    QF_FUZZ_CHECK(request.error().text.find(" at line ") != std::string_view::npos);
  }
  (void)qf::is_json_content_type(body);
  return 0;
}
