#pragma once
// Small text helpers shared across the library: the number texts that
// labels and log lines show, so every place prints them the same way, and
// trimming.

#include <cstdint>
#include <string>
#include <string_view>

namespace quenlix {

// The number with at least two digits, a leading zero when needed: "05", "12".
std::string two_digits(int n);

// Bytes as gigabytes (10^9 bytes) with one decimal and a decimal point, under
// any locale: "12.3". The exact binary value is rounded, so a value exactly
// halfway goes to the even digit.
std::string gigabytes(std::int64_t bytes);

// A speed in megabytes (10^6 bytes) per second, rounded to a whole number:
// "87". Nothing negative.
std::string megabytes_per_second(double bytes_per_second);

// The count and its noun, singular for one only: "1 foto", "0 fotos", "3 fotos".
std::string count_text(std::int64_t n, std::string_view singular, std::string_view plural);

// The text without the ASCII white space (" \t\n\r\f\v") at either end.
std::string_view trimmed(std::string_view text);

}  // namespace quenlix
