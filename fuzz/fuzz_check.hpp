#pragma once

// A property every input must keep; a broken one is a finding, as a crash is.

#include <cstdio>
#include <cstdlib>

#define QF_FUZZ_CHECK(condition)                                                            \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)
