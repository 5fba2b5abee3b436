// The copy meter: bytes done, the speed over the last five seconds, and the
// time left, with photos already in the archive done but never moved.

#include "app/services/copy_meter.h"

#include <gmock/gmock.h>

namespace quenlix::test {
namespace {

using Clock = CopyMeter::Clock;
constexpr std::int64_t MB = 1'000'000;

// One photo handled `at_ms` after the run's start.
struct Handled {
  std::int64_t size;
  bool moved;
  int at_ms;
};

struct MeterCase {
  const char* name;
  std::int64_t total;
  std::int64_t expected_present;  // announced before the first photo
  std::vector<Handled> photos;
  std::int64_t done;
  std::optional<double> speed;  // bytes per second after the last photo
  std::optional<double> left;   // seconds
};

class CopyMeterTest : public ::testing::TestWithParam<MeterCase> {};

TEST_P(CopyMeterTest, MeasuresTheLastPhotosMovedBytes) {
  const MeterCase& c = GetParam();
  const Clock::time_point start{};
  CopyMeter meter(c.total, start);
  meter.expect_present(c.expected_present);
  ByteProgress last;
  for (const Handled& photo : c.photos)
    last = meter.handled(photo.size, photo.moved, start + std::chrono::milliseconds(photo.at_ms));
  EXPECT_EQ(last.done, c.done);
  EXPECT_EQ(last.total, c.total);
  ASSERT_EQ(last.bytes_per_second.has_value(), c.speed.has_value());
  ASSERT_EQ(last.seconds_left.has_value(), c.left.has_value());
  if (c.speed) {
    EXPECT_NEAR(*last.bytes_per_second, *c.speed, 1.0);
  }
  if (c.left) {
    EXPECT_NEAR(*last.seconds_left, *c.left, 1e-6);
  }
}

// One photo of `size_per_second` bytes each second, from `from_s` to `to_s`.
std::vector<Handled> steady(std::int64_t size_per_second, int from_s, int to_s) {
  std::vector<Handled> photos;
  for (int s = from_s; s <= to_s; ++s) photos.push_back({size_per_second, true, s * 1000});
  return photos;
}

std::vector<Handled> joined(std::vector<Handled> a, const std::vector<Handled>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CopyMeterTest,
    ::testing::Values(
        // The first seconds would measure the caches more than the disks.
        MeterCase{"no_estimate_before_three_seconds", 500 * MB, 0, {{100 * MB, true, 1000}, {100 * MB, true, 2999}},
                  200 * MB, std::nullopt, std::nullopt},
        MeterCase{"the_first_estimate_measures_from_the_start", 500 * MB, 0, {{300 * MB, true, 3000}}, 300 * MB,
                  100.0 * MB, 2.0},
        MeterCase{"under_five_seconds_from_the_start", 100 * MB, 0, steady(10 * MB, 1, 3), 30 * MB, 10.0 * MB, 7.0},
        // The disk slows down: after five more seconds only the new pace counts.
        MeterCase{"the_window_forgets_what_is_older_than_five_seconds", 200 * MB, 0,
                  joined(steady(20 * MB, 1, 5), steady(10 * MB, 6, 10)), 150 * MB, 10.0 * MB, 5.0},
        // Skipped photos are done at once; they neither speed up the
        // figure nor wait in the time left.
        MeterCase{"skipped_photos_are_done_but_not_moved", 1000 * MB, 900 * MB,
                  {{900 * MB, false, 100}, {60 * MB, true, 3000}}, 960 * MB, 20.0 * MB, 2.0},
        MeterCase{"nothing_moved_yet_no_speed", 100 * MB, 40 * MB, {{40 * MB, false, 200}}, 40 * MB, std::nullopt,
                  std::nullopt},
        MeterCase{"announced_skips_ahead_leave_the_time_left", 300 * MB, 100 * MB, {{150 * MB, true, 3000}},
                  150 * MB, 50.0 * MB, 1.0},
        MeterCase{"last_photo_nothing_left", 30 * MB, 0, steady(10 * MB, 1, 3), 30 * MB, 10.0 * MB, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quenlix::test
