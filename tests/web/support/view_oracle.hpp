#pragma once

// The web API's two documents built the plain way, as owned copies of every record written with
// the program's member tables: what the documents written straight from the model must equal,
// used by the tests as their oracle.

#include <string>
#include <vector>

#include "database/database.hpp"
#include "downloader/downloader.hpp"
#include "library/model.hpp"

namespace qf::testing {

// The library document of `channels` with the flags of `watched`, and the progress document of
// `downloader`, through the copies.
[[nodiscard]] std::string oracle_library_json(const std::vector<Channel>& channels,
                                              const WatchedSet& watched);
[[nodiscard]] std::string oracle_progress_json(const Downloader& downloader);

}  // namespace qf::testing
