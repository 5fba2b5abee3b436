#include "core/base/datetime.h"

#include <gtest/gtest.h>

namespace quenlix {
namespace {

// Instants around Europe/Madrid's daylight-saving changes of 2026 (TZ is set
// by the test runner): each keeps the wall clock in force at that instant.
struct InstantCase {
  std::time_t utc_seconds;
  long nanoseconds;
  DateParts local;
};

void PrintTo(const InstantCase& c, std::ostream* os) { *os << c.utc_seconds << " s " << c.nanoseconds << " ns"; }

class LocalFromTimespec : public ::testing::TestWithParam<InstantCase> {};

TEST_P(LocalFromTimespec, GivesTheWallClockOfThatInstant) {
  const auto& c = GetParam();
  const DateTime dt = local_from_timespec({c.utc_seconds, c.nanoseconds});
  EXPECT_EQ(dt, make_datetime(c.local));
  const DateParts p = parts_of(dt);
  EXPECT_EQ(std::tie(p.year, p.month, p.day, p.hour, p.minute, p.second, p.microsecond),
            std::tie(c.local.year, c.local.month, c.local.day, c.local.hour, c.local.minute, c.local.second,
                     c.local.microsecond));
}

INSTANTIATE_TEST_SUITE_P(
    Madrid2026, LocalFromTimespec,
    ::testing::Values(
        // Winter, +01:00; the nanoseconds beyond the microsecond are dropped.
        InstantCase{1768475096, 123456789, {2026, 1, 15, 12, 4, 56, 123456}},
        // 2026-03-29 00:30 UTC is 01:30 CET; 01:30 UTC is 03:30 CEST.
        InstantCase{1774744200, 0, {2026, 3, 29, 1, 30, 0, 0}},
        InstantCase{1774747800, 0, {2026, 3, 29, 3, 30, 0, 0}},
        // 2026-10-25: 02:30 happens twice, at 00:30 UTC (CEST) and 01:30 UTC (CET).
        InstantCase{1792888200, 0, {2026, 10, 25, 2, 30, 0, 0}},
        InstantCase{1792891800, 0, {2026, 10, 25, 2, 30, 0, 0}},
        // Before the epoch.
        InstantCase{-1, 500000000, {1970, 1, 1, 0, 59, 59, 500000}}));

}  // namespace
}  // namespace quenlix
