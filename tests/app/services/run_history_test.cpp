// The history of copy runs: blocks appended under their start time, and the
// file set aside once it would pass its size.

#include "app/services/run_history.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>

namespace quenlix::test {
namespace {

namespace fs = std::filesystem;

// The single-digit hour, minute and second show the zero padding in the expected header, 09:05:07.
// Both headers come out equally long, which the rotation test relies on.
const QDateTime MORNING(QDate(2026, 5, 15), QTime(9, 5, 7));
const QDateTime EVENING(QDate(2026, 5, 15), QTime(21, 40, 0));

TEST(RunHistory, LivesBesideConfigJson) {
  EXPECT_EQ(history_file_for("/home/ana/.config/Quenlix/config.json"), "/home/ana/.config/Quenlix/historial.log");
}

TEST(RunHistory, EachRunIsAppendedUnderItsStartTime) {
  TempDir dir;
  const fs::path file = dir / "historial.log";
  ASSERT_TRUE(append_to_history(file, QStringLiteral("Copiando 3 fotos a /a…\n✅ Listo."), MORNING));
  ASSERT_TRUE(append_to_history(file, QStringLiteral("Copiando 1 foto a /a…\n⏹ Cancelado."), EVENING));
  // Each entry is its header line, the text as given, and a blank line. The text carries no final
  // newline of its own, so both line ends come from the append.
  EXPECT_EQ(read_file(file),
            "── 15/05/2026 09:05:07 ──\nCopiando 3 fotos a /a…\n✅ Listo.\n\n"
            "── 15/05/2026 21:40:00 ──\nCopiando 1 foto a /a…\n⏹ Cancelado.\n\n");
}

struct RotationCase {
  const char* name;
  // At 0 the file ends exactly at the limit, which is still allowed; at -1 the second entry would
  // take it one byte past.
  std::int64_t room;  // the limit, less the two entries' bytes
  bool rotated;
};

// GoogleTest finds this by its name and argument type, and shows a failing case by name instead of
// as raw bytes.
void PrintTo(const RotationCase& c, std::ostream* os) { *os << c.name; }

class RunHistoryRotation : public ::testing::TestWithParam<RotationCase> {};

// The two entries below have the same size; the second is what may not fit.
TEST_P(RunHistoryRotation, AFileThatWouldPassItsSizeIsSetAsideWholeReplacingTheOlderOne) {
  TempDir dir;
  const fs::path file = dir / "historial.log";
  const std::string second = "── 15/05/2026 21:40:00 ──\nsegunda\n\n";
  // size() counts UTF-8 bytes, three for each dash, so an entry is 43 bytes and the limit is 86 or
  // 85. "primera" and "segunda" both have seven letters, so one size serves for both.
  const auto limit = 2 * static_cast<std::int64_t>(second.size()) + GetParam().room;
  // An older file is already in place, so its content tells whether it was replaced or left alone.
  write_file(dir / "historial.1.log", "older\n");
  ASSERT_TRUE(append_to_history(file, QStringLiteral("primera"), MORNING, limit));
  const std::string first = read_file(file);
  ASSERT_TRUE(append_to_history(file, QStringLiteral("segunda"), EVENING, limit));
  if (GetParam().rotated) {
    EXPECT_EQ(read_file(dir / "historial.1.log"), first);
    EXPECT_EQ(read_file(file), second);
  } else {
    EXPECT_EQ(read_file(dir / "historial.1.log"), "older\n");
    EXPECT_EQ(read_file(file), first + second);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RunHistoryRotation,
                         ::testing::Values(RotationCase{"BothFitExactly", 0, false},
                                           RotationCase{"OneByteShort", -1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RunHistory, AnUnwritableFileIsReportedAndLeavesNothingBehind) {
  TempDir dir;
  // The folder "no" does not exist, and the append must fail rather than create it.
  EXPECT_FALSE(append_to_history(dir / "no" / "historial.log", QStringLiteral("x"), MORNING));
  EXPECT_FALSE(fs::exists(dir / "no"));
}

}  // namespace
}  // namespace quenlix::test
