/*
 * Finds the bursts once, at construction, and answers each question from them and the measures
 * passed in, keeping no ranking of its own. A frame's words and the jump target rest on
 * sharpest(), which gives nothing until the whole burst is measured, so callers ask again as
 * measures arrive. to_measure() supplies the frames still lacking one.
 */
#include "app/viewer/burst_ranking.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>

namespace quenlix {

BurstRanking::BurstRanking(const std::vector<PhotoEntry>& entries) : _entries(entries), _bursts(find_bursts(entries)) {}

std::optional<Burst> BurstRanking::burst_of(std::size_t i) const {
  // The search needs the bursts in ascending order of first frame. It finds the first burst
  // starting after i, so only the one before can hold i; contains() rules out frames between
  // bursts.
  const auto it =
      std::upper_bound(_bursts.begin(), _bursts.end(), i, [](std::size_t at, const Burst& b) { return at < b.first; });
  if (it == _bursts.begin()) return std::nullopt;
  const Burst& burst = *std::prev(it);
  return burst.contains(i) ? std::optional(burst) : std::nullopt;
}

const Sharpness* BurstRanking::_measure(std::size_t i, const SharpnessStore& measures) const {
  return measures.find(_entries[i].file.path);
}

std::optional<std::size_t> BurstRanking::sharpest(std::size_t i, const SharpnessStore& measures) const {
  const auto burst = burst_of(i);
  if (!burst) return std::nullopt;
  std::optional<std::size_t> best;
  for (std::size_t j = burst->first; j < burst->first + burst->count; ++j) {
    const Sharpness* m = _measure(j, measures);
    if (!m) return std::nullopt;  // not every frame measured yet
    // Only a frame with a value becomes best, so its value can be read here; on a tie the earlier
    // frame stays.
    if (m->value && (!best || *m->value > *_measure(*best, measures)->value)) best = j;
  }
  return best;
}

QString BurstRanking::info_words(std::size_t i, const SharpnessStore& measures) const {
  const auto best = sharpest(i, measures);
  const Sharpness* m = _measure(i, measures);
  if (!best || !m || !m->value) return {};
  const double top = *_measure(*best, measures)->value;
  // A top of zero would divide by zero below.
  if (top <= 0) return {};
  // A value of 30 against a top of 40 gives 75.
  const long percent = std::lround(100 * *m->value / top);
  return QStringLiteral("nitidez %1 %").arg(percent) + (m->centre ? QStringLiteral(" (centro)") : QString());
}

QString BurstRanking::header_words(std::size_t i, const SharpnessStore& measures) const {
  // An empty result never equals i, so past this line i has a burst.
  if (sharpest(i, measures) != i) return {};
  return QStringLiteral("◆ la más nítida de %1").arg(burst_of(i)->count);
}

std::vector<std::size_t> BurstRanking::to_measure(std::size_t cursor, const SharpnessStore& measures) const {
  // A burst is finished before the next is begun, nearest burst first, so
  // rankings appear one after the other.
  const auto distance = [cursor](std::size_t j) {
    // With the cursor at 10, frames 11, 9, 12 and 8 get 1, 2, 3 and 4. The branch keeps the
    // unsigned subtraction from wrapping.
    return j > cursor ? 2 * (j - cursor) - 1 : 2 * (cursor - j);  // after before before, at each distance
  };
  struct Due {
    std::size_t burst_distance, frame_distance, frame;
  };
  std::vector<Due> due;
  for (const Burst& burst : _bursts) {
    const std::size_t last = burst.first + burst.count - 1;
    // Seen from outside, a burst's nearest frame is one of its ends: from 10, burst 12 to 14 gets
    // min(3, 7) + 1 = 4.
    const std::size_t burst_distance = burst.contains(cursor) ? 0 : std::min(distance(burst.first), distance(last)) + 1;
    for (std::size_t j = burst.first; j <= last; ++j)
      if (!_measure(j, measures)) due.push_back({burst_distance, distance(j), j});
  }
  std::sort(due.begin(), due.end(), [](const Due& a, const Due& b) {
    return std::tie(a.burst_distance, a.frame_distance) < std::tie(b.burst_distance, b.frame_distance);
  });
  std::vector<std::size_t> frames;
  for (const Due& d : due) frames.push_back(d.frame);
  return frames;
}

}  // namespace quenlix
