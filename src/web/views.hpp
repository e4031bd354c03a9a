#pragma once

// The two documents of the web API, written straight from the library and the job list: the
// library kept as one JSON record per channel, the job list as one text.

#include <memory>
#include <string>
#include <vector>

#include "database/database.hpp"
#include "downloader/downloader.hpp"
#include "library/model.hpp"
#include "web/http_answer.hpp"

namespace qf {

// The library document, {"channels":[...]}, kept as one JSON record per channel, so that a change
// of watched flags rewrites only the records of the channels that hold the changed ids.
struct LibraryPieces {
  std::vector<std::shared_ptr<const std::string>> channels;  // each channel's record
  BodyPieces body;  // the whole document: its opening, the records with commas between, its closing
};

[[nodiscard]] LibraryPieces write_library_pieces(const std::vector<Channel>& channels,
                                                 const WatchedSet& watched);
// The pieces of `previous`, written from the same channel list, once the flags of the `changed`
// ids are those of `watched`; the records of the other channels are shared, not copied.
[[nodiscard]] LibraryPieces rewrite_library_pieces(const LibraryPieces& previous,
                                                   const std::vector<Channel>& channels,
                                                   const WatchedSet& watched,
                                                   const std::vector<std::string>& changed);

// The progress document of `downloader`, written straight from the job list in place of `out`'s
// text, reusing its capacity.
void write_progress_json(const Downloader& downloader, std::string& out);

}  // namespace qf
