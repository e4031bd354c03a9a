#pragma once

#include <cstring>
#include <expected>
#include <string>
#include <utility>

namespace qf {

// The error value of every fallible call: its text is what callers show or drop.
struct Error {
  std::string text;
  int code = 0;  // subsystem-specific (SQLite's extended result code, errno); 0 when none
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text, int code = 0) {
  return std::unexpected<Error>(Error{std::move(text), code});
}

// The error of a failed system call: errno's text and code.
inline std::unexpected<Error> fail_errno(int err) { return fail(std::strerror(err), err); }

}  // namespace qf
