// The log line of a card connected while Quenlix runs, as its scan completes
// it: how many photos, the day of the last, and no count that falls short
// when part of the card cannot be read.

#include "app/services/card_summary.h"

#include "tests/support/failing_folder_reader.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiny_jpeg.h"

#include <gtest/gtest.h>

namespace quenlix::test {
namespace {

namespace fs = std::filesystem;

struct SummaryCase {
  const char* name;
  std::vector<std::string> mtimes;  // one photo each, under DCIM/100TEST
  bool failing_folder;              // DCIM/101TEST, with one photo of New Year's Day, fails to list
  const char* line;
};

void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.name; }

class CardSummaryLine : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(CardSummaryLine, CountsThePhotosAndDatesTheLast) {
  TempDir dir;
  const fs::path card = dir / "EOS_DIGITAL";
  fs::create_directories(card / "DCIM");
  int n = 0;
  for (const std::string& mtime : GetParam().mtimes) {
    const fs::path photo = card / "DCIM" / "100TEST" / ("IMG_000" + std::to_string(++n) + ".JPG");
    write_tiny_jpeg(photo);
    set_mtime(photo, mtime);
  }
  const fs::path failing = card / "DCIM" / "101TEST";
  write_tiny_jpeg(failing / "IMG_0100.JPG");
  set_mtime(failing / "IMG_0100.JPG", "2026-01-01 09:00:00");
  FailingFolderReader reader(GetParam().failing_folder ? failing : dir / "none", FailingFolderReader::AT_OPEN);

  const CardSummary summary = summarize_card(card, {}, reader);
  EXPECT_EQ(card_connected_line(card), QStringLiteral("💾 Tarjeta conectada: EOS_DIGITAL"));
  EXPECT_EQ(card_connected_line(card, summary).toStdString(), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CardSummaryLine,
    ::testing::Values(
        SummaryCase{"many", {"2026-06-13 10:00:00", "2026-06-14 18:00:00"}, false,
                    "💾 Tarjeta conectada: EOS_DIGITAL · 3 fotos, la última del 14/06."},
        SummaryCase{"one", {}, false, "💾 Tarjeta conectada: EOS_DIGITAL · 1 foto, del 01/01."},
        SummaryCase{"part_of_it_unreadable", {"2026-06-14 18:00:00"}, true,
                    "💾 Tarjeta conectada: EOS_DIGITAL · no pude leerla entera."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CardSummary, ACardWithoutPhotosSaysSo) {
  TempDir dir;
  fs::create_directories(dir / "CANON" / "DCIM" / "100CANON");
  EXPECT_EQ(card_connected_line(dir / "CANON", summarize_card(dir / "CANON")),
            QStringLiteral("💾 Tarjeta conectada: CANON · sin fotos."));
}

}  // namespace
}  // namespace quenlix::test
