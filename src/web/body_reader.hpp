#pragma once

// The JSON body of POST "/api/download": its media type, its size bound and its one field.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace qf {

struct StartDownloadRequest {
  std::string url;
  bool operator==(const StartDownloadRequest&) const = default;
};

inline constexpr std::size_t kDownloadBodyLimit = 2'097'152;

inline constexpr std::string_view kUnsupportedMediaText =
    "Expected request with `Content-Type: application/json`";
inline constexpr std::string_view kBodyTooLargeText =
    "Failed to buffer the request body: length limit exceeded";

enum class FaultCategory { Syntax, Data };

// `text` is complete: member prefix, description and " at line L column C".
struct BodyFault {
  FaultCategory category = FaultCategory::Syntax;
  std::string text;
  bool operator==(const BodyFault&) const = default;
};

// A refused body's status and plain-text answer.
struct BodyRejection {
  unsigned status = 400;
  std::string text;
  bool operator==(const BodyRejection&) const = default;
};

// True for type "application" with subtype "json" or a "+json" suffix, any case, parameters allowed.
[[nodiscard]] bool is_json_content_type(std::optional<std::string_view> header_value);

// One pass over the first JSON value of `body`; what follows it is not looked at.
[[nodiscard]] std::expected<StartDownloadRequest, BodyFault> deserialize_start_download_request(
    std::string_view body);

// The answer to a body whose reading failed for a reason other than its length.
[[nodiscard]] BodyRejection body_read_failure(std::string_view error_text);

// The request from a whole, already bounded body, or the 400 or 422 answer.
[[nodiscard]] std::expected<StartDownloadRequest, BodyRejection> read_start_download_body(
    std::string_view body);

}  // namespace qf
