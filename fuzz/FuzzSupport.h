#pragma once
// What the fuzz targets share: a failed property aborts with its reason, so that libFuzzer
// keeps the input that broke it.
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, what)                                                           \
  do {                                                                                        \
    if (!(condition)) {                                                                       \
      std::fprintf(stderr, "property failed: %s (%s:%d)\n", what, __FILE__, __LINE__);        \
      std::abort();                                                                           \
    }                                                                                         \
  } while (0)
