/*
 * Changes one environment variable on construction and puts back its former value, or its absence,
 * on destruction.
 */
#include "support/scoped_env.hpp"

#include <stdlib.h>

namespace qf::testing {

namespace {

void set_or_unset(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
  // Copied before the change, because setenv may invalidate the text getenv points to.
  if (const char* old = ::getenv(name_.c_str())) old_ = old;
  set_or_unset(name_, value);
}

ScopedEnv::~ScopedEnv() { set_or_unset(name_, old_); }

}  // namespace qf::testing
