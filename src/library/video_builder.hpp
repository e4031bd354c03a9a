#pragma once

// Turning one stem's files into a `Video` once its side facts are known.

#include <cstdint>
#include <optional>

#include "library/model.hpp"

namespace qf {

[[nodiscard]] Video assemble_video(VideoFiles&& files, std::optional<double> duration_secs,
                                   std::optional<std::uint64_t> file_size);

// Size of the file at `path`, following symbolic links.
[[nodiscard]] std::optional<std::uint64_t> file_size_of(const std::filesystem::path& path);

}  // namespace qf
