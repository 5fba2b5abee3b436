#pragma once
// Number texts that labels and log lines share, so every place prints them
// the same way.

#include <cstdint>
#include <string>

namespace quenlix {

// The number with at least two digits, a leading zero when needed: "05", "12".
std::string two_digits(int n);

// Bytes as gigabytes (10^9 bytes) with one decimal: "12.3". printf rounds the
// exact binary value, so a value exactly halfway goes to the even digit.
std::string gigabytes(std::int64_t bytes);

}  // namespace quenlix
