/*
 * Turns tag values into finite doubles, all or nothing: tag_numbers looks the key up, numbers_of
 * splits the text and number_in parses each piece, and one bad piece makes the whole value
 * nullopt.
 */
#include "core/info/tag_values.h"

#include "core/base/format.h"

#include <charconv>
#include <cmath>
#include <string>

namespace quenlix {

namespace {

constexpr std::string_view SEPARATORS = " \t\n\r\f\v,";

}  // namespace

std::optional<double> number_in(std::string_view text) {
  double d = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  // from_chars stops at the first character it can't use, so "12mm" parses as 12 with end short of
  // the text; comparing end rejects it. The isfinite test is needed because from_chars also
  // accepts "inf" and "nan".
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<std::vector<double>> numbers_of(const PhotoInfo& value) {
  if (value.is_number()) {
    const double d = value.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return std::vector<double>{d};
  }
  if (!value.is_string()) return std::nullopt;
  std::vector<double> numbers;
  std::string_view rest = value.get_ref<const std::string&>();
  for (;;) {
    const auto start = rest.find_first_not_of(SEPARATORS);
    if (start == std::string_view::npos) return numbers;
    rest.remove_prefix(start);
    // The last piece has no separator after it, so npos is cut down to the length left.
    const auto stop = std::min(rest.find_first_of(SEPARATORS), rest.size());
    const auto number = number_in(rest.substr(0, stop));
    if (!number) return std::nullopt;
    numbers.push_back(*number);
    rest.remove_prefix(stop);
  }
}

std::optional<std::vector<double>> tag_numbers(const PhotoInfo& info, const char* key) {
  const auto it = info.find(key);
  if (it == info.end()) return std::nullopt;
  return numbers_of(*it);
}

}  // namespace quenlix
