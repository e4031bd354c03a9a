#pragma once

// The six request handlers; each runs to its end on the calling worker thread.

#include <string>

#include "web/body_reader.hpp"
#include "web/http_answer.hpp"
#include "web/web_state.hpp"

namespace qf {

[[nodiscard]] HttpAnswer index_page();
[[nodiscard]] HttpAnswer api_library(WebState& state);
// The body is written into `buffer`, so that a connection can hand back the capacity of its last one.
[[nodiscard]] HttpAnswer api_progress(WebState& state, std::string buffer = {});
[[nodiscard]] HttpAnswer api_download(WebState& state, StartDownloadRequest request);
[[nodiscard]] HttpAnswer api_toggle_watched(WebState& state, const std::string& id);
[[nodiscard]] HttpAnswer api_rescan(WebState& state);

}  // namespace qf
