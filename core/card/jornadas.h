#pragma once
// Grouping dated photos into jornadas, their labels and archive folder names.

#include "core/card/scanner.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quenlix {

inline constexpr double DEFAULT_GAP_HOURS = 6.0;

// A run of photos in date order with no gap longer than the threshold.
// Never empty when made by group_jornadas.
struct Jornada {
  std::vector<PhotoFile> photos;

  DateTime start() const;
  DateTime end() const;
  std::size_t count() const;
  std::int64_t total_bytes() const;
  bool cruza_medianoche() const;

  // Year, month and day folder names; the day gets "_" and the cleaned
  // event name when that is not blank.
  std::array<std::string, 3> folder_parts(std::string_view event_name = {}) const;

  // One-line description, e.g. "15/05  09:02 → 17:45  ·  120 fotos  ·  3.4 GB".
  std::string label() const;
};

// Splits a date-sorted photo list wherever two consecutive photos are more
// than `gap_hours` apart. Oldest jornada first.
std::vector<Jornada> group_jornadas(const std::vector<PhotoFile>& photos, double gap_hours = DEFAULT_GAP_HOURS);
// The same, moving the records out of a list the caller no longer needs.
std::vector<Jornada> group_jornadas(std::vector<PhotoFile>&& photos, double gap_hours = DEFAULT_GAP_HOURS);

namespace detail {
// An event name made safe for a folder name (UTF-8 in and out).
std::string sanitize(std::string_view name);
}  // namespace detail

}  // namespace quenlix
