#include "core/base/format.h"

#include <algorithm>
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

std::string megabytes_per_second(double bytes_per_second) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", std::max(bytes_per_second, 0.0) / 1e6);
  return buf;
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view WHITE_SPACE = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(WHITE_SPACE);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(WHITE_SPACE) + 1 - first);
}

}  // namespace quenlix
