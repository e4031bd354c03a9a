#pragma once

// The progress yt-dlp reports in its "[download]" lines.

#include <optional>
#include <string_view>

namespace qf {

// The fraction done (0 to 1, or NaN as written) of a "[download] …%" line, or none for other lines.
[[nodiscard]] std::optional<float> parse_download_progress(std::string_view line);

}  // namespace qf
