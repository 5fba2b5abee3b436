// The line under the progress bar: its Spanish figures, its pace of
// repainting, and its life through a copy run in the main window.

#include "app/ingest/progress_line.h"
#include "core/card/jornadas.h"
#include "core/card/scanner.h"
#include "tests/app/card_builder.h"
#include "tests/app/held_photo.h"

#include <QTest>
#include <gmock/gmock.h>

namespace quenlix::test {
namespace {

constexpr std::int64_t MB = 1'000'000;
constexpr std::int64_t GB = 1'000'000'000;

struct LineCase {
  const char* name;
  ByteProgress bytes;
  QString expected;
};

ByteProgress still(std::int64_t done, std::int64_t total) {
  ByteProgress bytes;
  bytes.done = done;
  bytes.total = total;
  return bytes;
}

ByteProgress moving(std::int64_t done, std::int64_t total, double speed, double left) {
  ByteProgress bytes = still(done, total);
  bytes.bytes_per_second = speed;
  bytes.seconds_left = left;
  return bytes;
}

class ProgressLineText : public ::testing::TestWithParam<LineCase> {};

TEST_P(ProgressLineText, ReadsInSpanish) { EXPECT_EQ(progress_line(GetParam().bytes), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressLineText,
    ::testing::Values(
        LineCase{"minutes", moving(1'400 * MB, 23'800 * MB, 87.3 * MB, 4 * 60 + 17),
                 "1.4 GB de 23.8 GB · 87 MB/s · quedan 4 min"},
        LineCase{"no_speed_yet", still(0, 23'800 * MB), "0.0 GB de 23.8 GB"},
        LineCase{"seconds_rounded_up", moving(23'700 * MB, 23'800 * MB, 95.6 * MB, 1.2),
                 "23.7 GB de 23.8 GB · 96 MB/s · quedan 2 s"},
        LineCase{"under_a_minute", moving(0, GB, MB, 45.3), "0.0 GB de 1.0 GB · 1 MB/s · quedan 46 s"},
        LineCase{"a_minute_from_59_s_on", moving(0, GB, MB, 59.2), "0.0 GB de 1.0 GB · 1 MB/s · quedan 1 min"},
        LineCase{"a_minute_and_a_half_rounds_to_two", moving(0, GB, MB, 90), "0.0 GB de 1.0 GB · 1 MB/s · quedan 2 min"},
        LineCase{"just_under_an_hour_is_an_hour", moving(0, GB, MB, 59 * 60 + 40),
                 "0.0 GB de 1.0 GB · 1 MB/s · quedan 1 h 0 min"},
        LineCase{"hours_and_minutes", moving(2 * GB, 128 * GB, 20 * MB, 2 * 3600 + 5 * 60 + 10),
                 "2.0 GB de 128.0 GB · 20 MB/s · quedan 2 h 5 min"},
        LineCase{"done", moving(23'800 * MB, 23'800 * MB, 1'234.4 * MB, 0),
                 "23.8 GB de 23.8 GB · 1234 MB/s · quedan 0 s"},
        // One decimal as every GB figure: exact halves go to the even digit.
        LineCase{"halves_to_even", still(1'250 * MB, 1'750 * MB), "1.2 GB de 1.8 GB"},
        LineCase{"slower_than_half_a_megabyte", moving(0, GB, 0.4 * MB, 7200),
                 "0.0 GB de 1.0 GB · 0 MB/s · quedan 2 h 0 min"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProgressLineLabel, PaintsAtMostOnceATurnKeepsTheNewestAndClearsAtOnce) {
  ProgressLine line;
  line.show_bytes(still(1 * GB, 10 * GB));
  EXPECT_EQ(line.text(), QStringLiteral("1.0 GB de 10.0 GB")) << "the first figures show at once";

  // Within the turn the figures wait; the newest are painted when it ends.
  line.show_bytes(still(2 * GB, 10 * GB));
  line.show_bytes(still(3 * GB, 10 * GB));
  EXPECT_EQ(line.text(), QStringLiteral("1.0 GB de 10.0 GB"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return line.text() == QStringLiteral("3.0 GB de 10.0 GB"); }, 5000));

  // The run ends in the middle of a turn: nothing held comes back.
  line.show_bytes(still(4 * GB, 10 * GB));
  line.show_bytes(still(5 * GB, 10 * GB));
  line.clear_line();
  EXPECT_EQ(line.text(), QString());
  QTest::qWait(ProgressLine::REPAINT_MS * 2);
  EXPECT_EQ(line.text(), QString());
}

using ProgressLineInWindow = CardWindowTest;

TEST_F(ProgressLineInWindow, ShowsWhileACopyRunsAndIsClearedWhenItEnds) {
  start(TWO_JORNADAS);
  auto* line = window->findChild<ProgressLine*>(QStringLiteral("progreso_bytes"));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text(), QString());

  // The run is held on its second photo, after the first one.
  HeldPhoto pipe(dir / "pipe" / "IMG_0100.JPG", make_datetime({2026, 5, 15, 8, 0, 0}));
  const PhotoFile first = scan_fast(find_photo_files(card)).front();
  ASSERT_TRUE(session().copy_runner().start({first, pipe.photo}, archive / "sel"));
  ASSERT_TRUE(pipe.wait_until_read());
  ASSERT_TRUE(pump_until([&] { return !line->text().isEmpty(); }));
  // No speed or time left yet: the run has not measured 3 s of flushed bytes.
  EXPECT_EQ(line->text(), QStringLiteral("0.0 GB de 0.0 GB"));

  pipe.feed();
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(line->text(), QString());
}

}  // namespace
}  // namespace quenlix::test
