#pragma once

// What the cases of the downloader tests are built from: yt-dlp's fixed flags, numbered log
// lines, fake yt-dlp bodies, and a process that can start no more threads.

#include <string>
#include <vector>

namespace qf::downloader_test {

using Args = std::vector<std::string>;

// The flags every download passes first, in this order.
extern const Args kFixedFlags;

[[nodiscard]] Args joined(Args head, const Args& tail);

// "line {first}" to "line {last}".
[[nodiscard]] std::vector<std::string> numbered(int first, int last);

// The fake's body for a job that prints `text` with printf and exits with `status`.
[[nodiscard]] std::string printing(const std::string& text, int status = 0);

// Leaves so little address space that no new thread stack fits; the process stays usable.
// Only for a death test's child: the limit is never lifted.
void refuse_new_threads();

}  // namespace qf::downloader_test
