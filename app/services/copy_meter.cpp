/*
 * Turns handled files into progress, a recent speed and a time left. Skipped files count as done
 * but not as moved, so they do not inflate the speed.
 */
#include "app/services/copy_meter.h"

#include <algorithm>

namespace quenlix {

CopyMeter::CopyMeter(std::int64_t total, Clock::time_point start)
    : _start(start), _total(total), _to_move(total), _samples{{start, 0}} {}

// Lowers only what is left to move; the total still includes these bytes.
void CopyMeter::expect_present(std::int64_t bytes) { _to_move -= bytes; }

ByteProgress CopyMeter::handled(std::int64_t size, bool moved, Clock::time_point now) {
  _done += size;
  if (moved) {
    _moved += size;
    _to_move -= size;
  }
  // Trimming keeps the newest sample at or before the window's start as the base. 50 MB moved in 5
  // s since that base gives 10 MB/s, and 200 MB to move gives 20 s.
  _samples.push_back({now, _moved});
  while (_samples.size() > 2 && _samples[1].at <= now - SPEED_WINDOW) _samples.pop_front();

  ByteProgress progress;
  progress.done = _done;
  progress.total = _total;
  const Sample& base = _samples.front();
  const double seconds = std::chrono::duration<double>(now - base.at).count();
  const std::int64_t window_bytes = _moved - base.moved;
  if (now - _start >= FIRST_ESTIMATE && seconds > 0 && window_bytes > 0) {
    progress.bytes_per_second = static_cast<double>(window_bytes) / seconds;
    progress.seconds_left = static_cast<double>(std::max<std::int64_t>(_to_move, 0)) / *progress.bytes_per_second;
  }
  return progress;
}

}  // namespace quenlix
