#include "core/base/format.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace quenlix {

std::string two_digits(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

namespace {

// The value with `decimals` digits after a point, whatever the process's
// locale: Qt sets LC_NUMERIC from the environment, and printf would then
// write "12,3" under a Spanish one.
std::string fixed_point(double value, int decimals) {
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return std::string(buf, result.ptr);
}

}  // namespace

std::string gigabytes(std::int64_t bytes) { return fixed_point(static_cast<double>(bytes) / 1e9, 1); }

std::string megabytes_per_second(double bytes_per_second) {
  return fixed_point(std::max(bytes_per_second, 0.0) / 1e6, 0);
}

std::string count_text(std::int64_t n, std::string_view singular, std::string_view plural) {
  return std::to_string(n) + ' ' + std::string(n == 1 ? singular : plural);
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view WHITE_SPACE = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(WHITE_SPACE);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(WHITE_SPACE) + 1 - first);
}

}  // namespace quenlix
