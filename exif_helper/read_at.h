#pragma once

// How quenlix-exif's own readers reach a file's bytes: a few small reads at
// known offsets, never the whole of a raw.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace exif_file {

// Up to `length` bytes of the file at `offset`: fewer at its end or on a
// read error.
using ReadAt = std::function<std::string(std::uint64_t offset, std::size_t length)>;

}  // namespace exif_file
