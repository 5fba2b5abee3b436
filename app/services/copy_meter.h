#pragma once
// The bytes of a copy run as it goes: how many are done, how fast they move
// now, and how long the rest will take. Plain C++, used on the copy thread.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace quenlix {

// What a copy's "progress" message carries besides the photo counts.
struct ByteProgress {
  std::int64_t done = 0;   // bytes of the photos handled so far: copied, already there or failed
  std::int64_t total = 0;  // bytes of every photo of the run
  std::optional<double> bytes_per_second;  // over the last SPEED_WINDOW; none before FIRST_ESTIMATE
  std::optional<double> seconds_left;      // the bytes still to move at that speed; none without a speed
};

// Photos already in the archive count as done when their turn comes, but
// not as moved: the copier skips them at the cost of a stat, and counting
// them would make the speed, and so the time left, a fiction. A failed photo
// counts as moved, since the time spent on it was spent copying.
//
// The copier reports a photo once its copies are flushed and in place, so
// the bytes measured are bytes on the disks. Still, the first seconds of a
// run go to filling the caches of the card and the disks more than to the
// disks themselves: no speed, and so no time left, is given before
// FIRST_ESTIMATE has passed.
class CopyMeter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration SPEED_WINDOW = std::chrono::seconds(5);
  static constexpr Clock::duration FIRST_ESTIMATE = std::chrono::seconds(3);

  CopyMeter(std::int64_t total, Clock::time_point start);

  // Photos of `bytes` in all, not yet handled, that are already in the
  // archive: they will not move, so the time left leaves them out.
  void expect_present(std::int64_t bytes);

  // A photo of `size` bytes handled at `now`; `moved` is false for one that
  // was already in the archive (and announced through expect_present).
  ByteProgress handled(std::int64_t size, bool moved, Clock::time_point now);

 private:
  struct Sample {
    Clock::time_point at;
    std::int64_t moved;  // bytes moved since the start
  };

  Clock::time_point _start;
  std::int64_t _total;
  std::int64_t _done = 0;
  std::int64_t _moved = 0;
  std::int64_t _to_move;
  // Oldest first; the first is the newest sample at least SPEED_WINDOW old
  // (or the start), so the speed always spans the whole window once it can.
  std::deque<Sample> _samples;
};

}  // namespace quenlix
