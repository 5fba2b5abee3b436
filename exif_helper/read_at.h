#pragma once

// How quenlix-exif's own readers reach a file's bytes: a few small reads at
// known offsets, never the whole of a raw.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace exif_file {

// Up to `length` bytes of the file at `offset`: fewer at its end or on a
// read error.
using ReadAt = std::function<std::string(std::uint64_t offset, std::size_t length)>;

// The number that `bytes` (at most eight) spell most significant first.
inline std::uint64_t big_endian(std::string_view bytes) {
  std::uint64_t value = 0;
  for (const char c : bytes) value = (value << 8) | static_cast<unsigned char>(c);
  return value;
}

}  // namespace exif_file
