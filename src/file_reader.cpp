#include "file_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>

#include "text.hpp"
#include "unique_fd.hpp"

namespace qf {

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  // Non-blocking so that opening a FIFO cannot hang; it changes nothing for files.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return fail_errno(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail_errno(errno);
  // A FIFO or a device would block or never end.
  if (S_ISDIR(st.st_mode)) return fail_errno(EISDIR);
  if (!S_ISREG(st.st_mode)) return fail("not a regular file", EINVAL);
  std::string bytes;
  std::array<char, 16384> buffer;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail_errno(errno);
    if (n == 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return bytes;
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
  auto bytes = read_whole_file(path);
  if (bytes && !is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8", EILSEQ);
  return bytes;
}

}  // namespace qf
