#pragma once
// The bursts of a viewer's jornada and how their frames rank by sharpness:
// what the info line, the header and the grid say of a frame, which frame B
// jumps to, and in which order the frames are measured. A frame's words
// appear once every frame of its burst has its measure, so a ranking never
// changes under the photographer's eyes.

#include "app/services/kept_by_path.h"
#include "core/card/bursts.h"
#include "core/card/photo_entries.h"

#include <QString>
#include <cstddef>
#include <optional>
#include <vector>

namespace quenlix {

class BurstRanking {
 public:
  // `entries` outlives this.
  explicit BurstRanking(const std::vector<PhotoEntry>& entries);

  bool has_bursts() const { return !_bursts.empty(); }
  std::optional<Burst> burst_of(std::size_t i) const;

  // The sharpest frame of i's burst, once each of its frames is measured
  // (a frame whose preview could not be decoded counts as measured and
  // ranks nowhere); nothing otherwise, or outside a burst.
  std::optional<std::size_t> sharpest(std::size_t i, const SharpnessStore& measures) const;

  // The info line's words for frame i: "nitidez {p} %", p its measure
  // against the burst's sharpest, and " (centro)" when the camera recorded
  // no autofocus area; empty outside a burst, before the ranking is
  // complete, and for a frame without a measure.
  QString info_words(std::size_t i, const SharpnessStore& measures) const;
  // The header's words on the sharpest frame: "◆ la más nítida de {n}".
  QString header_words(std::size_t i, const SharpnessStore& measures) const;

  // The frames of every burst not measured yet, nearest the cursor first
  // (after, then before, at each distance).
  std::vector<std::size_t> to_measure(std::size_t cursor, const SharpnessStore& measures) const;

 private:
  const Sharpness* _measure(std::size_t i, const SharpnessStore& measures) const;

  const std::vector<PhotoEntry>& _entries;
  std::vector<Burst> _bursts;
};

}  // namespace quenlix
