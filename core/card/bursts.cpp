/*
 * Groups photo entries into bursts by the gaps between neighbours and defines the shooting order.
 * Grouping is a single pass that expects entries already sorted by time and returns index ranges,
 * which hold only while the caller's list keeps its order. The ordering uses natural name
 * comparison to separate equal times.
 */
#include "core/card/bursts.h"

#include <cctype>

namespace quenlix {

namespace {

// The cast matters because isdigit is undefined for negative char values other than EOF.
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The digit run at the start of `text`, without its leading zeros.
std::string_view digit_run(std::string_view text, std::size_t& length) {
  length = 0;
  while (length < text.size() && is_digit(text[length])) ++length;
  // The last zero is kept: "000" gives "0" with length 3.
  std::size_t zeros = 0;
  while (zeros + 1 < length && text[zeros] == '0') ++zeros;
  return text.substr(zeros, length - zeros);
}

}  // namespace

std::vector<Burst> find_bursts(const std::vector<PhotoEntry>& entries) {
  std::vector<Burst> bursts;
  std::size_t first = 0;
  // Running one past the last entry closes the final run; an empty list never enters the loop.
  for (std::size_t i = 1; i <= entries.size(); ++i) {
    const bool joins = i < entries.size() && entries[i].file.dt - entries[i - 1].file.dt < BURST_GAP;
    if (joins) continue;
    // Shots at 0, 1, 2.5 and 10 seconds give {0, 3}; the last one stands alone and is dropped.
    if (i - first >= 2) bursts.push_back({first, i - first});
    first = i;
  }
  return bursts;
}

bool natural_less(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    if (is_digit(a.front()) && is_digit(b.front())) {
      std::size_t a_length = 0, b_length = 0;
      const std::string_view a_value = digit_run(a, a_length), b_value = digit_run(b, b_length);
      // Without leading zeros, the longer run is the larger number, so digits of any length
      // compare without integer overflow.
      if (a_value.size() != b_value.size()) return a_value.size() < b_value.size();
      if (a_value != b_value) return a_value < b_value;
      // Equal values: fewer leading zeros first, so the order stays strict.
      if (a_length != b_length) return a_length < b_length;
      a.remove_prefix(a_length);
      b.remove_prefix(b_length);
      continue;
    }
    if (a.front() != b.front()) return static_cast<unsigned char>(a.front()) < static_cast<unsigned char>(b.front());
    a.remove_prefix(1);
    b.remove_prefix(1);
  }
  return a.size() < b.size();
}

bool shot_before(const PhotoFile& a, const PhotoFile& b) {
  if (a.dt != b.dt) return a.dt < b.dt;
  const std::string a_name = a.path.filename().string(), b_name = b.path.filename().string();
  if (a_name != b_name) return natural_less(a_name, b_name);
  // Files with the same name in different folders would otherwise tie.
  return a.path < b.path;
}

}  // namespace quenlix
