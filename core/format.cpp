/*
 * Prints numbers through snprintf into stack buffers that hold the longest text either argument
 * type can give.
 */
#include "core/format.h"

#include <cstdio>

namespace quenlix {

std::string two_digits(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

std::string gigabytes(std::int64_t bytes) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(bytes) / 1e9);
  return buf;
}

}  // namespace quenlix
