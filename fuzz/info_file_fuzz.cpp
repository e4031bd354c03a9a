// yt-dlp's info files: the duration and the channel facts read from one.

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "fuzz_check.hpp"
#include "library/info_file.hpp"
#include "temp_input_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path path = qf::fuzz::write_input("video.info.json", data, size);
  qf::InfoFileReader reader;
  const qf::InfoFacts first = reader.read(path);
  // The reader reuses its parser and buffer: the same file read again must give the same facts.
  const qf::InfoFacts again = reader.read(path);
  QF_FUZZ_CHECK(first.duration_secs == again.duration_secs && first.meta == again.meta);
  return 0;
}
