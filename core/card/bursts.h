#pragma once
// Bursts: runs of frames shot in quick succession, which a culler compares
// with each other; and the order in which a burst's frames were shot.

#include "core/card/photo_entries.h"
#include "core/card/scanner.h"

#include <chrono>
#include <cstddef>
#include <string_view>
#include <vector>

namespace quenlix {

// A frame shot less than this after the one before belongs to its burst.
inline constexpr std::chrono::seconds BURST_GAP{2};

// A burst: the entries first … first + count − 1 of a jornada, count ≥ 2.
struct Burst {
  std::size_t first = 0;
  std::size_t count = 0;

  bool contains(std::size_t i) const { return i >= first && i < first + count; }
  bool operator==(const Burst&) const = default;
};

// The bursts among a jornada's entries in capture order (a RAW+JPEG pair is
// one frame, timed by its raw): the runs of at least two consecutive
// entries, each shot less than BURST_GAP after the one before. Times keep
// their fractions of a second when the files carry them.
std::vector<Burst> find_bursts(const std::vector<PhotoEntry>& entries);

// File names compared as a person reads them: runs of digits by their value
// (IMG_9999 before IMG_10000), the rest character by character; names equal
// so far, the shorter first.
bool natural_less(std::string_view a, std::string_view b);

// The order photos were shot in: by capture time, and at equal times by
// file name in natural order (then by path), rather than in the order the
// card's folder listing happened to give.
bool shot_before(const PhotoFile& a, const PhotoFile& b);

}  // namespace quenlix
