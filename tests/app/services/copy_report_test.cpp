// The copy-result block every copy run writes to the log.

#include "app/services/copy_report.h"

#include <gmock/gmock.h>

namespace quenlix::test {
namespace {

// Copy-result block: one case per line rule.
struct ReportCase {
  // Becomes part of the test's name, so it must be unique within the suite and hold only letters,
  // digits and underscores.
  const char* name;
  CopyStats stats;
  QString expected;
};

// Leaves the verified count at its default, which the report treats as verification off;
// verified() sets it where a row needs it. The destination is fixed, and a test with a second one
// overrides it afterwards.
CopyStats stats_with(int copiados, int saltados, std::int64_t bytes, std::vector<std::string> errores,
                     bool cancelado) {
  CopyStats stats;
  stats.copiados = copiados;
  stats.saltados = saltados;
  stats.bytes_copiados = bytes;
  stats.errores = std::move(errores);
  stats.cancelado = cancelado;
  stats.dest_dir = "/archivo/2026/05/15_Boda";
  // Copied, skipped and failed photos add up to the total: 120 + 3 + 0 gives 123 in the "plain"
  // row.
  stats.total = copiados + saltados + static_cast<int>(stats.errores.size());
  return stats;
}

// Numbered from 1, so a row shows which errors were listed and which left out; errors(0) would be
// an empty list.
std::vector<std::string> errors(int n) {
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i) lines.push_back("IMG_" + std::to_string(i) + ".CR3: sin permiso");
  return lines;
}

// Works on its own copy and returns it, so it can wrap stats_with() directly inside a row.
CopyStats verified(CopyStats stats, int verificados) {
  stats.verificados = verificados;
  return stats;
}

class CopyReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(CopyReportTest, WritesTheBlockLineByLine) { EXPECT_EQ(copy_report(GetParam().stats), GetParam().expected); }

// Sizes are in decimal gigabytes with one place: 3,412,000,000 bytes read 3.4 GB. 250,000,000
// bytes are exactly 0.25 GB, a tie that goes to the even digit, 0.2. With seven errors the count
// says 7 but only the first five are listed. The cancel mark goes at the very end, whether that is
// the counts, an error or the verified line.
INSTANTIATE_TEST_SUITE_P(
    Cases, CopyReportTest,
    ::testing::Values(
        ReportCase{"plain", stats_with(120, 3, 3'412'000'000, {}, false),
                   "→ /archivo/2026/05/15_Boda\n   120 copiadas (3.4 GB), 3 ya existían"},
        ReportCase{"zero_copied", stats_with(0, 12, 0, {}, false),
                   "→ /archivo/2026/05/15_Boda\n   0 copiadas (0.0 GB), 12 ya existían"},
        ReportCase{"halfway_size_to_even", stats_with(2, 0, 250'000'000, {}, false),
                   "→ /archivo/2026/05/15_Boda\n   2 copiadas (0.2 GB), 0 ya existían"},
        ReportCase{"errors", stats_with(1, 0, 1'000'000, errors(2), false),
                   "→ /archivo/2026/05/15_Boda\n   1 copiadas (0.0 GB), 0 ya existían, 2 ERRORES:\n"
                   "     ✗ IMG_1.CR3: sin permiso\n     ✗ IMG_2.CR3: sin permiso"},
        ReportCase{"more_than_five_errors", stats_with(0, 0, 0, errors(7), false),
                   "→ /archivo/2026/05/15_Boda\n   0 copiadas (0.0 GB), 0 ya existían, 7 ERRORES:\n"
                   "     ✗ IMG_1.CR3: sin permiso\n     ✗ IMG_2.CR3: sin permiso\n     ✗ IMG_3.CR3: sin permiso\n"
                   "     ✗ IMG_4.CR3: sin permiso\n     ✗ IMG_5.CR3: sin permiso"},
        ReportCase{"cancel", stats_with(4, 1, 0, {}, true),
                   "→ /archivo/2026/05/15_Boda\n   4 copiadas (0.0 GB), 1 ya existían   [CANCELADO]"},
        ReportCase{"errors_and_cancel", stats_with(0, 0, 0, errors(1), true),
                   "→ /archivo/2026/05/15_Boda\n   0 copiadas (0.0 GB), 0 ya existían, 1 ERRORES:\n"
                   "     ✗ IMG_1.CR3: sin permiso   [CANCELADO]"},
        // The copies read back: "plain" above is a run with verification off.
        ReportCase{"verified", verified(stats_with(120, 3, 3'412'000'000, {}, false), 120),
                   "→ /archivo/2026/05/15_Boda\n   120 copiadas (3.4 GB), 3 ya existían\n"
                   "   🔒 120 verificadas byte a byte."},
        ReportCase{"verified_after_errors_and_cancel", verified(stats_with(2, 0, 0, errors(1), true), 2),
                   "→ /archivo/2026/05/15_Boda\n   2 copiadas (0.0 GB), 0 ya existían, 1 ERRORES:\n"
                   "     ✗ IMG_1.CR3: sin permiso\n   🔒 2 verificadas byte a byte.   [CANCELADO]"}),
    [](const auto& info) { return std::string(info.param.name); });

// With a backup folder, one block per destination in one entry; the second
// counts line says it is the backup; the cancel mark ends the whole entry.
TEST(CopyReport, GivesOneCountsLinePerDestination) {
  CopyStats archive = verified(stats_with(3, 1, 2'000'000'000, {}, true), 3);
  // Both runs are marked as cancelled, yet the expected text carries the mark once, after the last
  // block.
  CopyStats backup = verified(stats_with(2, 1, 1'500'000'000, errors(1), true), 2);
  backup.dest_dir = "/respaldo/2026/05/15_Boda";
  // The 0 stands for no measured time, so neither block shows a speed.
  EXPECT_EQ(copy_report(archive, 0, &backup),
            "→ /archivo/2026/05/15_Boda\n   3 copiadas (2.0 GB), 1 ya existían\n   🔒 3 verificadas byte a byte.\n"
            "→ /respaldo/2026/05/15_Boda\n   Copia de seguridad: 2 copiadas (1.5 GB), 1 ya existían, 1 ERRORES:\n"
            "     ✗ IMG_1.CR3: sin permiso\n   🔒 2 verificadas byte a byte.   [CANCELADO]");
}

// The copy's average speed joins the size once enough was written to say
// something about the disks.
TEST(CopyReportSpeed, JoinsTheSizeFromAHundredMegabytesOn) {
  CopyStats stats = stats_with(120, 3, 3'412'000'000, {}, false);
  // 3412 MB in 40 s is 85.3 MB/s, shown without decimals as 85.
  EXPECT_EQ(copy_report(stats, 40.0), "→ /archivo/2026/05/15_Boda\n   120 copiadas (3.4 GB, 85 MB/s), 3 ya existían");
  // Zero seconds must be caught before the division; the line then looks the same as without a
  // time.
  EXPECT_EQ(copy_report(stats, 0.0), "→ /archivo/2026/05/15_Boda\n   120 copiadas (3.4 GB), 3 ya existían")
      << "no time measured, no speed";
  // The same stats go on with an error and a cancel added: the speed stays in the brackets beside
  // the size, whatever follows the counts. 3412 MB in 2 s gives the 1706.
  stats.errores = errors(1);
  stats.cancelado = true;
  EXPECT_EQ(copy_report(stats, 2.0), "→ /archivo/2026/05/15_Boda\n   120 copiadas (3.4 GB, 1706 MB/s), 3 ya existían, "
                                     "1 ERRORES:\n     ✗ IMG_1.CR3: sin permiso   [CANCELADO]");

  // One byte under the limit. Both this and the next case read 0.1 GB and take half a second, so
  // only the limit decides whether the speed appears.
  const CopyStats small = stats_with(3, 0, COPY_REPORT_MIN_SPEED_BYTES - 1, {}, false);
  EXPECT_EQ(copy_report(small, 0.5), "→ /archivo/2026/05/15_Boda\n   3 copiadas (0.1 GB), 0 ya existían");
  // The limit itself counts as enough. The 200 MB/s over half a second match a limit of 100 MB.
  const CopyStats enough = stats_with(4, 0, COPY_REPORT_MIN_SPEED_BYTES, {}, false);
  EXPECT_EQ(copy_report(enough, 0.5), "→ /archivo/2026/05/15_Boda\n   4 copiadas (0.1 GB, 200 MB/s), 0 ya existían");
}

// The lines that end a run of jornadas: one case per outcome.
struct ClosingCase {
  const char* name;
  CopyOutcome outcome;
  QStringList expected;
};

// Takes only what decides the closing lines; other fields keep their defaults.
CopyOutcome outcome(bool cancelado, int missing, bool read_errors, int videos) {
  CopyOutcome o;
  o.cancelado = cancelado;
  o.photos_missing = missing;
  o.card.read_errors = read_errors;
  // Each video counts as 90 MB, so two make 180 MB. The LL suffix makes the product 64 bits wide;
  // as a plain int it would overflow from 24 videos on.
  o.card.videos = {videos, videos * 90'000'000LL};
  return o;
}

// The 3 in the text has to match the missing count passed to outcome() in the rows that use it.
const QString MISSING_3 = QStringLiteral(
    "⚠ Listo, pero 3 fotos no quedaron en todos los destinos: no formatees la tarjeta sin revisarlas.");
const QString VIDEOS_LEFT =
    QStringLiteral("⚠ Listo, pero la tarjeta todavía tiene vídeos: no la formatees sin copiarlos.");

class ClosingLines : public ::testing::TestWithParam<ClosingCase> {};

TEST_P(ClosingLines, SayDoneOnlyWhenEveryPhotoIsEverywhere) {
  EXPECT_EQ(closing_lines(GetParam().outcome), GetParam().expected);
}

// The rows fix which outcome wins. A cancel hides everything else, even with photos missing, read
// errors and videos all present. Missing photos and card read errors each add a line, in that
// order. Videos are mentioned only when no photo is missing, and the plain "Listo." needs all of
// these to be absent.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ClosingLines,
    ::testing::Values(ClosingCase{"clean", outcome(false, 0, false, 0), {QStringLiteral("✅ Listo.")}},
                      ClosingCase{"cancelled", outcome(true, 3, true, 2), {QStringLiteral("⏹ Cancelado.")}},
                      ClosingCase{"photos_missing", outcome(false, 3, false, 0), {MISSING_3}},
                      ClosingCase{"photos_missing_and_card_read_errors", outcome(false, 3, true, 0),
                                  {MISSING_3, LISTO_CARD_READ_ERRORS}},
                      ClosingCase{"card_read_errors", outcome(false, 0, true, 0), {LISTO_CARD_READ_ERRORS}},
                      ClosingCase{"videos_left", outcome(false, 0, false, 2), {VIDEOS_LEFT}},
                      ClosingCase{"videos_left_and_photos_missing", outcome(false, 3, false, 2), {MISSING_3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CopyReport, NamesTheVideosLeftAndWhereTheCardStopped) {
  // 180,000,000 bytes are 0.18 GB, rounded to 0.2.
  EXPECT_EQ(videos_line({2, 180'000'000}), QStringLiteral("🎞 2 vídeos (0.2 GB) quedan en la tarjeta: Quenlix copia solo fotos."));
  EXPECT_EQ(card_stopped_line(65), QStringLiteral("⚠ La tarjeta dejó de responder después de 65 fotos."));
}

}  // namespace
}  // namespace quenlix::test
